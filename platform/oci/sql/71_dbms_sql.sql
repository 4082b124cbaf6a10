-- DBMS_SQL: the language flags of DBMS_SQL.PARSE as package constants, and
-- the cursor routines a block needs to run one statement built at run time
-- without binds or defines: OPEN_CURSOR, PARSE, EXECUTE, CLOSE_CURSOR. As
-- in Oracle, PARSE runs DDL at once; other statements run at EXECUTE,
-- which answers the rows they processed. The statement text is translated
-- as EXECUTE IMMEDIATE's is (oci_sys.dynamic_sql, 50_session.sql). A
-- cursor's text lives in a setting of the session until CLOSE_CURSOR.
-- Not provided: BIND_VARIABLE, DEFINE_COLUMN, FETCH_ROWS and the rest.

CREATE FUNCTION "SYS"."DBMS_SQL.V6"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 0';
CREATE FUNCTION "SYS"."DBMS_SQL.NATIVE"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 1';
CREATE FUNCTION "SYS"."DBMS_SQL.V7"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 2';

-- Is the text DDL (run by PARSE)?
CREATE FUNCTION oci_sys.dbms_sql_is_ddl(statement text) RETURNS boolean
  LANGUAGE sql IMMUTABLE AS $$
  SELECT upper(ltrim(coalesce(statement, ''))) ~
         '^(CREATE|ALTER|DROP|GRANT|REVOKE|TRUNCATE|RENAME|COMMENT|ANALYZE|AUDIT|NOAUDIT)([^A-Z0-9_$#]|$)'
$$;

-- A new cursor number of the session (ORA-01000 past 10000 open ones is not
-- modelled: numbers only grow).
CREATE FUNCTION "SYS"."DBMS_SQL.OPEN_CURSOR"() RETURNS integer
  LANGUAGE plpgsql AS $$
DECLARE
  n integer := coalesce(nullif(current_setting('oci_dbms_sql.last', true), ''), '0')::integer + 1;
BEGIN
  PERFORM set_config('oci_dbms_sql.last', n::text, false);
  PERFORM set_config('oci_dbms_sql.c' || n, '', false);
  RETURN n;
END $$;

-- The cursor's text; ORA-01001 for a cursor not open.
CREATE FUNCTION oci_sys.dbms_sql_text(c numeric) RETURNS text
  LANGUAGE plpgsql AS $$
DECLARE
  t text := current_setting('oci_dbms_sql.c' || c, true);
BEGIN
  IF c IS NULL OR t IS NULL OR t = chr(1) THEN
    PERFORM oci_sys.raise_ora(1001, 'invalid cursor');
  END IF;
  RETURN t;
END $$;

CREATE PROCEDURE "SYS"."DBMS_SQL.PARSE"(c numeric, statement text, language_flag numeric)
  LANGUAGE plpgsql AS $$
BEGIN
  PERFORM oci_sys.dbms_sql_text(c);
  IF statement IS NULL OR statement = '' THEN
    PERFORM oci_sys.raise_ora(900, 'invalid SQL statement');
  END IF;
  PERFORM set_config('oci_dbms_sql.c' || c, statement, false);
  IF oci_sys.dbms_sql_is_ddl(statement) THEN
    EXECUTE oci_sys.dynamic_sql(statement);
  END IF;
END $$;

CREATE FUNCTION "SYS"."DBMS_SQL.EXECUTE"(c numeric) RETURNS integer
  LANGUAGE plpgsql AS $$
DECLARE
  t text := oci_sys.dbms_sql_text(c);
  n integer := 0;
BEGIN
  IF t = '' THEN
    PERFORM oci_sys.raise_ora(1003, 'no statement parsed');
  END IF;
  IF oci_sys.dbms_sql_is_ddl(t) THEN
    RETURN 0;
  END IF;
  EXECUTE oci_sys.dynamic_sql(t);
  GET DIAGNOSTICS n = ROW_COUNT;
  RETURN n;
END $$;

CREATE PROCEDURE "SYS"."DBMS_SQL.CLOSE_CURSOR"(INOUT c numeric)
  LANGUAGE plpgsql AS $$
BEGIN
  PERFORM oci_sys.dbms_sql_text(c);
  PERFORM set_config('oci_dbms_sql.c' || c, chr(1), false);
  c := NULL;
END $$;

CREATE FUNCTION "SYS"."DBMS_SQL.IS_OPEN"(c numeric) RETURNS boolean
  LANGUAGE sql AS $$
  SELECT c IS NOT NULL AND coalesce(current_setting('oci_dbms_sql.c' || c, true), chr(1)) <> chr(1)
$$;
