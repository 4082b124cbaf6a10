-- Sessions: what the client runs right after log-on, the sessions list behind
-- V$SESSION, ALTER SYSTEM KILL SESSION, SYS_CONTEXT('USERENV', ...) and the
-- sequence helpers that answer with Oracle's errors.
-- Not here: log-on itself (the server checks passwords and LOGIN), the
-- dictionary views (60_..).

-- Run by the client after log-on (and after SET ROLE for AS SYSDBA):
--  * search_path "U", "SYS", public, oracle: the user's own objects, then the
--    dictionary, then orafce's Oracle functions;
--  * orafce.nls_date_format 'DD-MON-YY': the server's YY reads two-digit
--    years the way Oracle's default DD-MON-RR does (nearest to 2020), and
--    TO_CHAR of a date without a format prints DD-MON-RR's text;
--  * orafce.varchar2_null_safe_concat on: VARCHAR2 || NULL is the other
--    operand, as in Oracle;
--  * an expired password refuses the session with ORA-28001
--    (21_password_state.sql);
--  * search_path, bytea_output and extra_float_digits are reported to the
--    client whenever they change, where the platform's server module is
--    installed (oci_sys.report_settings): the client ends a session whose
--    settings a statement changed.
DO $$
BEGIN
  CREATE FUNCTION oci_sys.report_settings() RETURNS void
    LANGUAGE C VOLATILE AS 'liboci_server', 'oci_report_settings';
EXCEPTION WHEN undefined_file OR undefined_function THEN
  CREATE FUNCTION oci_sys.report_settings() RETURNS void LANGUAGE plpgsql AS $f$ BEGIN END $f$;
END $$;

CREATE FUNCTION oci_sys.session_init() RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE u text := oci_sys.ora_user();
BEGIN
  PERFORM oci_sys.logon_status();
  PERFORM set_config('search_path',
    CASE WHEN u = 'SYS' THEN '"SYS", public, oracle'
         ELSE format('%I, "SYS", public, oracle', u) END, false);
  PERFORM set_config('orafce.nls_date_format', 'DD-MON-YY', false);
  PERFORM set_config('orafce.varchar2_null_safe_concat', 'on', false);
  PERFORM oci_sys.report_settings();
  -- The user's global temporary tables are made at their first use (57_temp_tables.sql).
END $$;

-- The names the server would resolve that Oracle has not, which the client's
-- translator refuses where a statement names them (ServerNames of its
-- translate.h), asked once per client process: 'n' a schema no Oracle user
-- owns (the server's, the extensions', the platform's own: lower case,
-- owned by no user's role); 'f' a routine and 'r' a table, view or
-- sequence of such a schema, or one the template made in an Oracle schema
-- ("SYS", "MDSYS", ...) under a name that is not Oracle's (not in capitals:
-- the platform's helpers), which is also 'q' "SCHEMA.name".
CREATE FUNCTION oci_sys.server_names() RETURNS TABLE (kind "char", name text)
  LANGUAGE sql STABLE AS $$
  WITH ns AS (
    SELECT n.oid, n.nspname::text AS nsp, n.nspname <> upper(n.nspname) AS server
      FROM pg_catalog.pg_namespace n
     WHERE NOT starts_with(pg_catalog.pg_get_userbyid(n.nspowner)::text, current_database() || '.')
       AND n.nspname !~ '^pg_(temp|toast_temp)_'
  ), objects AS (
    SELECT 'f'::"char" AS kind, p.pronamespace AS ns, p.proname::text AS name
      FROM pg_catalog.pg_proc p
    UNION ALL
    SELECT 'r', c.relnamespace, c.relname::text
      FROM pg_catalog.pg_class c WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f', 'S')
  )
  SELECT 'n', nsp FROM ns WHERE server
  UNION
  SELECT o.kind, o.name FROM objects o JOIN ns ON ns.oid = o.ns
   WHERE ns.server OR o.name <> upper(o.name)
  UNION
  SELECT 'q', ns.nsp || '.' || o.name FROM objects o JOIN ns ON ns.oid = o.ns
   WHERE NOT ns.server AND o.name <> upper(o.name)
$$;

-- Oracle's SERIAL# of a server session, derived from its start time so a
-- reused process id does not match an old sid,serial# pair.
CREATE FUNCTION oci_sys.session_serial(started timestamptz) RETURNS integer
  LANGUAGE sql IMMUTABLE AS $$
  SELECT (floor(extract(epoch FROM started) * 1000)::bigint % 65535 + 1)::integer
$$;

-- Sessions of this database, for V$SESSION: rows only for a caller who may
-- read V$SESSION or GV$SESSION (the server hides other users' session state
-- from ordinary roles, hence SECURITY DEFINER).
CREATE FUNCTION oci_sys.sessions()
  RETURNS TABLE (sid integer, serial integer, username text, status text, program text,
                 machine text, logon_time timestamp, last_call_et integer, client_identifier text)
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.caller();
  r   text;
BEGIN
  IF who IS NULL THEN RETURN; END IF;
  r := CASE WHEN who = 'SYS' THEN current_user ELSE oci_sys.role_of(who) END;
  IF NOT (pg_catalog.has_table_privilege(r, '"SYS"."V$SESSION"', 'SELECT')
          OR pg_catalog.has_table_privilege(r, '"SYS"."GV$SESSION"', 'SELECT')) THEN
    RETURN;
  END IF;
  RETURN QUERY
    SELECT a.pid, oci_sys.session_serial(a.backend_start), oci_sys.name_of_role(a.usename::text),
           CASE WHEN a.state = 'active' THEN 'ACTIVE' ELSE 'INACTIVE' END,
           a.application_name::text, coalesce(a.client_hostname, 'localhost')::text,
           a.backend_start::timestamp(0),
           coalesce(extract(epoch FROM now() - a.state_change), 0)::integer,
           CASE WHEN a.pid = pg_backend_pid() THEN nullif(current_setting('oci.client_identifier', true), '') END
      FROM pg_catalog.pg_stat_activity a
     WHERE a.datname = current_database() AND a.backend_type = 'client backend';
END $$;

-- ALTER SYSTEM KILL SESSION 'sid,serial#[,@inst]'.
CREATE FUNCTION oci_sys.kill_session(session text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  parts text[];
  target integer;
BEGIN
  PERFORM oci_sys.require_sys_priv('ALTER SYSTEM');
  parts := regexp_match(session, '^\s*(\d{1,9})\s*,\s*(\d{1,9})\s*(,\s*@\d{1,9}\s*)?$');
  IF parts IS NULL THEN
    PERFORM oci_sys.raise_ora(26, 'missing or invalid session ID');
  END IF;
  target := parts[1]::integer;
  IF target = pg_backend_pid() THEN
    PERFORM oci_sys.raise_ora(27, 'cannot kill current session');
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_stat_activity a
                  WHERE a.pid = target AND a.datname = current_database()
                    AND a.backend_type = 'client backend'
                    AND oci_sys.session_serial(a.backend_start) = parts[2]::integer) THEN
    PERFORM oci_sys.raise_ora(30, 'User session ID does not exist.');
  END IF;
  PERFORM pg_terminate_backend(target);
END $$;

-- The session's application context, which the client sets
-- (OCI_ATTR_APPCTX_*): a setting holding, per namespace, each attribute's
-- value; namespaces and attributes in capitals, as Oracle keeps them.
CREATE FUNCTION oci_sys.set_app_context(namespace text, attribute text, value text) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  ctx jsonb := coalesce(nullif(current_setting('oci.app_context', true), '')::jsonb, '{}');
BEGIN
  ctx := jsonb_set(ctx, ARRAY[upper(namespace)],
                   coalesce(ctx -> upper(namespace), '{}') || jsonb_build_object(upper(attribute), value));
  PERFORM set_config('oci.app_context', ctx::text, false);
END $$;

-- SYS_CONTEXT('USERENV', parameter) for the parameters clients ask for;
-- another namespace reads the session's application context.
-- SESSION_USER is the session's user also inside a definer's unit, where
-- CURRENT_USER is the definer.
CREATE FUNCTION oci_sys.sys_context(namespace text, parameter text) RETURNS text
  LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN upper(namespace) <> 'USERENV' THEN
    nullif(current_setting('oci.app_context', true), '')::jsonb -> upper(namespace) ->> upper(parameter)
  ELSE
    CASE upper(parameter)
      WHEN 'SESSION_USER' THEN coalesce(oci_sys.name_of_role(CASE
        WHEN coalesce(current_setting('role', true), 'none') = 'none' THEN session_user::text
        ELSE current_setting('role', true) END), oci_sys.ora_user())
      WHEN 'CURRENT_USER' THEN oci_sys.ora_user()
      WHEN 'CURRENT_SCHEMA' THEN coalesce(current_schema()::text, oci_sys.ora_user())
      WHEN 'SESSIONID' THEN pg_backend_pid()::text
      WHEN 'SID' THEN pg_backend_pid()::text
      WHEN 'SESSION_USERID' THEN oci_sys.ora_uid()::text
      WHEN 'DB_NAME' THEN upper(current_database())
      WHEN 'INSTANCE_NAME' THEN current_database()
      WHEN 'INSTANCE' THEN '1'
      WHEN 'ISDBA' THEN CASE WHEN oci_sys.ora_user() = 'SYS' THEN 'TRUE' ELSE 'FALSE' END
      WHEN 'LANGUAGE' THEN 'AMERICAN_AMERICA.AL32UTF8'
      WHEN 'NLS_DATE_FORMAT' THEN 'DD-MON-RR'
      WHEN 'CLIENT_IDENTIFIER' THEN nullif(current_setting('oci.client_identifier', true), '')
      WHEN 'ACTION' THEN nullif(current_setting('oci.action', true), '')
      WHEN 'SERVICE_NAME' THEN 'SYS$USERS'
      WHEN 'MODULE' THEN current_setting('application_name')
      WHEN 'HOST' THEN 'localhost'
      WHEN 'SERVER_HOST' THEN 'localhost'
      WHEN 'TERMINAL' THEN 'unknown'
    END END
$$;

-- The sequence a name denotes ('"OWNER"."SEQ"' or an unqualified quoted
-- name, resolved through the search path); ORA-02289 when there is none or
-- the session may not use it, as Oracle hides what one cannot see.
CREATE FUNCTION oci_sys.sequence_of(name text) RETURNS regclass
  LANGUAGE plpgsql STABLE AS $$
DECLARE rel regclass;
BEGIN
  BEGIN
    rel := to_regclass(name);
  EXCEPTION WHEN OTHERS THEN
    rel := NULL;  -- malformed name
  END;
  IF rel IS NULL
     OR (SELECT c.relkind FROM pg_catalog.pg_class c WHERE c.oid = rel) <> 'S'
     OR NOT has_sequence_privilege(rel, 'SELECT, USAGE, UPDATE') THEN
    PERFORM oci_sys.raise_ora(2289, 'sequence does not exist');
  END IF;
  RETURN rel;
END $$;

-- seq.NEXTVAL.
CREATE FUNCTION oci_sys.nextval(name text) RETURNS bigint
  LANGUAGE sql VOLATILE STRICT AS $$ SELECT pg_catalog.nextval(oci_sys.sequence_of(name)) $$;

-- Whether an INSERT into the target its leading text names ("INSERT INTO
-- t (...) VALUES") may take sequence numbers on its own: a trigger, an
-- identity column or a default taking NEXTVAL; true too for a target not
-- found here. An array of rows that takes none may run as one multi-row
-- INSERT (the numbers a failed multi-row INSERT took are lost, and the rows
-- then run again one by one).
CREATE FUNCTION oci_sys.insert_takes_numbers(head text) RETURNS boolean
  LANGUAGE plpgsql STABLE AS $$
DECLARE
  rel regclass;
BEGIN
  -- The target's name: quoted parts and unquoted characters up to the
  -- first blank or parenthesis outside quotes (the column list or VALUES).
  rel := to_regclass(substring(head FROM '(?i)^\s*INSERT\s+INTO\s+((?:"(?:[^"]|"")*"|[^\s("])+)'));
  IF rel IS NULL THEN RETURN true; END IF;
  RETURN EXISTS (SELECT 1 FROM pg_catalog.pg_trigger t WHERE t.tgrelid = rel AND NOT t.tgisinternal)
      OR EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a
                  WHERE a.attrelid = rel AND a.attnum > 0 AND NOT a.attisdropped AND a.attidentity <> '')
      OR EXISTS (SELECT 1 FROM pg_catalog.pg_attrdef d
                  WHERE d.adrelid = rel AND pg_catalog.pg_get_expr(d.adbin, d.adrelid) ~* 'nextval');
EXCEPTION WHEN OTHERS THEN
  RETURN true;
END $$;

-- seq.CURRVAL: ORA-08002 before the session's first NEXTVAL.
CREATE FUNCTION oci_sys.currval(name text) RETURNS bigint
  LANGUAGE plpgsql VOLATILE STRICT AS $$
DECLARE rel regclass := oci_sys.sequence_of(name);
BEGIN
  RETURN pg_catalog.currval(rel);
EXCEPTION WHEN object_not_in_prerequisite_state THEN
  PERFORM oci_sys.raise_ora(8002, format('sequence %s.CURRVAL is not yet defined in this session',
                                         (SELECT c.relname FROM pg_catalog.pg_class c WHERE c.oid = rel)));
  RETURN NULL;
END $$;

-- The tokens of a statement text for the definer's check below: one entry
-- per token, its kind and its text (a word upper-cased, a quoted name
-- without its quotes, a bind as 'B' and its number: the ordinal of an
-- Oracle bind, the number of a server one). NULL when the text holds
-- anything outside the plain forms (comments, prefixed literals, dollar
-- quotes, other characters): such a text is never vouched for.
CREATE FUNCTION oci_sys.statement_tokens(sql_text text, oracle boolean) RETURNS text[]
  LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  out text[] := '{}';
  rest text := sql_text;
  m text[];
  binds integer := 0;
BEGIN
  LOOP
    rest := ltrim(rest, E' \t\r\n');
    EXIT WHEN rest = '';
    IF left(rest, 2) IN ('--', '/*') THEN
      RETURN NULL;
    END IF;
    m := regexp_match(rest, '^([A-Za-z_][A-Za-z0-9_$#]*)(.?)');
    IF m IS NOT NULL THEN
      IF m[2] IN ('''', '"', '&') THEN RETURN NULL; END IF;  -- E'..', U&".." and the like
      out := out || ('W' || upper(m[1]));
      rest := substr(rest, length(m[1]) + 1);
      CONTINUE;
    END IF;
    m := regexp_match(rest, '^"([^"]+)"');
    IF m IS NOT NULL THEN
      out := out || ('Q' || m[1]);
      rest := substr(rest, length(m[1]) + 3);
      CONTINUE;
    END IF;
    m := regexp_match(rest, '^(''(?:[^'']|'''')*'')');
    IF m IS NOT NULL THEN
      out := out || ('S' || m[1]);
      rest := substr(rest, length(m[1]) + 1);
      CONTINUE;
    END IF;
    m := regexp_match(rest, '^([0-9]+(?:\.[0-9]+)?)(.?)');
    IF m IS NOT NULL THEN
      IF m[2] ~ '^[A-Za-z_$#.]$' THEN RETURN NULL; END IF;
      out := out || ('N' || m[1]);
      rest := substr(rest, length(m[1]) + 1);
      CONTINUE;
    END IF;
    m := CASE WHEN oracle THEN regexp_match(rest, '^(:[A-Za-z0-9_]+)')
              ELSE regexp_match(rest, '^(\$[0-9]{1,6})') END;
    IF m IS NOT NULL THEN
      binds := binds + 1;
      out := out || ('B' || CASE WHEN oracle THEN binds::text ELSE substr(m[1], 2)::integer::text END);
      rest := substr(rest, length(m[1]) + 1);
      CONTINUE;
    END IF;
    m := regexp_match(rest, '^(<=|>=|<>|!=|\|\||[(),.=<>+*/;-])');
    IF m IS NOT NULL THEN
      out := out || ('P' || m[1]);
      rest := substr(rest, length(m[1]) + 1);
      CONTINUE;
    END IF;
    RETURN NULL;
  END LOOP;
  RETURN out;
END $$;

-- Whether translation is the statement the Oracle text says, token for
-- token: the same words (a name may be quoted in its upper-case form), the
-- same quoted names, literals, numbers and operators, and the binds in the
-- order they come. Only such a translation runs inside another user's
-- definer-rights unit: the caller's session registered it, so it must not
-- be able to make the unit run anything but the text the unit built. Two
-- namings the translator adds are taken too, as they change no row read or
-- written: a select-list expression named as Oracle heads it (AS and its
-- text since the item began, upper-cased without spaces: COUNT(*) AS
-- "COUNT(*)"), and AS written before an alias given without it.
CREATE FUNCTION oci_sys.dynamic_sql_vouched(oracle_text text, translation text) RETURNS boolean
  LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  o text[] := oci_sys.statement_tokens(oracle_text, true);
  t text[] := oci_sys.statement_tokens(translation, false);
  i integer := 1;
  j integer := 1;
  item text := '';  -- the Oracle text of the current select-list item so far
  depth integer := 0;       -- parentheses open
  item_depth integer := 0;  -- where the select list began
BEGIN
  IF o IS NULL OR t IS NULL THEN
    RETURN false;
  END IF;
  WHILE i <= cardinality(o) OR j <= cardinality(t) LOOP
    -- An Oracle name without quotes is its upper-case form quoted.
    IF i <= cardinality(o) AND j <= cardinality(t)
       AND (o[i] = t[j] OR (left(o[i], 1) = 'W' AND left(t[j], 1) = 'Q' AND substr(o[i], 2) = substr(t[j], 2))) THEN
      depth := depth + CASE o[i] WHEN 'P(' THEN 1 WHEN 'P)' THEN -1 ELSE 0 END;
      IF o[i] = 'WSELECT' THEN item_depth := depth; END IF;
      item := CASE WHEN o[i] IN ('WSELECT', 'WDISTINCT', 'WUNIQUE', 'WALL')
                     OR (o[i] = 'P,' AND depth = item_depth) THEN ''
                   WHEN left(o[i], 1) = 'Q' THEN item || '"' || upper(substr(o[i], 2)) || '"'
                   WHEN left(o[i], 1) = 'B' THEN item || ':'  -- never a heading's text
                   ELSE item || upper(substr(o[i], 2)) END;
      i := i + 1;
      j := j + 1;
      CONTINUE;
    END IF;
    IF j < cardinality(t) AND t[j] = 'WAS' AND left(t[j + 1], 1) = 'Q' THEN
      IF item <> '' AND substr(t[j + 1], 2) = left(item, 63) THEN
        j := j + 2;
        CONTINUE;
      END IF;
      IF i <= cardinality(o) AND (o[i] = t[j + 1] OR (left(o[i], 1) = 'W' AND substr(o[i], 2) = substr(t[j + 1], 2))) THEN
        j := j + 1;
        CONTINUE;
      END IF;
    END IF;
    RETURN false;
  END LOOP;
  RETURN true;
END $$;

-- Dynamic SQL of PL/SQL (EXECUTE IMMEDIATE of a text built at run time):
-- the server text of an Oracle text, as the client translated it for this
-- session. Unknown texts fail with SQLSTATE OCIDY and the text as the
-- message: the client then translates it, registers it and runs the block
-- again. A text that does not translate raises its Oracle error here.
-- Kept in session settings named by the text's digest (a rolled-back
-- registration is simply asked for again). The session's user can write
-- those settings: inside a definer-rights unit of another user (which runs
-- in the owner's schema with the owner's rights) a translation runs only
-- when it is the unit's own text token for token
-- (oci_sys.dynamic_sql_vouched); any other is refused (ORA-03001) rather
-- than run text the caller chose with the owner's rights.
CREATE FUNCTION oci_sys.dynamic_sql(oracle_text text) RETURNS text
  LANGUAGE plpgsql AS $$
DECLARE
  t text;
  r text := pg_catalog.current_setting('role', true);
BEGIN
  IF oracle_text IS NULL OR oracle_text = '' THEN
    RAISE EXCEPTION USING MESSAGE = 'ORA-06535: statement string in EXECUTE IMMEDIATE is NULL or 0 length';
  END IF;
  IF r IS NULL OR r = 'none' THEN r := session_user; END IF;
  t := pg_catalog.current_setting('oci_dyn.h' || pg_catalog.md5(oracle_text), true);
  IF t IS NULL OR t = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'OCIDY', MESSAGE = oracle_text;
  END IF;
  IF pg_catalog.left(t, 1) = 'E' THEN
    RAISE EXCEPTION USING MESSAGE = pg_catalog.substr(t, 2);
  END IF;
  IF current_user <> r
     AND (pg_catalog.left(t, 1) <> 'S'
          OR NOT oci_sys.dynamic_sql_vouched(oracle_text, pg_catalog.substr(t, 2))) THEN
    RAISE EXCEPTION USING ERRCODE = '0A000', MESSAGE = 'ORA-03001: unimplemented feature';
  END IF;
  IF pg_catalog.left(t, 1) = 'D' THEN  -- DDL commits: the block's caller commits after it
    PERFORM pg_catalog.set_config('oci.txn', 'COMMIT', false);
    PERFORM oci_sys.event_statement(oracle_text);  -- for the database event triggers
    -- The server has no TRUNCATE event: its AFTER triggers fire after it.
    IF oracle_text ~* '^\s*TRUNCATE\s' THEN
      RETURN pg_catalog.substr(t, 2) || '; SELECT oci_sys.event_statement_done()';
    END IF;
  END IF;
  RETURN pg_catalog.substr(t, 2);
END $$;

CREATE FUNCTION oci_sys.register_dynamic_sql(oracle_text text, translation text) RETURNS void
  LANGUAGE sql AS $$ SELECT set_config('oci_dyn.h' || md5(oracle_text), translation, false) $$;

-- Whether an argument of a procedure call in an anonymous block is passed
-- to an OUT or IN OUT parameter: the block's caller writes a bind back only
-- then. `routine` is the called name as the block calls it ("P" or "S"."P",
-- the unqualified one looked up along the search path), the argument is
-- given by position (from 1) or, in named notation, by parameter name. A
-- name that matches several procedures counts as OUT when any of them has
-- an OUT parameter there; one that matches none as IN (the call failed).
CREATE FUNCTION oci_sys.call_arg_is_out(routine text, argno integer, argname text) RETURNS boolean
  LANGUAGE sql STABLE AS $$
  WITH n AS (SELECT parse_ident(routine) AS p),
  candidates AS (
    SELECT p.proargmodes, p.proargnames
      FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace s ON s.oid = p.pronamespace, n
     WHERE p.prokind = 'p'
       AND p.proname = n.p[array_length(n.p, 1)]
       AND CASE WHEN array_length(n.p, 1) = 1
                THEN s.nspname = ANY (pg_catalog.current_schemas(true))
                ELSE s.nspname = n.p[1] END)
  SELECT coalesce(bool_or(
           CASE WHEN argname IS NULL THEN c.proargmodes[argno]
                ELSE c.proargmodes[array_position(c.proargnames, argname)] END IN ('o', 'b')),
         false)
    FROM candidates c
$$;

-- A two-part type name of PL/SQL as the translator wrote it, "A.B" (type B
-- of package A, reached through the search path), settled: "A"."B" when no
-- type "A.B" is visible and schema A holds an object or collection type B
-- (Oracle reads A.B so when A names no package of the schema); as written
-- otherwise.
CREATE FUNCTION oci_sys.plsql_type_ref(written text) RETURNS text
  LANGUAGE sql STABLE AS $$
  WITH n AS (SELECT pg_catalog.parse_ident(written) AS p)
  SELECT CASE WHEN array_length(n.p, 1) = 1 AND pg_catalog.strpos(n.p[1], '.') > 0
                   AND pg_catalog.to_regtype(written) IS NULL
                   AND EXISTS (
                     SELECT 1 FROM pg_catalog.pg_type t
                       JOIN pg_catalog.pg_namespace s ON s.oid = t.typnamespace
                      WHERE s.nspname = pg_catalog.split_part(n.p[1], '.', 1)
                        AND t.typname = pg_catalog.substr(n.p[1], pg_catalog.strpos(n.p[1], '.') + 1)
                        AND t.typtype IN ('c', 'd'))
              THEN pg_catalog.quote_ident(pg_catalog.split_part(n.p[1], '.', 1)) || '.' ||
                   pg_catalog.quote_ident(pg_catalog.substr(n.p[1], pg_catalog.strpos(n.p[1], '.') + 1))
              ELSE written END
    FROM n
$$;

-- A two-part routine name of PL/SQL as the translator wrote it, "A.B"
-- (member B of package A, reached through the search path), settled:
-- "A"."B" when no routine "A.B" is in reach and schema A holds a routine B
-- (a function, or an object type's constructor: Oracle reads A.B so when A
-- names no package in reach); as written otherwise.
CREATE FUNCTION oci_sys.plsql_routine_ref(written text) RETURNS text
  LANGUAGE sql STABLE AS $$
  WITH n AS (SELECT pg_catalog.parse_ident(written) AS p),
  parts AS (
    SELECT n.p, pg_catalog.split_part(n.p[1], '.', 1) AS a,
           pg_catalog.substr(n.p[1], pg_catalog.strpos(n.p[1], '.') + 1) AS b
      FROM n)
  SELECT CASE WHEN array_length(parts.p, 1) = 1 AND pg_catalog.strpos(parts.p[1], '.') > 0
                   AND NOT EXISTS (
                     SELECT 1 FROM pg_catalog.pg_proc r
                       JOIN pg_catalog.pg_namespace s ON s.oid = r.pronamespace
                      WHERE r.proname = parts.p[1]
                        AND s.nspname = ANY (pg_catalog.current_schemas(true)))
                   AND EXISTS (
                     SELECT 1 FROM pg_catalog.pg_proc r
                       JOIN pg_catalog.pg_namespace s ON s.oid = r.pronamespace
                      WHERE s.nspname = parts.a AND r.proname = parts.b)
              THEN pg_catalog.quote_ident(parts.a) || '.' || pg_catalog.quote_ident(parts.b)
              ELSE written END
    FROM parts
$$;

-- A bare type name T of a package body as the translator wrote it, the
-- package's type "P.T" (or "O"."P.T"): as written when that type exists
-- (the package's header declares it), else T alone ("O"."T").
CREATE FUNCTION oci_sys.package_type_ref(written text) RETURNS text
  LANGUAGE sql STABLE AS $$
  WITH n AS (SELECT pg_catalog.parse_ident(written) AS p)
  SELECT CASE WHEN pg_catalog.to_regtype(written) IS NOT NULL THEN written
              ELSE CASE WHEN array_length(n.p, 1) = 2 THEN pg_catalog.quote_ident(n.p[1]) || '.'
                        ELSE '' END ||
                   pg_catalog.quote_ident(pg_catalog.substr(n.p[array_length(n.p, 1)],
                                          pg_catalog.strpos(n.p[array_length(n.p, 1)], '.') + 1)) END
    FROM n
$$;

-- An integer literal a stored unit passes to a routine, marked
-- "ARGNO:PARAM:ROUTINE" (PARAM empty for a positional argument, ROUTINE as
-- the call names it): '::numeric' when routines of that name take NUMBER
-- there and others a character type (the server finds an integer
-- ambiguous between them, Oracle calls the NUMBER one), else ''.
CREATE FUNCTION oci_sys.integer_arg_cast(mark text) RETURNS text
  LANGUAGE sql STABLE AS $$
  WITH m AS (
    SELECT pg_catalog.split_part(mark, ':', 1)::integer AS argno,
           pg_catalog.split_part(mark, ':', 2) AS param,
           pg_catalog.parse_ident(pg_catalog.substr(mark, pg_catalog.length(pg_catalog.split_part(mark, ':', 1)) +
                                                     pg_catalog.length(pg_catalog.split_part(mark, ':', 2)) + 3)) AS n),
  t AS (
    SELECT ty.oid, ty.typcategory
      FROM m CROSS JOIN pg_catalog.pg_proc p
      JOIN pg_catalog.pg_namespace s ON s.oid = p.pronamespace
      JOIN pg_catalog.pg_type ty ON ty.oid = CASE
             WHEN m.param = '' THEN p.proargtypes[m.argno - 1]
             ELSE p.proargtypes[pg_catalog.array_position(p.proargnames, m.param) - 1] END
     WHERE p.proname = m.n[pg_catalog.array_length(m.n, 1)]
       AND CASE WHEN pg_catalog.array_length(m.n, 1) = 2 THEN s.nspname = m.n[1]
                ELSE s.nspname = ANY (pg_catalog.current_schemas(true)) END)
  SELECT CASE WHEN EXISTS (SELECT 1 FROM t WHERE t.oid = 'numeric'::regtype)
               AND EXISTS (SELECT 1 FROM t WHERE t.typcategory = 'S') THEN '::numeric' ELSE '' END
$$;

-- Rewrites the text of stored routines, as a recompilation settles a unit's
-- references: with own, the unit's own routines (unit its name in schema
-- owner; a package's members are "UNIT.NAME", a trigger's routine TRG$ and
-- its name), and every routine whose text names `naming` (NULL: none); of
-- those, only the routines whose text holds `holding` (NULL: all). settle,
-- a function of (routine oid, its text, arg), answers each one's settled
-- text. Only the text changes, as a recompilation leaves the signature,
-- owner and grants; sessions that ran a routine compile it again. The
-- number of routines whose text changed. Runs with its caller's rights.
CREATE FUNCTION oci_sys.settle_routine_texts(owner text, unit text, own boolean, naming text,
                                             holding text, settle regproc, arg text)
  RETURNS integer LANGUAGE plpgsql AS $$
DECLARE
  r record;
  settled text;
  changed integer := 0;
  call text := (SELECT pg_catalog.format('SELECT %I.%I($1, $2, $3)', s.nspname, p.proname)
                  FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace s ON s.oid = p.pronamespace
                 WHERE p.oid = settle);
BEGIN
  -- The server's and this platform's own routines are never translated
  -- units (and hold much of the text there is to search).
  FOR r IN
    SELECT p.oid, p.prosrc
      FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace s ON s.oid = p.pronamespace
     WHERE s.nspname NOT IN ('pg_catalog', 'information_schema', 'oci_sys')
       AND (holding IS NULL OR pg_catalog.strpos(p.prosrc, holding) > 0)
       AND ((own AND s.nspname = owner AND (p.proname IN (unit, 'TRG$' || unit) OR
                                            pg_catalog.starts_with(p.proname, unit || '.')))
            OR pg_catalog.strpos(p.prosrc, naming) > 0)
  LOOP
    EXECUTE call INTO settled USING r.oid, r.prosrc, arg;
    IF settled <> r.prosrc THEN
      UPDATE pg_catalog.pg_proc SET prosrc = settled WHERE oid = r.oid;
      changed := changed + 1;
    END IF;
  END LOOP;
  RETURN changed;
END $$;

-- The integer literals stored routines pass to routines, marked as above
-- ("/*oci_int:ARGNO:PARAM:ROUTINE*/", left in the routine's text), settled
-- against the routines there are now: '::numeric' before a mark where
-- integer_arg_cast answers so, nothing where it does not. Run whenever a
-- unit is made (unit its name, owner its schema), over the unit's own
-- routines and every routine whose text names it: a caller made before the
-- routines it calls, or before their overloads changed, calls them as Oracle
-- does once it recompiled the caller. The number of routines whose text
-- changed.
CREATE FUNCTION oci_sys.settle_integer_marks(owner text, unit text) RETURNS integer
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  RETURN oci_sys.settle_routine_texts(owner, unit, true, unit, '/*oci_int:',
                                      'oci_sys.settle_integer_text', NULL);
END
$$;

-- One routine's text with its integer marks settled (settle_integer_marks),
-- under the search path the routine runs under (its owner's for an
-- invoker's rights routine), which stays set for the rest of the caller's
-- run. The third argument is not used.
CREATE FUNCTION oci_sys.settle_integer_text(routine oid, source text, unused text) RETURNS text
  LANGUAGE plpgsql AS $$
DECLARE
  rest text := source;
  settled text := '';
  before text;
  mark text;
  at integer;
  len integer;
BEGIN
  PERFORM pg_catalog.set_config('search_path',
    coalesce((SELECT pg_catalog.substr(c, 13) FROM pg_catalog.unnest(p.proconfig) AS c
               WHERE c LIKE 'search\_path=%'),
             pg_catalog.quote_ident(s.nspname) || ', "SYS", public, oracle, pg_temp'), true)
    FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace s ON s.oid = p.pronamespace
   WHERE p.oid = routine;
  LOOP
    at := pg_catalog.strpos(rest, '/*oci_int:');
    EXIT WHEN at = 0;
    len := pg_catalog.strpos(pg_catalog.substr(rest, at), '*/') + 1;
    EXIT WHEN len = 1;
    mark := pg_catalog.substr(rest, at, len);
    before := pg_catalog.substr(rest, 1, at - 1);
    IF pg_catalog.right(before, 9) = '::numeric' THEN
      before := pg_catalog.left(before, -9);
    END IF;
    settled := settled || before ||
               oci_sys.integer_arg_cast(pg_catalog.substr(mark, 11, len - 12)) || mark;
    rest := pg_catalog.substr(rest, at + len);
  END LOOP;
  RETURN settled || rest;
END
$$;

-- The type of the parameter a bind of an anonymous block is passed to, so
-- that the block gives the bind that type and its value converts as Oracle
-- converts it. kind is the bind's: 'S' character, 'N' number, 'D' date or
-- timestamp, 'B' raw bytes. routines names the called routine as the block
-- calls it, in the order Oracle resolves the name (the first that names any
-- routine counts); argno and argname give the argument as call_arg_is_out
-- takes it; nargs is the call's argument count and named the parameter
-- names its named arguments give. Of the routines that take such a call, the
-- types of that parameter a bind of that kind converts to, in the order
-- Oracle prefers them: a character bind a character, number, date or raw
-- type; a number bind a character type when no number type is there (the
-- server picks among number types itself: NULL); a date bind a date or a
-- character type; a raw bind a raw or a character type. NULL otherwise: the
-- bind keeps its own type and the server resolves the call as before.
CREATE FUNCTION oci_sys.call_arg_type(kind text, routines text[], argno integer, argname text,
                                      nargs integer, named text[]) RETURNS text
  LANGUAGE plpgsql STABLE AS $$
DECLARE
  r text;
  found_any boolean;
  pick text;
  takes text[] := CASE kind WHEN 'S' THEN '{S,N,D,B}' WHEN 'N' THEN '{N,S}'
                            WHEN 'D' THEN '{D,S}' WHEN 'B' THEN '{B,S}' END;
BEGIN
  FOREACH r IN ARRAY routines LOOP
    WITH n AS (SELECT parse_ident(r) AS p),
    candidates AS (
      SELECT p.prokind, p.pronargdefaults, p.proargnames,
             coalesce(p.proallargtypes, pg_catalog.string_to_array(p.proargtypes::text, ' ')::oid[]) AS types
        FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace s ON s.oid = p.pronamespace, n
       WHERE p.prokind IN ('p', 'f')
         AND p.proname = n.p[array_length(n.p, 1)]
         AND CASE WHEN array_length(n.p, 1) = 1
                  THEN s.nspname = ANY (pg_catalog.current_schemas(true))
                  ELSE s.nspname = n.p[1] END),
    fitting AS (
      -- A function with OUT parameters is a procedure taking the result last.
      SELECT c.types[CASE WHEN argname IS NULL THEN argno
                          ELSE array_position(c.proargnames, argname) END] AS t
        FROM candidates c
       WHERE nargs BETWEEN cardinality(c.types) - c.pronargdefaults - (c.prokind = 'p')::integer
                       AND cardinality(c.types)
         AND coalesce(named <@ c.proargnames, cardinality(named) = 0)),
    classed AS (
      SELECT f.t, CASE WHEN t.typcategory IN ('S', 'N', 'D') THEN t.typcategory::text
                       WHEN coalesce(nullif(t.typbasetype, 0), t.oid) = 'pg_catalog.bytea'::regtype
                       THEN 'B' END AS class
        FROM fitting f JOIN pg_catalog.pg_type t ON t.oid = f.t)
    SELECT EXISTS (SELECT 1 FROM candidates),
           (SELECT CASE WHEN y.nspname = 'pg_catalog' THEN t.typname::text
                        ELSE quote_ident(y.nspname) || '.' || quote_ident(t.typname) END
              FROM classed c JOIN pg_catalog.pg_type t ON t.oid = c.t
                   JOIN pg_catalog.pg_namespace y ON y.oid = t.typnamespace
             WHERE c.class = ANY (takes)
               AND NOT (kind = 'N' AND EXISTS (SELECT 1 FROM classed g WHERE g.class = 'N'))
             ORDER BY array_position(takes, c.class), t.oid
             LIMIT 1)
      INTO found_any, pick;
    IF found_any THEN RETURN pick; END IF;
  END LOOP;
  RETURN NULL;
END $$;

-- A character bind given to a RAW or BLOB parameter: its text read as hex
-- digits (an odd count as if led by a zero), as Oracle converts it; other
-- text is ORA-06502.
CREATE FUNCTION oci_sys.bind_hex_to_raw(v text) RETURNS bytea
  LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  RETURN pg_catalog.decode(CASE WHEN length(v) % 2 = 1 THEN '0' || v ELSE v END, 'hex');
EXCEPTION WHEN invalid_parameter_value THEN
  PERFORM oci_sys.raise_ora(6502, 'PL/SQL: numeric or value error: hex to raw conversion error');
END $$;

-- ALTER PROCEDURE | FUNCTION | PACKAGE [BODY] | VIEW | TYPE name COMPILE:
-- nothing to recompile here, but a name that names no such object (in the
-- owner given, else the current schema) is ORA-04043, as in Oracle.
CREATE FUNCTION oci_sys.require_object(owner text, name text, type text) RETURNS void
  LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM "SYS"."ALL_OBJECTS" o
                  WHERE o."OWNER" = coalesce(nullif(require_object.owner, ''), current_schema())
                    AND o."OBJECT_NAME" = require_object.name AND o."OBJECT_TYPE" = require_object.type) THEN
    PERFORM oci_sys.raise_ora(4043, format('object %s does not exist', name));
  END IF;
END $$;

-- Package variables (the translator's package_variable): one session setting
-- per variable, named by the caller, holding 'n' for NULL or 'v' and the
-- value's text. Settings last for the session and are the session's own.
-- oci_pv.keys lists the variables set in the session, so that the client
-- can set them again after a ROLLBACK, which takes back settings but not
-- Oracle's package state. pv_get answers NULL for a variable never set in
-- this session.
CREATE FUNCTION oci_sys.pv_get(key text) RETURNS text
  LANGUAGE sql AS $$ SELECT nullif(pg_catalog.current_setting(key, true), '') $$;
-- Stores the value and answers it.
CREATE FUNCTION oci_sys.pv_set(key text, value anyelement) RETURNS anyelement
  LANGUAGE plpgsql AS $$
DECLARE
  keys text := coalesce(pg_catalog.current_setting('oci_pv.keys', true), '');
BEGIN
  IF NOT key = ANY (pg_catalog.string_to_array(keys, ',')) OR keys = '' THEN
    PERFORM pg_catalog.set_config('oci_pv.keys', CASE WHEN keys = '' THEN key ELSE keys || ',' || key END,
                                  false);
  END IF;
  PERFORM pg_catalog.set_config(key, CASE WHEN value IS NULL THEN 'n' ELSE 'v' || CAST(value AS text) END,
                                false);
  RETURN value;
END $$;
