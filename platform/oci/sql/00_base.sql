-- Oracle emulation, base objects: the private helper schema oci_sys, the
-- schema "SYS" that holds the data dictionary, the Oracle type domains, DUAL,
-- the version banner and the initialization parameters.
-- Installed once into the template database by the superuser; the per-database
-- state (users, roles, grants) is made by oci_sys.setup_database (20_users.sql).
-- Not here: users and privileges (10_.. to 40_..), dictionary views (60_..),
-- built-in packages (70_..).

CREATE SCHEMA oci_sys;
CREATE SCHEMA "SYS";
-- Every user may look names up; what each object allows is granted per object.
GRANT USAGE ON SCHEMA oci_sys TO PUBLIC;
GRANT USAGE ON SCHEMA "SYS" TO PUBLIC;

-- Oracle column types without a native counterpart. The client's describe
-- reads the declared type of a column, so these must stay distinct domains.
CREATE DOMAIN "SYS"."FLOAT" AS numeric;
CREATE DOMAIN "SYS"."RAW" AS bytea;
CREATE DOMAIN "SYS"."LONG" AS text;
CREATE DOMAIN "SYS"."LONG RAW" AS bytea;
CREATE DOMAIN "SYS"."BLOB" AS bytea;
CREATE DOMAIN "SYS"."CLOB" AS text;
CREATE DOMAIN "SYS"."NCLOB" AS text;

-- TO_CHAR of character data (a CLOB, a VARCHAR2 value) is the text itself;
-- orafce's TO_CHAR covers numbers and dates only.
CREATE FUNCTION oracle.to_char(txt text) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT txt $$;


-- Intervals from text and numbers: TO_DSINTERVAL('[+|-]d hh:mi:ss[.f]'),
-- TO_YMINTERVAL('[+|-]y-m'), NUMTODSINTERVAL(n, 'DAY'|'HOUR'|'MINUTE'|
-- 'SECOND'), NUMTOYMINTERVAL(n, 'YEAR'|'MONTH'); ORA-01867 for a text
-- that is no interval of the kind.
CREATE FUNCTION "SYS".to_dsinterval(txt text) RETURNS interval
  LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  m text[] := regexp_match(btrim(txt), '^([+-]?)([0-9]+) ([0-9]+):([0-9]+):([0-9]+(\.[0-9]*)?)$');
BEGIN
  IF txt IS NULL THEN RETURN NULL; END IF;
  IF m IS NULL OR m[3]::integer > 23 OR m[4]::integer > 59 OR m[5]::numeric >= 60 THEN
    PERFORM oci_sys.raise_ora(1867, 'the interval is invalid');
  END IF;
  RETURN (CASE WHEN m[1] = '-' THEN -1 ELSE 1 END) *
         make_interval(days => m[2]::integer, hours => m[3]::integer, mins => m[4]::integer,
                       secs => m[5]::double precision);
END $$;
CREATE FUNCTION "SYS".to_yminterval(txt text) RETURNS interval
  LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  m text[] := regexp_match(btrim(txt), '^([+-]?)([0-9]+)-([0-9]+)$');
BEGIN
  IF txt IS NULL THEN RETURN NULL; END IF;
  IF m IS NULL OR m[3]::integer > 11 THEN PERFORM oci_sys.raise_ora(1867, 'the interval is invalid'); END IF;
  RETURN (CASE WHEN m[1] = '-' THEN -1 ELSE 1 END) * make_interval(years => m[2]::integer, months => m[3]::integer);
END $$;
CREATE FUNCTION "SYS".numtodsinterval(n numeric, unit text) RETURNS interval
  LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  CASE upper(btrim(unit))
    WHEN 'DAY' THEN RETURN n * interval '1 day';
    WHEN 'HOUR' THEN RETURN n * interval '1 hour';
    WHEN 'MINUTE' THEN RETURN n * interval '1 minute';
    WHEN 'SECOND' THEN RETURN n * interval '1 second';
    ELSE PERFORM oci_sys.raise_ora(1760, 'illegal argument for function');
  END CASE;
  RETURN NULL;
END $$;
CREATE FUNCTION "SYS".numtoyminterval(n numeric, unit text) RETURNS interval
  LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  CASE upper(btrim(unit))
    WHEN 'YEAR' THEN RETURN make_interval(months => trunc(n * 12)::integer);
    WHEN 'MONTH' THEN RETURN make_interval(months => trunc(n)::integer);
    ELSE PERFORM oci_sys.raise_ora(1760, 'illegal argument for function');
  END CASE;
  RETURN NULL;
END $$;
-- An Oracle datetime model as the server's formatting reads (reading) or
-- writes it. FF and FF1..FF9 are fractional seconds: read, any of them takes
-- the digits there are; written, FF is the six digits of a TIMESTAMP,
-- FF1..FF6 that many, FF7..FF9 the six the server holds padded with zeros.
-- Quoted text is kept as it stands (an unclosed quote to the end). One
-- pass over the model's elements (quoted text, FF with its digit, runs of
-- anything else), so that the time grows with the model's length alone.
CREATE FUNCTION oci_sys.datetime_model(fmt text, reading boolean) RETURNS text
  LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
SELECT CASE WHEN fmt IS NULL THEN NULL ELSE coalesce(string_agg(
         CASE WHEN upper(left(m.t, 2)) <> 'FF' THEN m.t
              WHEN reading OR length(m.t) = 2 THEN 'US'
              WHEN right(m.t, 1) <= '6' THEN 'FF' || right(m.t, 1)
              ELSE 'US"' || repeat('0', right(m.t, 1)::integer - 6) || '"' END,
         '' ORDER BY m.o), '') END
  FROM regexp_matches(fmt, '("[^"]*"?|[Ff][Ff][1-9]?|[^"Ff]+|[Ff])', 'g') WITH ORDINALITY AS r(a, o),
       LATERAL (SELECT r.a[1] AS t, r.o AS o) m
$$;
-- The text a model with fractional seconds reads: a fraction of seven to
-- nine digits (Oracle's nanoseconds) as the microseconds the server holds,
-- rounded half up, and whether that rounding carries a microsecond.
CREATE FUNCTION oci_sys.datetime_text_micros(txt text, OUT micros text, OUT carry boolean)
  LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
  m text[] := regexp_match(txt, '^(.*?[.,][0-9]{6})([0-9]{1,3})([^0-9].*)?$');
BEGIN
  IF m IS NULL THEN
    micros := txt;
    carry := false;
  ELSE
    micros := m[1] || coalesce(m[3], '');
    carry := left(m[2], 1) >= '5';
  END IF;
END $$;
-- The model one text is read with, element by element as Oracle reads it:
-- an FF the text has no digits for reads nothing (it goes, with the '.', ','
-- or X before it, so that what follows, a zone most often, is read where it
-- stands); a TZR takes the zone the text names there: an offset reads as
-- TZH:TZM, a region comes back apart (region), cut out of the text
-- (text_read) with any TZD. RR and RRRR read a year of one or two digits by
-- the current year (00-49 in the current century when its last two digits
-- are 00-49, else in the next; 50-99 in the previous century when they are
-- 00-49, else in the current), more digits as they stand; the server reads
-- the year so found as YYYY. Errors as Oracle reports them: a year, month or
-- day the text ends before is ORA-01840 (a time of day it ends before reads
-- as midnight), a letter where digits belong ORA-01858, a month out of range
-- or no month's name ORA-01843, a day, hour, minute or second out of range
-- ORA-01847, ORA-01849/01850, ORA-01851, ORA-01852, and words or digits past
-- the model's end ORA-01830.
CREATE FUNCTION oci_sys.datetime_model_for(txt text, fmt text, OUT model text,
                                           OUT text_read text, OUT region text)
  LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
DECLARE
  i integer := 1;
  n integer := length(fmt);
  p integer := 1;
  j integer;
  e text;
  tok text;
  sep_before boolean := false;
  sep_at integer;
  cut_from integer[] := '{}';
  cut_len integer[] := '{}';
  paste text[] := '{}';
  y integer;
  this_year integer := extract(year FROM statement_timestamp());
  v integer;
  -- Elements of the date itself: the text may not end before them.
  date_parts text[] := ARRAY['SYYYY', 'YYYY', 'IYYY', 'YYY', 'IYY', 'YY', 'IY', 'Y', 'I', 'MM',
                             'DDD', 'DD', 'J', 'MONTH', 'MON', 'RM'];
  -- Numeric elements with the most digits they read; the longest name first
  -- where one begins another.
  nums text[] := ARRAY['SYYYY:5', 'YYYY:4', 'IYYY:4', 'SSSSS:5', 'HH24:2', 'HH12:2',
                       'TZH:2', 'TZM:2', 'YYY:3', 'IYY:3', 'DDD:3', 'SCC:2', 'YY:2', 'IY:2',
                       'SS:2', 'HH:2', 'MI:2', 'MM:2', 'DD:2', 'CC:2', 'WW:2', 'IW:2',
                       'Y:1', 'I:1', 'J:7', 'Q:1', 'W:1', 'D:1'];
  names text[] := ARRAY['MONTH', 'MON', 'DAY', 'DY', 'A.M.', 'P.M.', 'B.C.', 'A.D.', 'AM', 'PM',
                        'BC', 'AD', 'RM'];
BEGIN
  model := '';
  text_read := txt;
  IF fmt IS NULL OR txt IS NULL THEN
    model := fmt;
    RETURN;
  END IF;
  <<elements>>
  WHILE i <= n LOOP
    e := upper(substr(fmt, i, 5));
    IF left(e, 1) = '"' THEN
      j := strpos(substr(fmt, i + 1), '"');
      j := CASE WHEN j = 0 THEN n ELSE i + j END;
      model := model || substr(fmt, i, j - i + 1);
      p := p + greatest(j - i - 1, 0);
      i := j + 1;
      sep_before := false;
      CONTINUE;
    END IF;
    IF left(e, 2) = 'FF' THEN
      j := CASE WHEN substr(fmt, i + 2, 1) BETWEEN '1' AND '9' THEN 3 ELSE 2 END;
      IF substr(txt, p, 1) ~ '[0-9]' THEN
        model := model || substr(fmt, i, j);
        WHILE substr(txt, p, 1) ~ '[0-9]' LOOP p := p + 1; END LOOP;
      ELSIF sep_before THEN
        model := left(model, -1);
        p := sep_at;
      END IF;
      i := i + j;
      sep_before := false;
      CONTINUE;
    END IF;
    sep_before := false;
    IF left(e, 3) IN ('TZR', 'TZD') THEN
      WHILE substr(txt, p, 1) = ' ' LOOP p := p + 1; END LOOP;
      tok := substring(substr(txt, p) FROM '^[^ ]*');
      IF left(e, 3) = 'TZR' AND tok ~ '^[+-][0-9]{1,2}(:[0-9]{1,2})?$' THEN
        model := model || CASE WHEN strpos(tok, ':') > 0 THEN 'TZH:TZM' ELSE 'TZH' END;
      ELSE
        IF left(e, 3) = 'TZR' THEN region := tok; END IF;
        cut_from := cut_from || p;
        cut_len := cut_len || length(tok);
        paste := paste || ''::text;
      END IF;
      p := p + length(tok);
      i := i + 3;
      CONTINUE;
    END IF;
    IF left(e, 2) = 'RR' THEN
      j := CASE WHEN left(e, 4) = 'RRRR' THEN 4 ELSE 2 END;
      i := i + j;
      model := model || 'YYYY';
      WHILE substr(txt, p, 1) = ' ' LOOP p := p + 1; END LOOP;
      IF p > length(txt) THEN
        PERFORM oci_sys.raise_ora(1840, 'input value not long enough for date format');
      END IF;
      tok := substring(substr(txt, p) FROM '^[0-9]{1,4}');
      -- RR takes a whole year where the model goes on with no digits of its own
      IF j = 2 AND substr(fmt, i, 1) ~ '[[:alnum:]]' THEN tok := left(tok, 2); END IF;
      IF tok IS NOT NULL THEN  -- no digits: the server's reading reports it
        y := tok::integer;
        IF length(tok) <= 2 THEN
          y := y + this_year / 100 * 100
               + CASE WHEN this_year % 100 < 50 AND y >= 50 THEN -100
                      WHEN this_year % 100 >= 50 AND y < 50 THEN 100 ELSE 0 END;
        END IF;
        cut_from := cut_from || p;
        cut_len := cut_len || length(tok);
        paste := paste || lpad(y::text, 4, '0');
        p := p + length(tok);
      END IF;
      CONTINUE;
    END IF;
    IF left(e, 2) IN ('FM', 'FX') THEN
      model := model || substr(fmt, i, 2);
      i := i + 2;
      CONTINUE;
    END IF;
    IF left(e, 1) = 'X' OR left(e, 1) !~ '[[:alnum:]]' THEN
      model := model || substr(fmt, i, 1);
      sep_before := left(e, 1) IN ('.', ',', 'X');
      sep_at := p;
      IF substr(txt, p, 1) ~ '^[^[:alnum:]]$' THEN p := p + 1; END IF;
      i := i + 1;
      CONTINUE;
    END IF;
    FOR k IN 1 .. array_length(nums, 1) LOOP
      tok := split_part(nums[k], ':', 1);
      IF left(e, length(tok)) = tok THEN
        model := model || substr(fmt, i, length(tok));
        i := i + length(tok);
        WHILE substr(txt, p, 1) = ' ' LOOP p := p + 1; END LOOP;
        IF p > length(txt) THEN
          IF tok = ANY (date_parts) THEN
            PERFORM oci_sys.raise_ora(1840, 'input value not long enough for date format');
          END IF;
          CONTINUE elements;
        END IF;
        IF substr(txt, p, 1) IN ('+', '-') THEN p := p + 1; END IF;
        IF substr(txt, p, 1) ~ '[[:alpha:]]' THEN
          PERFORM oci_sys.raise_ora(1858, 'a non-numeric character was found where a numeric was expected');
        END IF;
        j := split_part(nums[k], ':', 2)::integer;
        v := p;
        WHILE j > 0 AND substr(txt, p, 1) ~ '[0-9]' LOOP
          p := p + 1;
          j := j - 1;
        END LOOP;
        v := nullif(substr(txt, v, p - v), '')::integer;
        IF tok = 'MM' AND v NOT BETWEEN 1 AND 12 THEN
          PERFORM oci_sys.raise_ora(1843, 'not a valid month');
        ELSIF tok = 'DD' AND v NOT BETWEEN 1 AND 31 THEN
          PERFORM oci_sys.raise_ora(1847, 'day of month must be between 1 and last day of month');
        ELSIF tok IN ('HH', 'HH12') AND v NOT BETWEEN 1 AND 12 THEN
          PERFORM oci_sys.raise_ora(1849, 'hour must be between 1 and 12');
        ELSIF tok = 'HH24' AND v > 23 THEN
          PERFORM oci_sys.raise_ora(1850, 'hour must be between 0 and 23');
        ELSIF tok = 'MI' AND v > 59 THEN
          PERFORM oci_sys.raise_ora(1851, 'minutes must be between 0 and 59');
        ELSIF tok = 'SS' AND v > 59 THEN
          PERFORM oci_sys.raise_ora(1852, 'seconds must be between 0 and 59');
        END IF;
        CONTINUE elements;
      END IF;
    END LOOP;
    FOR k IN 1 .. array_length(names, 1) LOOP
      IF left(e, length(names[k])) = names[k] THEN
        model := model || substr(fmt, i, length(names[k]));
        i := i + length(names[k]);
        WHILE substr(txt, p, 1) = ' ' LOOP p := p + 1; END LOOP;
        IF p > length(txt) AND names[k] = ANY (date_parts) THEN
          PERFORM oci_sys.raise_ora(1840, 'input value not long enough for date format');
        END IF;
        v := p;
        WHILE substr(txt, p, 1) ~ CASE WHEN strpos(names[k], '.') > 0 THEN '[[:alpha:].]'
                                       ELSE '[[:alpha:]]' END LOOP
          p := p + 1;
        END LOOP;
        tok := upper(substr(txt, v, p - v));
        IF names[k] IN ('MON', 'MONTH') AND NOT tok = ANY (ARRAY[
             'JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC',
             'JANUARY', 'FEBRUARY', 'MARCH', 'APRIL', 'JUNE', 'JULY', 'AUGUST', 'SEPTEMBER',
             'OCTOBER', 'NOVEMBER', 'DECEMBER']) THEN
          PERFORM oci_sys.raise_ora(1843, 'not a valid month');
        END IF;
        CONTINUE elements;
      END IF;
    END LOOP;
    model := model || substr(fmt, i, 1);  -- left to the server's reading
    i := i + 1;
    p := p + 1;
  END LOOP;
  IF substr(txt, p) ~ '[[:alnum:]]' THEN
    PERFORM oci_sys.raise_ora(1830, 'date format picture ends before converting entire input string');
  END IF;
  FOR k IN REVERSE coalesce(array_length(cut_from, 1), 0) .. 1 LOOP
    text_read := left(text_read, cut_from[k] - 1) || paste[k] || substr(text_read, cut_from[k] + cut_len[k]);
  END LOOP;
END $$;
-- TO_TIMESTAMP(text, model) and TO_TIMESTAMP_TZ(text, model), fractional
-- seconds read as Oracle reads them; a region a TZR reads places the
-- wall-clock time the rest reads (ORA-01882 for one the server does not know).
CREATE FUNCTION "SYS".to_timestamp_tz(txt text, fmt text) RETURNS timestamptz
  LANGUAGE plpgsql STABLE AS $$
DECLARE
  m record := oci_sys.datetime_model_for(txt, fmt);
  t record := oci_sys.datetime_text_micros(m.text_read);
BEGIN
  IF m.region IS NULL THEN
    RETURN pg_catalog.to_timestamp(t.micros, oci_sys.datetime_model(m.model, true))
           + CASE WHEN t.carry THEN interval '1 microsecond' ELSE interval '0' END;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_timezone_names z WHERE z.name = m.region) THEN
    PERFORM oci_sys.raise_ora(1882, 'timezone region not found');
  END IF;
  RETURN "SYS".oci_to_timestamp(m.text_read, m.model) AT TIME ZONE m.region;
END $$;
-- TO_DATE(text, model), its years as Oracle reads them; of a number its
-- digits as the model says (TO_DATE(20240131, 'YYYYMMDD')).
CREATE FUNCTION "SYS".oci_to_date(txt text, fmt text) RETURNS oracle.date
  LANGUAGE sql STABLE AS $$
  SELECT oracle.to_date(m.text_read, m.model) FROM oci_sys.datetime_model_for(txt, fmt) m
$$;
CREATE FUNCTION "SYS".oci_to_date(num numeric, fmt text) RETURNS oracle.date
  LANGUAGE sql STABLE AS $$ SELECT "SYS".oci_to_date(num::text, fmt) $$;
-- TO_DATE(text): by the session's NLS_DATE_FORMAT as it was given (RR read
-- as RR; the default is DD-MON-RR).
CREATE FUNCTION "SYS".oci_to_date(txt text) RETURNS oracle.date
  LANGUAGE sql STABLE AS $$
  SELECT "SYS".oci_to_date(txt, coalesce(nullif(current_setting('oci_nls.nls_date_format', true), ''),
                                         'DD-MON-RR'))
$$;
-- The wall-clock time read in UTC, so that no zone's daylight-saving gap
-- moves it.
CREATE FUNCTION "SYS".oci_to_timestamp(txt text, fmt text) RETURNS timestamp
  LANGUAGE sql STABLE SET TimeZone = 'UTC' AS $$
  SELECT "SYS".to_timestamp_tz(txt, fmt) AT TIME ZONE 'UTC'
$$;
-- TO_TIMESTAMP(text): by the session's NLS_TIMESTAMP_FORMAT (the default is
-- DD-MON-RR HH.MI.SSXFF AM).
CREATE FUNCTION "SYS".oci_to_timestamp(txt text) RETURNS timestamp
  LANGUAGE sql STABLE AS $$
  SELECT "SYS".oci_to_timestamp(txt, coalesce(nullif(current_setting('oci_nls.nls_timestamp_format',
                                                                     true), ''),
                                              'DD-MON-RR HH.MI.SSXFF AM'))
$$;
-- Text bound where the server's type is a timestamp: a DATE compared with
-- it, or a TIMESTAMP (the server does not tell the two apart there). Read
-- by the session's NLS_DATE_FORMAT, else by its NLS_TIMESTAMP_FORMAT; text
-- neither reads gives the date model's error.
CREATE FUNCTION oci_sys.bind_to_timestamp(txt text) RETURNS timestamp
  LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN "SYS".oci_to_date(txt);
EXCEPTION WHEN OTHERS THEN
  BEGIN
    RETURN "SYS".oci_to_timestamp(txt);
  EXCEPTION WHEN OTHERS THEN
    NULL;
  END;
  RAISE;
END $$;
GRANT EXECUTE ON FUNCTION "SYS".to_timestamp_tz(text, text), "SYS".oci_to_timestamp(text, text),
  "SYS".oci_to_date(text, text), "SYS".oci_to_date(numeric, text), "SYS".oci_to_date(text),
  "SYS".oci_to_timestamp(text) TO PUBLIC;

CREATE TABLE "SYS"."DUAL" ("DUMMY" oracle.varchar2(1));
INSERT INTO "SYS"."DUAL" VALUES ('X');
REVOKE ALL ON "SYS"."DUAL" FROM PUBLIC;
GRANT SELECT ON "SYS"."DUAL" TO PUBLIC;

-- MIN and MAX of DATE values are DATE values: the server's own aggregates
-- would answer the DATE domain's base type, a TIMESTAMP to the client's
-- describe. These take the domain exactly, so they win for DATE columns.
CREATE FUNCTION "SYS".oci_as_date(timestamp) RETURNS oracle.date
  LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT $1::oracle.date $$;
CREATE AGGREGATE "SYS".max(oracle.date) (
  SFUNC = pg_catalog.timestamp_larger, STYPE = timestamp,
  FINALFUNC = "SYS".oci_as_date, COMBINEFUNC = pg_catalog.timestamp_larger, PARALLEL = SAFE);
CREATE AGGREGATE "SYS".min(oracle.date) (
  SFUNC = pg_catalog.timestamp_smaller, STYPE = timestamp,
  FINALFUNC = "SYS".oci_as_date, COMBINEFUNC = pg_catalog.timestamp_smaller, PARALLEL = SAFE);
GRANT EXECUTE ON FUNCTION "SYS".oci_as_date(timestamp), "SYS".max(oracle.date),
  "SYS".min(oracle.date) TO PUBLIC;

-- TO_LOB of a LONG value is a CLOB, of a LONG RAW value a BLOB: the type
-- of the column a copy (CREATE TABLE ... AS SELECT) makes of it. The value
-- is an expression, not the LONG column itself, so a copy may read it.
CREATE FUNCTION "SYS".oci_to_lob(text) RETURNS "SYS"."CLOB"
  LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT $1::"SYS"."CLOB" $$;
CREATE FUNCTION "SYS".oci_to_lob(bytea) RETURNS "SYS"."BLOB"
  LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT $1::"SYS"."BLOB" $$;
GRANT EXECUTE ON FUNCTION "SYS".oci_to_lob(text), "SYS".oci_to_lob(bytea) TO PUBLIC;

-- The version this server claims to be. The first banner line is the one
-- clients parse; the OCI client library reports the same text.
CREATE TABLE oci_sys.version_banner (
  line   integer PRIMARY KEY,
  banner text NOT NULL
);
INSERT INTO oci_sys.version_banner VALUES
  (1, 'Oracle Database 11g Enterprise Edition Release 11.2.0.4.0 - 64bit Production'),
  (2, 'PL/SQL Release 11.2.0.4.0 - Production'),
  (3, 'CORE	11.2.0.4.0	Production'),
  (4, 'TNS for Linux: Version 11.2.0.4.0 - Production'),
  (5, 'NLSRTL Version 11.2.0.4.0 - Production');

CREATE FUNCTION oci_sys.version() RETURNS text
  LANGUAGE sql IMMUTABLE AS $$ SELECT '11.2.0.4.0'::text $$;
GRANT EXECUTE ON FUNCTION oci_sys.version() TO PUBLIC;

-- Initialization parameters as V$PARAMETER shows them. kind: 1 boolean,
-- 2 string, 3 integer, 6 big integer (Oracle's TYPE codes).
CREATE TABLE oci_sys.parameters (
  num         integer PRIMARY KEY,
  name        text NOT NULL UNIQUE,
  kind        integer NOT NULL CHECK (kind IN (1, 2, 3, 6)),
  value       text,
  description text
);
INSERT INTO oci_sys.parameters VALUES
  (1,  'processes',               3, '150',         'user processes'),
  (2,  'sessions',                3, '248',         'user and system sessions'),
  (3,  'open_cursors',            3, '300',         'max # cursors per session'),
  (4,  'db_block_size',           3, '8192',        'Size of database block in bytes'),
  (5,  'compatible',              2, '11.2.0.4.0',  'Database will be completely compatible with this software version'),
  (6,  'db_name',                 2, 'QEL',         'database name specified in CREATE DATABASE'),
  (7,  'cluster_database',        1, 'FALSE',       'if TRUE startup in cluster database mode'),
  (8,  'nls_language',            2, 'AMERICAN',    'NLS language name'),
  (9,  'nls_territory',           2, 'AMERICA',     'NLS territory name'),
  (10, 'nls_length_semantics',    2, 'BYTE',        'create columns using byte or char semantics by default'),
  (11, 'job_queue_processes',     3, '1000',        'maximum number of job queue slave processes'),
  (12, 'optimizer_mode',          2, 'ALL_ROWS',    'optimizer mode'),
  (13, 'undo_management',         2, 'AUTO',        'instance runs in SMU mode if TRUE, else in RBU mode'),
  (14, 'sga_max_size',            6, '1068937216',  'max total SGA size'),
  (15, 'shared_pool_size',        6, '0',           'size in bytes of shared pool'),
  (16, 'db_cache_size',           6, '0',           'Size of DEFAULT buffer pool for standard block size buffers'),
  (17, 'timed_statistics',        1, 'TRUE',        'maintain internal timing statistics'),
  (18, 'session_cached_cursors',  3, '50',          'Number of cursors to cache in a session.'),
  (19, 'instance_name',           2, 'qel',         'instance name supported by the instance'),
  (20, 'o7_dictionary_accessibility', 1, 'FALSE',   'Version 7 Dictionary Accessibility Support');
