-- Writes through the locator of a LOB fetched from a row its query locked
-- FOR UPDATE, or returned from a column by an INSERT or UPDATE: the LOB's
-- new value is stored into that row, found by table, column (by number, or
-- by name with the attribute of an object column) and the row's address, and the row's new address is returned (an
-- update moves the row). Runs with the caller's rights, so the server
-- checks the UPDATE privilege. ORA-22920 when the row is no longer at that
-- address.
-- Not here: the locators themselves (src/lob.cpp).

CREATE FUNCTION oci_sys.lob_store_named(tbl oid, col text, attr text, addr tid, val anyelement)
  RETURNS tid LANGUAGE plpgsql AS $$
DECLARE
  moved tid;
  target text := CASE WHEN coalesce(attr, '') = '' THEN format('%I', col)
                      ELSE format('%I.%I', col, attr) END;
BEGIN
  EXECUTE format('UPDATE ONLY %s SET %s = $1 WHERE ctid = $2 RETURNING ctid', tbl::regclass, target)
     INTO moved USING val, addr;
  IF moved IS NULL THEN
    PERFORM oci_sys.raise_ora(22920, 'row containing the LOB value is not locked');
  END IF;
  RETURN moved;
END $$;

CREATE FUNCTION oci_sys.lob_store_row(tbl oid, col integer, addr tid, val anyelement)
  RETURNS tid LANGUAGE plpgsql AS $$
DECLARE
  name text;
BEGIN
  SELECT a.attname INTO name FROM pg_catalog.pg_attribute a
   WHERE a.attrelid = tbl AND a.attnum = col AND NOT a.attisdropped;
  IF name IS NULL THEN PERFORM oci_sys.raise_ora(22920, 'row containing the LOB value is not locked'); END IF;
  RETURN oci_sys.lob_store_named(tbl, name, '', addr, val);
END $$;

CREATE FUNCTION oci_sys.lob_store(tbl oid, col integer, addr tid, val bytea) RETURNS tid
  LANGUAGE sql AS $$ SELECT oci_sys.lob_store_row(tbl, col, addr, val) $$;
CREATE FUNCTION oci_sys.lob_store(tbl oid, col integer, addr tid, val text) RETURNS tid
  LANGUAGE sql AS $$ SELECT oci_sys.lob_store_row(tbl, col, addr, val) $$;

CREATE FUNCTION oci_sys.lob_store(tbl oid, col text, attr text, addr tid, val bytea) RETURNS tid
  LANGUAGE sql AS $$ SELECT oci_sys.lob_store_named(tbl, col, attr, addr, val) $$;
CREATE FUNCTION oci_sys.lob_store(tbl oid, col text, attr text, addr tid, val text) RETURNS tid
  LANGUAGE sql AS $$ SELECT oci_sys.lob_store_named(tbl, col, attr, addr, val) $$;
