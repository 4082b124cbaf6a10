-- Global temporary tables. Oracle keeps a temporary table's definition for
-- good and gives each session rows of its own, emptied at each commit (ON
-- COMMIT DELETE ROWS) or at the end of the session (PRESERVE ROWS). The
-- server's temporary tables are a session's own and end with it: the
-- definition is kept here, and each session of the owning user makes its
-- own tables from them at their first use (the client runs
-- oci_sys.attach_temporary_tables whenever a statement meets a relation that
-- does not exist, and runs the statement again when it made any), so a
-- log-on pays nothing for them, and a table another session kept since is
-- there too.
-- The dictionary lists the kept tables (TABLES, 61_dict_tables.sql).

CREATE TABLE oci_sys.temporary_tables (
  owner      text NOT NULL,
  name       text NOT NULL,
  definition text NOT NULL,  -- the session table's CREATE statement
  duration   text NOT NULL,  -- SYS$TRANSACTION (DELETE ROWS) or SYS$SESSION (PRESERVE ROWS)
  created    timestamp(0) NOT NULL DEFAULT localtimestamp(0),
  PRIMARY KEY (owner, name)
);

-- After CREATE GLOBAL TEMPORARY TABLE: keeps the definition of the
-- session's table rel as the global temporary table of schema `owner`
-- (its columns with their types, defaults and NOT NULL; on_commit DELETE or
-- PRESERVE). Only that schema's user (or SYS) keeps one.
CREATE FUNCTION oci_sys.keep_temporary_table(rel regclass, schema_owner text, on_commit text)
  RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who      text := oci_sys.caller();
  rel_name text;
  cols     text;
BEGIN
  IF who IS NULL OR (who <> schema_owner AND who <> 'SYS') THEN RETURN; END IF;
  IF NOT EXISTS (SELECT 1 FROM oci_sys.user_schemas s WHERE s.owner = schema_owner) THEN
    RETURN;
  END IF;
  SELECT c.relname INTO rel_name FROM pg_catalog.pg_class c
   WHERE c.oid = rel AND c.relpersistence = 't';
  IF rel_name IS NULL THEN RETURN; END IF;
  SELECT string_agg(format('%I %s', a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod)) ||
                    coalesce(' DEFAULT ' || pg_catalog.pg_get_expr(d.adbin, d.adrelid), '') ||
                    CASE WHEN a.attnotnull THEN ' NOT NULL' ELSE '' END, ', ' ORDER BY a.attnum)
    INTO cols
    FROM pg_catalog.pg_attribute a
    LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
   WHERE a.attrelid = rel AND a.attnum > 0 AND NOT a.attisdropped;
  INSERT INTO oci_sys.temporary_tables AS t (owner, name, definition, duration)
  VALUES (schema_owner, rel_name,
          format('CREATE TEMPORARY TABLE %I (%s) ON COMMIT %s ROWS', rel_name, coalesce(cols, ''),
                 CASE WHEN upper(on_commit) = 'PRESERVE' THEN 'PRESERVE' ELSE 'DELETE' END),
          CASE WHEN upper(on_commit) = 'PRESERVE' THEN 'SYS$SESSION' ELSE 'SYS$TRANSACTION' END)
  ON CONFLICT (owner, name) DO UPDATE SET definition = excluded.definition, duration = excluded.duration;
END $$;

-- The definitions of schema owner's global temporary tables the session has
-- no table of, for its user.
CREATE FUNCTION oci_sys.temporary_definitions(owner text) RETURNS SETOF text
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT t.definition FROM oci_sys.temporary_tables t
   WHERE t.owner = temporary_definitions.owner
     AND oci_sys.caller() IN (temporary_definitions.owner, 'SYS')
     AND pg_catalog.to_regclass(pg_catalog.format('pg_temp.%I', t.name)) IS NULL
$$;

-- The session's own tables of its schema's global temporary tables (those
-- it does not have already: kept since its last look by another session,
-- or taken back by a rollback); answers how many it made.
CREATE FUNCTION oci_sys.attach_temporary_tables(owner text) RETURNS integer
  LANGUAGE plpgsql AS $$
DECLARE
  d text;
  n integer := 0;
BEGIN
  FOR d IN SELECT oci_sys.temporary_definitions(owner) LOOP
    BEGIN
      EXECUTE d;
      n := n + 1;
    EXCEPTION WHEN duplicate_table THEN
      NULL;
    END;
  END LOOP;
  RETURN n;
END $$;

-- DROP TABLE of a global temporary table (the session's table of it): the
-- definition goes too.
CREATE FUNCTION oci_sys.forget_temporary_tables() RETURNS event_trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.caller();
BEGIN
  DELETE FROM oci_sys.temporary_tables t
   WHERE t.owner = who
     AND t.name IN (SELECT o.object_name FROM pg_catalog.pg_event_trigger_dropped_objects() o
                     WHERE o.object_type = 'table' AND o.is_temporary);
END $$;
CREATE EVENT TRIGGER oci_forget_temporary_tables ON sql_drop
  EXECUTE FUNCTION oci_sys.forget_temporary_tables();
