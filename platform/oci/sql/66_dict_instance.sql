-- Data dictionary: the instance. V$VERSION, V$PARAMETER, V$INSTANCE,
-- V$DATABASE, V$SESSION and GV$SESSION, and the NLS parameter views.
-- Every user may read the version, parameter, instance, database and NLS
-- views; V$SESSION and GV$SESSION, like the DBA_ views, need SELECT ANY
-- DICTIONARY, SELECT_CATALOG_ROLE (DBA has both) or a grant of their own.
-- Not here: the banner and parameter values themselves (00_base.sql).

CREATE VIEW "SYS"."V$VERSION" AS
  SELECT banner AS "BANNER" FROM oci_sys.version_banner ORDER BY line;

-- Parameter value, with the database's own name where Oracle shows it.
CREATE FUNCTION oci_sys.parameter_value(name text, value text) RETURNS text
  LANGUAGE sql STABLE AS $$
  SELECT CASE name WHEN 'db_name' THEN upper(current_database())
                   WHEN 'instance_name' THEN current_database() ELSE value END
$$;

CREATE VIEW "SYS"."V$PARAMETER" AS
  SELECT num::numeric AS "NUM", name AS "NAME", kind::numeric AS "TYPE",
         oci_sys.parameter_value(name, value) AS "VALUE",
         oci_sys.parameter_value(name, value) AS "DISPLAY_VALUE",
         'TRUE'::text AS "ISDEFAULT", 'FALSE'::text AS "ISSES_MODIFIABLE", 'FALSE'::text AS "ISSYS_MODIFIABLE",
         'FALSE'::text AS "ISINSTANCE_MODIFIABLE", 'FALSE'::text AS "ISMODIFIED", 'FALSE'::text AS "ISADJUSTED",
         'FALSE'::text AS "ISDEPRECATED", 'FALSE'::text AS "ISBASIC", description AS "DESCRIPTION",
         NULL::text AS "UPDATE_COMMENT", abs(hashtext(name))::numeric AS "HASH"
    FROM oci_sys.parameters;

CREATE VIEW "SYS"."V$INSTANCE" AS
  SELECT 1::numeric AS "INSTANCE_NUMBER", current_database()::text AS "INSTANCE_NAME",
         'localhost'::text AS "HOST_NAME", oci_sys.version() AS "VERSION",
         pg_catalog.pg_postmaster_start_time()::timestamp(0)::oracle.date AS "STARTUP_TIME",
         'OPEN'::text AS "STATUS", 'NO'::text AS "PARALLEL", 1::numeric AS "THREAD#",
         'STOPPED'::text AS "ARCHIVER", 'ALLOWED'::text AS "LOGINS", 'NO'::text AS "SHUTDOWN_PENDING",
         'ACTIVE'::text AS "DATABASE_STATUS", 'PRIMARY_INSTANCE'::text AS "INSTANCE_ROLE",
         'NORMAL'::text AS "ACTIVE_STATE", 'NO'::text AS "BLOCKED";

CREATE VIEW "SYS"."V$DATABASE" AS
  SELECT (SELECT d.oid FROM pg_catalog.pg_database d WHERE d.datname = current_database())::bigint::numeric AS "DBID",
         upper(current_database()) AS "NAME",
         pg_catalog.pg_postmaster_start_time()::timestamp(0)::oracle.date AS "CREATED",
         'NOARCHIVELOG'::text AS "LOG_MODE", 'READ WRITE'::text AS "OPEN_MODE",
         'PRIMARY'::text AS "DATABASE_ROLE", 'Linux x86 64-bit'::text AS "PLATFORM_NAME",
         upper(current_database()) AS "DB_UNIQUE_NAME";

CREATE VIEW "SYS"."V$SESSION" AS
  SELECT lpad(to_hex(s.sid), 16, '0') AS "SADDR", s.sid::numeric AS "SID", s.serial::numeric AS "SERIAL#",
         s.sid::numeric AS "AUDSID", lpad(to_hex(s.sid), 16, '0') AS "PADDR",
         (SELECT p.user_id FROM oci_sys.principals p WHERE p.name = s.username)::numeric AS "USER#",
         s.username AS "USERNAME", 0::numeric AS "COMMAND", s.status AS "STATUS",
         'DEDICATED'::text AS "SERVER", s.username AS "SCHEMANAME", NULL::text AS "OSUSER",
         s.sid::text AS "PROCESS", s.machine AS "MACHINE", NULL::text AS "TERMINAL", s.program AS "PROGRAM",
         'USER'::text AS "TYPE", s.program AS "MODULE", NULL::text AS "ACTION", NULL::text AS "CLIENT_INFO",
         s.logon_time::oracle.date AS "LOGON_TIME", s.last_call_et::numeric AS "LAST_CALL_ET",
         s.client_identifier AS "CLIENT_IDENTIFIER", 'SYS$USERS'::text AS "SERVICE_NAME"
    FROM oci_sys.sessions() s;

CREATE VIEW "SYS"."GV$SESSION" AS
  SELECT 1::numeric AS "INST_ID", v.* FROM "SYS"."V$SESSION" v;

-- NLS parameters: the database is AL32UTF8 with AL16UTF16 national text.
CREATE TABLE oci_sys.nls_parameters (
  parameter text PRIMARY KEY,
  value     text NOT NULL,
  session   boolean NOT NULL DEFAULT true
);
INSERT INTO oci_sys.nls_parameters VALUES
  ('NLS_LANGUAGE', 'AMERICAN', true), ('NLS_TERRITORY', 'AMERICA', true),
  ('NLS_CURRENCY', '$', true), ('NLS_ISO_CURRENCY', 'AMERICA', true),
  ('NLS_NUMERIC_CHARACTERS', '.,', true), ('NLS_CALENDAR', 'GREGORIAN', true),
  ('NLS_DATE_FORMAT', 'DD-MON-RR', true), ('NLS_DATE_LANGUAGE', 'AMERICAN', true),
  ('NLS_CHARACTERSET', 'AL32UTF8', false), ('NLS_SORT', 'BINARY', true),
  ('NLS_TIME_FORMAT', 'HH.MI.SSXFF AM', true), ('NLS_TIMESTAMP_FORMAT', 'DD-MON-RR HH.MI.SSXFF AM', true),
  ('NLS_TIME_TZ_FORMAT', 'HH.MI.SSXFF AM TZR', true),
  ('NLS_TIMESTAMP_TZ_FORMAT', 'DD-MON-RR HH.MI.SSXFF AM TZR', true),
  ('NLS_DUAL_CURRENCY', '$', true), ('NLS_NCHAR_CHARACTERSET', 'AL16UTF16', false),
  ('NLS_COMP', 'BINARY', true), ('NLS_LENGTH_SEMANTICS', 'BYTE', true),
  ('NLS_NCHAR_CONV_EXCP', 'FALSE', true), ('NLS_RDBMS_VERSION', '11.2.0.4.0', false);

-- ALTER SESSION SET <NLS parameter> | TIME_ZONE: NLS_DATE_FORMAT sets the
-- text form of dates (orafce's setting; RR years read as the server's YY,
-- nearest to 2020); TIME_ZONE the session's time zone ('+hh:mm', a region,
-- LOCAL or DBTIMEZONE); another NLS parameter only to the value this server
-- implements (its default), anything else is ORA-03001 rather than a
-- setting without effect.
CREATE FUNCTION oci_sys.set_nls(param text, val text) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  p record;
  u text := upper(val);
  y integer := least(nullif(strpos(u, 'Y'), 0), nullif(strpos(u, 'RR'), 0));
  m integer := coalesce(nullif(strpos(u, 'MM'), 0), strpos(u, 'MON'));
  d integer := strpos(u, 'DD');
BEGIN
  IF param = 'TIME_ZONE' THEN
    IF upper(val) IN ('LOCAL', 'DBTIMEZONE') THEN
      PERFORM set_config('TimeZone', (SELECT s.reset_val FROM pg_catalog.pg_settings s WHERE s.name = 'TimeZone'), false);
    ELSIF val ~ '^[+-][0-9]{1,2}:[0-9]{2}$' THEN  -- POSIX offsets count west: the sign turns
      PERFORM set_config('TimeZone', 'UTC' || translate(left(val, 1), '+-', '-+') || substr(val, 2), false);
    ELSIF EXISTS (SELECT 1 FROM pg_catalog.pg_timezone_names z WHERE z.name = val) THEN
      PERFORM set_config('TimeZone', val, false);
    ELSE
      PERFORM oci_sys.raise_ora(1882, 'timezone region not found');
    END IF;
    RETURN;
  END IF;
  SELECT * INTO p FROM oci_sys.nls_parameters n WHERE n.parameter = param AND n.session;
  IF NOT FOUND THEN PERFORM oci_sys.raise_ora(2248, 'invalid option for ALTER SESSION'); END IF;
  IF param = 'NLS_DATE_FORMAT' THEN
    PERFORM set_config('orafce.nls_date_format',
                       regexp_replace(regexp_replace(val, 'RRRR', 'YYYY', 'gi'), 'RR', 'YY', 'gi'), false);
    -- Text read as a date (bound into a DATE column) takes day, month and
    -- year in the model's order, not the server's month-first default.
    PERFORM set_config('DateStyle', CASE WHEN y < least(nullif(m, 0), nullif(d, 0)) THEN 'ISO, YMD'
                                         WHEN m > 0 AND m < d THEN 'ISO, MDY'
                                         ELSE 'ISO, DMY' END, false);
  ELSIF param IN ('NLS_TIMESTAMP_FORMAT', 'NLS_TIMESTAMP_TZ_FORMAT') THEN
    NULL;  -- the client renders TIMESTAMP values as text by them
  ELSIF upper(val) <> upper(p.value) THEN
    PERFORM oci_sys.raise_ora(3001, 'unimplemented feature');
  END IF;
  PERFORM set_config('oci_nls.' || lower(param), val, false);
END $$;

CREATE VIEW "SYS"."NLS_SESSION_PARAMETERS" AS
  SELECT parameter AS "PARAMETER",
         coalesce(nullif(current_setting('oci_nls.' || lower(parameter), true), ''), value) AS "VALUE"
    FROM oci_sys.nls_parameters WHERE session;
CREATE VIEW "SYS"."NLS_INSTANCE_PARAMETERS" AS
  SELECT parameter AS "PARAMETER", value AS "VALUE" FROM oci_sys.nls_parameters WHERE session;
CREATE VIEW "SYS"."NLS_DATABASE_PARAMETERS" AS
  SELECT parameter AS "PARAMETER", value AS "VALUE" FROM oci_sys.nls_parameters;
CREATE VIEW "SYS"."V$NLS_PARAMETERS" AS
  SELECT parameter AS "PARAMETER", value AS "VALUE" FROM oci_sys.nls_parameters
   WHERE parameter <> 'NLS_RDBMS_VERSION';

-- A date converted to character text without a format (given to a
-- VARCHAR2 parameter or variable, inserted into a VARCHAR2 column) reads as
-- the session's NLS_DATE_FORMAT writes it, as in Oracle; the server's own
-- conversion writes ISO text. DATE is a domain over the server's timestamp,
-- which a conversion cannot tell apart: a value with a fraction of a second
-- (a TIMESTAMP) keeps the ISO text and its fraction.
CREATE FUNCTION oci_sys.datetime_varchar2(v timestamp) RETURNS oracle.varchar2
  LANGUAGE sql STABLE PARALLEL SAFE AS $$
  SELECT CAST(CASE WHEN v = pg_catalog.date_trunc('second', v) THEN oracle.to_char(v)
                   ELSE CAST(v AS text) END AS oracle.varchar2)
$$;
CREATE FUNCTION oci_sys.datetime_nvarchar2(v timestamp) RETURNS oracle.nvarchar2
  LANGUAGE sql STABLE PARALLEL SAFE AS $$
  SELECT CAST(CAST(oci_sys.datetime_varchar2(v) AS text) AS oracle.nvarchar2)
$$;
ALTER EXTENSION orafce DROP CAST (timestamp AS oracle.varchar2);
DROP CAST (timestamp AS oracle.varchar2);
CREATE CAST (timestamp AS oracle.varchar2) WITH FUNCTION oci_sys.datetime_varchar2(timestamp) AS IMPLICIT;
ALTER EXTENSION orafce DROP CAST (timestamp AS oracle.nvarchar2);
DROP CAST (timestamp AS oracle.nvarchar2);
CREATE CAST (timestamp AS oracle.nvarchar2) WITH FUNCTION oci_sys.datetime_nvarchar2(timestamp) AS IMPLICIT;

-- Session statistics, as clients read them for their own session: the
-- cursors it has open now (the server's cursors of the session), and
-- temporary LOBs, which the client keeps itself (none on the server).
CREATE VIEW "SYS"."V$STATNAME" AS
  SELECT n.num::numeric AS "STATISTIC#", n.name::text AS "NAME", n.class::numeric AS "CLASS",
         n.num::numeric AS "STAT_ID"
    FROM (VALUES (0, 'logons cumulative', 1), (1, 'logons current', 1),
                 (2, 'opened cursors cumulative', 1), (3, 'opened cursors current', 1),
                 (4, 'user commits', 1), (5, 'user rollbacks', 1),
                 (6, 'user calls', 1)) n(num, name, class);

CREATE VIEW "SYS"."V$MYSTAT" AS
  SELECT pg_catalog.pg_backend_pid()::numeric AS "SID", n."STATISTIC#",
         CASE n."NAME"
           WHEN 'logons current' THEN 1
           WHEN 'opened cursors current' THEN (SELECT count(*) FROM pg_catalog.pg_cursors)
           WHEN 'opened cursors cumulative' THEN (SELECT count(*) FROM pg_catalog.pg_cursors)
           ELSE 0 END::numeric AS "VALUE"
    FROM "SYS"."V$STATNAME" n;

CREATE VIEW "SYS"."V$SESSTAT" AS
  SELECT m."SID", m."STATISTIC#", m."VALUE" FROM "SYS"."V$MYSTAT" m;

CREATE VIEW "SYS"."V$TEMPORARY_LOBS" AS
  SELECT pg_catalog.pg_backend_pid()::numeric AS "SID", 0::numeric AS "CACHE_LOBS",
         0::numeric AS "NOCACHE_LOBS", 0::numeric AS "ABSTRACT_LOBS";
