-- ROWIDs: a row's ROWID as Oracle writes one (18 characters: the table,
-- a tag of the row version read, its block and line), the address a ROWID
-- stands for now (following the row through its updates, so a ROWID read
-- before an UPDATE of its row still finds the row), whether a row version
-- is the session's transaction's own (rowid_own: a row it inserted or
-- updated, whose LOBs it may write without locking the row again), and the
-- ROWID column type, which takes ROWIDs only. The translator writes ROWID as
-- oci_sys.rowid_text(tableoid, ctid, xmin) and a ROWID compared with a
-- value as ctid = oci_sys.rowid_tid(value).
-- Not here: the C routines (server/oci_rowid.c).

-- The routines of the stand-in's server module; where the module is not
-- installed, plain SQL ones that give the same text and take a ROWID as
-- the address it was read at (a ROWID then moves with an update of its
-- row, as the server's own address does).
DO $$
BEGIN
  CREATE FUNCTION oci_sys.rowid_text(tbl oid, addr tid, xmin xid) RETURNS text
    LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE AS 'liboci_server', 'oci_rowid_text';
  CREATE FUNCTION oci_sys.rowid_tid(r text) RETURNS tid
    LANGUAGE C STABLE STRICT PARALLEL SAFE AS 'liboci_server', 'oci_rowid_tid';
  CREATE FUNCTION oci_sys.rowid_check(r text) RETURNS boolean
    LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE AS 'liboci_server', 'oci_rowid_check';
  CREATE FUNCTION oci_sys.rowid_own(xmin xid) RETURNS boolean
    LANGUAGE C STABLE STRICT PARALLEL SAFE AS 'liboci_server', 'oci_rowid_own';
EXCEPTION WHEN undefined_file OR undefined_function THEN
  CREATE OR REPLACE FUNCTION oci_sys.rowid_digits(v bigint, n integer) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT AS $f$
    SELECT string_agg(substr('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/',
                             ((v >> (6 * (n - 1 - k))) & 63)::integer + 1, 1), '' ORDER BY k)
      FROM generate_series(0, n - 1) AS k $f$;
  CREATE OR REPLACE FUNCTION oci_sys.rowid_text(tbl oid, addr tid, xmin xid) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT AS $f$
    SELECT oci_sys.rowid_digits(tbl::bigint, 6) ||
           oci_sys.rowid_digits(xmin::text::bigint & 262143, 3) ||
           oci_sys.rowid_digits((addr::text::point)[0]::bigint, 6) ||
           oci_sys.rowid_digits((addr::text::point)[1]::bigint, 3) $f$;
  CREATE OR REPLACE FUNCTION oci_sys.rowid_value(r text, at integer, n integer) RETURNS bigint
    LANGUAGE sql IMMUTABLE STRICT AS $f$
    SELECT sum((strpos('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/',
                       substr(r, at + k, 1)) - 1)::bigint << (6 * (n - 1 - k)))::bigint
      FROM generate_series(0, n - 1) AS k $f$;
  CREATE OR REPLACE FUNCTION oci_sys.rowid_check(r text) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE STRICT AS $f$
  BEGIN
    IF r ~ '^[A-Za-z0-9+/]{18} *$' OR r ~ '^\([0-9]+,[0-9]+\) *$' THEN RETURN true; END IF;
    PERFORM oci_sys.raise_ora(1410, 'invalid ROWID');
    RETURN false;
  END $f$;
  CREATE OR REPLACE FUNCTION oci_sys.rowid_tid(r text) RETURNS tid
    LANGUAGE sql STABLE STRICT AS $f$
    SELECT CASE WHEN oci_sys.rowid_check(r) AND r LIKE '(%'
                THEN r::tid
                ELSE format('(%s,%s)', oci_sys.rowid_value(r, 10, 6),
                            oci_sys.rowid_value(r, 16, 3))::tid END $f$;
  -- Without the module a row is known as the transaction's own only when
  -- its top level wrote it (not a subtransaction: a statement run under a
  -- savepoint).
  CREATE OR REPLACE FUNCTION oci_sys.rowid_own(xmin xid) RETURNS boolean
    LANGUAGE sql STABLE STRICT AS $f$
    SELECT xmin::text::bigint = pg_current_xact_id_if_assigned()::text::bigint % 4294967296 $f$;
END $$;

-- A ROWID already an address (a subquery's ROWID, read where it is not the
-- query's own result) is that address.
CREATE FUNCTION oci_sys.rowid_tid(r tid) RETURNS tid
  LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT r $$;

-- A column of type ROWID takes a ROWID's text only (ORA-01410 for others).
CREATE DOMAIN "SYS"."ROWID" AS text CHECK (oci_sys.rowid_check(VALUE));
