-- Data dictionary, shared parts: how a server column type reads as an Oracle
-- type, and which relations of Oracle users' schemas the session may see.
-- The dictionary lists the schemas of Oracle users only (oci_sys.user_schemas),
-- never the server's own catalogs or the helper schemas.
-- Not here: the views themselves (61_.. to 66_..).

-- Oracle type of a column: DATA_TYPE, DATA_TYPE_OWNER (user-defined types
-- only), DATA_LENGTH in bytes, DATA_PRECISION, DATA_SCALE, CHAR_LENGTH and
-- CHAR_USED ('B' byte, 'C' character semantics; NULL for non-text).
CREATE FUNCTION oci_sys.ora_type(typid oid, typmod integer)
  RETURNS TABLE (data_type text, data_type_owner text, data_length numeric, data_precision numeric,
                 data_scale numeric, char_length numeric, char_used text)
  LANGUAGE sql STABLE AS $$
  WITH t AS (
    SELECT n.nspname || '.' || ty.typname AS k, ty.typname::text AS tname, n.nspname::text AS tschema,
           CASE WHEN typmod >= 4 THEN typmod - 4 END AS len,
           CASE WHEN typmod >= 4 THEN ((typmod - 4) >> 16) & 65535 END AS prec,
           CASE WHEN typmod >= 4 THEN
             CASE WHEN ((typmod - 4) & 2047) > 1023 THEN ((typmod - 4) & 2047) - 2048 ELSE (typmod - 4) & 2047 END
           END AS scale,
           CASE WHEN typmod >= 0 THEN typmod ELSE 6 END AS frac
      FROM pg_catalog.pg_type ty JOIN pg_catalog.pg_namespace n ON n.oid = ty.typnamespace
     WHERE ty.oid = typid
  )
  SELECT CASE k
           WHEN 'oracle.varchar2' THEN 'VARCHAR2' WHEN 'pg_catalog.varchar' THEN 'VARCHAR2'
           WHEN 'pg_catalog.text' THEN 'VARCHAR2' WHEN 'oracle.nvarchar2' THEN 'NVARCHAR2'
           WHEN 'pg_catalog.bpchar' THEN 'CHAR' WHEN 'pg_catalog.numeric' THEN 'NUMBER'
           WHEN 'pg_catalog.int2' THEN 'NUMBER' WHEN 'pg_catalog.int4' THEN 'NUMBER'
           WHEN 'pg_catalog.int8' THEN 'NUMBER' WHEN 'pg_catalog.bool' THEN 'NUMBER'
           WHEN 'pg_catalog.float4' THEN 'BINARY_FLOAT' WHEN 'pg_catalog.float8' THEN 'BINARY_DOUBLE'
           WHEN 'SYS.FLOAT' THEN 'FLOAT' WHEN 'oracle.date' THEN 'DATE' WHEN 'pg_catalog.date' THEN 'DATE'
           WHEN 'pg_catalog.timestamp' THEN 'TIMESTAMP(' || frac || ')'
           WHEN 'pg_catalog.timestamptz' THEN 'TIMESTAMP(' || frac || ') WITH TIME ZONE'
           WHEN 'pg_catalog.interval' THEN 'INTERVAL DAY(2) TO SECOND(6)'
           WHEN 'SYS.RAW' THEN 'RAW' WHEN 'pg_catalog.uuid' THEN 'RAW'
           WHEN 'SYS.LONG' THEN 'LONG' WHEN 'SYS.LONG RAW' THEN 'LONG RAW'
           WHEN 'SYS.BLOB' THEN 'BLOB' WHEN 'pg_catalog.bytea' THEN 'BLOB'
           WHEN 'SYS.CLOB' THEN 'CLOB' WHEN 'SYS.NCLOB' THEN 'NCLOB'
           WHEN 'pg_catalog.xml' THEN 'XMLTYPE'
           ELSE CASE WHEN tschema = 'pg_catalog' THEN upper(tname) ELSE tname END
         END,
         CASE WHEN k = 'pg_catalog.xml' THEN 'SYS'
              WHEN tschema NOT IN ('pg_catalog', 'oracle', 'SYS') THEN tschema END,
         CASE k
           WHEN 'oracle.varchar2' THEN coalesce(len, 4000) WHEN 'pg_catalog.varchar' THEN coalesce(len, 4000)
           WHEN 'pg_catalog.text' THEN 4000 WHEN 'oracle.nvarchar2' THEN coalesce(len, 2000) * 2
           WHEN 'pg_catalog.bpchar' THEN coalesce(len, 1)
           WHEN 'pg_catalog.float4' THEN 4 WHEN 'pg_catalog.float8' THEN 8
           WHEN 'oracle.date' THEN 7 WHEN 'pg_catalog.date' THEN 7
           WHEN 'pg_catalog.timestamp' THEN 11 WHEN 'pg_catalog.timestamptz' THEN 13
           WHEN 'pg_catalog.interval' THEN 11
           WHEN 'SYS.RAW' THEN 2000 WHEN 'pg_catalog.uuid' THEN 16
           WHEN 'SYS.LONG' THEN 0 WHEN 'SYS.LONG RAW' THEN 0
           WHEN 'SYS.BLOB' THEN 4000 WHEN 'pg_catalog.bytea' THEN 4000
           WHEN 'SYS.CLOB' THEN 4000 WHEN 'SYS.NCLOB' THEN 4000 WHEN 'pg_catalog.xml' THEN 2000
           WHEN 'pg_catalog.numeric' THEN 22 WHEN 'pg_catalog.int2' THEN 22 WHEN 'pg_catalog.int4' THEN 22
           WHEN 'pg_catalog.int8' THEN 22 WHEN 'pg_catalog.bool' THEN 22 WHEN 'SYS.FLOAT' THEN 22
           ELSE 1
         END,
         CASE k WHEN 'pg_catalog.numeric' THEN prec WHEN 'SYS.FLOAT' THEN 126 WHEN 'pg_catalog.bool' THEN 1 END,
         CASE k WHEN 'pg_catalog.numeric' THEN scale
                WHEN 'pg_catalog.int2' THEN 0 WHEN 'pg_catalog.int4' THEN 0 WHEN 'pg_catalog.int8' THEN 0
                WHEN 'pg_catalog.bool' THEN 0
                WHEN 'pg_catalog.timestamp' THEN frac WHEN 'pg_catalog.timestamptz' THEN frac END,
         CASE k
           WHEN 'oracle.varchar2' THEN coalesce(len, 4000) WHEN 'pg_catalog.varchar' THEN coalesce(len, 4000)
           WHEN 'pg_catalog.text' THEN 4000 WHEN 'oracle.nvarchar2' THEN coalesce(len, 2000)
           WHEN 'pg_catalog.bpchar' THEN coalesce(len, 1)
           ELSE 0
         END,
         CASE WHEN k IN ('oracle.varchar2', 'pg_catalog.varchar', 'pg_catalog.text', 'pg_catalog.bpchar') THEN 'B'
              WHEN k = 'oracle.nvarchar2' THEN 'C' END
    FROM t
$$;

-- Relations of Oracle users' schemas, with whether the session may see them
-- (its own, or any privilege on them; SELECT ANY TABLE reaches every table
-- through its internal role, and SYS sees all).
CREATE VIEW oci_sys.relations AS
  SELECT s.owner, c.oid, c.relname::text AS name, c.relkind, c.relpersistence,
         c.relnamespace, c.reltuples, c.relpages,
         s.owner = oci_sys.ora_user() AS own,
         s.owner = oci_sys.ora_user()
           OR pg_catalog.has_table_privilege(c.oid, 'SELECT, INSERT, UPDATE, DELETE, REFERENCES') AS visible
    FROM pg_catalog.pg_class c
    JOIN oci_sys.user_schemas s ON s.nspoid = c.relnamespace
   WHERE NOT c.relispartition;

-- Time of the last ANALYZE of a table, when any.
CREATE FUNCTION oci_sys.last_analyzed(relid oid) RETURNS timestamp
  LANGUAGE sql STABLE AS $$
  SELECT greatest(pg_catalog.pg_stat_get_last_analyze_time(relid),
                  pg_catalog.pg_stat_get_last_autoanalyze_time(relid))::timestamp(0)
$$;
