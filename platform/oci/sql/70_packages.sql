-- Built-in packages in schema "SYS", one routine per member, named
-- "PACKAGE.MEMBER": DBMS_UTILITY, DBMS_LOCK, DBMS_SESSION, DBMS_STATS and
-- DBMS_PIPE (over orafce's pipes).
-- Forms: an Oracle procedure with OUT parameters is a server PROCEDURE with
-- OUT/INOUT parameters (CALL); an Oracle function with OUT parameters is a
-- PROCEDURE whose last INOUT parameter carries the function's result; other
-- functions are FUNCTIONs; package constants are immutable functions without
-- arguments. Numeric parameters are numeric, so integer and NUMBER
-- arguments both resolve.
-- Not here: the parameter values (00_base.sql).

-- DBMS_UTILITY.DB_VERSION(version OUT, compatibility OUT).
CREATE PROCEDURE "SYS"."DBMS_UTILITY.DB_VERSION"(OUT version oracle.varchar2,
                                                 OUT compatibility oracle.varchar2)
  LANGUAGE plpgsql AS $$
BEGIN
  version := oci_sys.version();
  compatibility := (SELECT p.value FROM oci_sys.parameters p WHERE p.name = 'compatible');
END $$;

-- DBMS_UTILITY.VALIDATE(owner, objname, namespace[, edition_name]) and
-- VALIDATE(object_id): recompiles an invalid object. An object that exists
-- here is valid (what it depends on cannot be dropped under it); one listed
-- INVALID is a unit that did not compile, which recompiling cannot change
-- (Oracle's outcome for it too). So there is nothing to do; an object that
-- does not exist is ignored, as Oracle does.
CREATE PROCEDURE "SYS"."DBMS_UTILITY.VALIDATE"("OWNER" text, "OBJNAME" text, "NAMESPACE" numeric DEFAULT 1,
                                               "EDITION_NAME" text DEFAULT NULL)
  LANGUAGE sql AS $$ SELECT $$;
CREATE PROCEDURE "SYS"."DBMS_UTILITY.VALIDATE"("OBJECT_ID" numeric)
  LANGUAGE sql AS $$ SELECT $$;

-- DBMS_UTILITY.GET_PARAMETER_VALUE(parnam, intval IN OUT, strval IN OUT)
-- RETURN BINARY_INTEGER: 0 with intval for integer and boolean (0/1)
-- parameters, 1 with strval (and its length in intval) for strings.
CREATE PROCEDURE "SYS"."DBMS_UTILITY.GET_PARAMETER_VALUE"(parnam text, INOUT intval numeric,
                                                          INOUT strval oracle.varchar2, INOUT result numeric)
  LANGUAGE plpgsql AS $$
DECLARE p record;
BEGIN
  SELECT q.kind, oci_sys.parameter_value(q.name, q.value) AS value INTO p
    FROM oci_sys.parameters q WHERE q.name = lower(btrim(parnam));
  IF NOT FOUND THEN
    RAISE EXCEPTION USING MESSAGE = 'ORA-20000: get_parameter_value: parameter not found';
  END IF;
  IF p.kind = 2 THEN
    strval := p.value;
    intval := length(p.value);
    result := 1;
  ELSE
    intval := CASE WHEN p.kind = 1 THEN (upper(p.value) = 'TRUE')::integer ELSE p.value::numeric END;
    result := 0;
  END IF;
END $$;

-- DBMS_UTILITY.CURRENT_INSTANCE: the instance number (one instance here).
CREATE FUNCTION "SYS"."DBMS_UTILITY.CURRENT_INSTANCE"() RETURNS integer LANGUAGE sql STABLE AS 'SELECT 1';

-- Constants of DBMS_LOB (the CALL duration), UTL_RAW (this machine's byte
-- order: 2, little-endian) and DBMS_CRYPTO (the MD5 hash type), as the
-- ST_Geometry installer's privilege test reads them.
CREATE FUNCTION "SYS"."DBMS_LOB.CALL"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 12';
CREATE FUNCTION "SYS"."UTL_RAW.MACHINE_ENDIAN"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 2';
CREATE FUNCTION "SYS"."DBMS_CRYPTO.HASH_MD5"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 2';

-- DBMS_LOCK: user locks as the server's advisory locks of this database.
-- Lock ids below 1073741824 are the caller's own; ALLOCATE_UNIQUE hands out
-- handles at or above it, the same for the same name in every session.
CREATE FUNCTION "SYS"."DBMS_LOCK.NL_MODE"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 1';
CREATE FUNCTION "SYS"."DBMS_LOCK.SS_MODE"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 2';
CREATE FUNCTION "SYS"."DBMS_LOCK.SX_MODE"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 3';
CREATE FUNCTION "SYS"."DBMS_LOCK.S_MODE"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 4';
CREATE FUNCTION "SYS"."DBMS_LOCK.SSX_MODE"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 5';
CREATE FUNCTION "SYS"."DBMS_LOCK.X_MODE"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 6';
CREATE FUNCTION "SYS"."DBMS_LOCK.MAXWAIT"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 32767';

CREATE PROCEDURE "SYS"."DBMS_LOCK.SLEEP"(seconds numeric)
  LANGUAGE sql AS $$ SELECT pg_sleep(greatest(seconds, 0)::double precision) $$;

CREATE PROCEDURE "SYS"."DBMS_LOCK.ALLOCATE_UNIQUE"(lockname text, OUT lockhandle oracle.varchar2,
                                                   expiration_secs numeric DEFAULT 864000)
  LANGUAGE plpgsql AS $$
BEGIN
  IF lockname IS NULL OR lockname LIKE 'ORA$%' THEN
    RAISE EXCEPTION USING MESSAGE = 'ORA-20000: ORU-10003: lock name cannot be null or begin with ORA$';
  END IF;
  lockhandle := (1073741824 + (hashtextextended(lockname, 0) & 4611686018427387903))::text;
END $$;

-- Mode this session holds lock key in: 'ExclusiveLock', 'ShareLock' or NULL.
CREATE FUNCTION oci_sys.user_lock_mode(key bigint) RETURNS text
  LANGUAGE sql STABLE AS $$
  SELECT l.mode FROM pg_catalog.pg_locks l
   WHERE l.locktype = 'advisory' AND l.pid = pg_backend_pid() AND l.granted
     AND l.database = (SELECT d.oid FROM pg_catalog.pg_database d WHERE d.datname = current_database())
     AND l.classid = (key >> 32)::oid AND l.objid = (key & 4294967295)::oid AND l.objsubid = 1
   LIMIT 1
$$;

CREATE FUNCTION oci_sys.user_lock_try(key bigint, shared boolean, xact boolean) RETURNS boolean
  LANGUAGE sql VOLATILE AS $$
  SELECT CASE WHEN xact AND shared THEN pg_try_advisory_xact_lock_shared(key)
              WHEN xact THEN pg_try_advisory_xact_lock(key)
              WHEN shared THEN pg_try_advisory_lock_shared(key)
              ELSE pg_try_advisory_lock(key) END
$$;

-- REQUEST by id: 0 granted, 1 timeout, 2 deadlock, 3 bad parameter, 4 held already.
CREATE FUNCTION "SYS"."DBMS_LOCK.REQUEST"(id numeric, lockmode numeric DEFAULT 6, timeout numeric DEFAULT 32767,
                                          release_on_commit boolean DEFAULT false) RETURNS integer
  LANGUAGE plpgsql AS $$
DECLARE
  key      bigint;
  shared   boolean := lockmode IN (2, 4);
  deadline timestamptz;
BEGIN
  IF id IS NULL OR id < 0 OR lockmode IS NULL OR lockmode NOT BETWEEN 1 AND 6 OR timeout < 0 THEN RETURN 3; END IF;
  key := id::bigint;
  IF oci_sys.user_lock_mode(key) IS NOT NULL THEN RETURN 4; END IF;
  IF lockmode = 1 THEN RETURN 0; END IF;
  IF timeout >= 32767 THEN
    BEGIN
      IF release_on_commit THEN
        IF shared THEN PERFORM pg_advisory_xact_lock_shared(key); ELSE PERFORM pg_advisory_xact_lock(key); END IF;
      ELSE
        IF shared THEN PERFORM pg_advisory_lock_shared(key); ELSE PERFORM pg_advisory_lock(key); END IF;
      END IF;
      RETURN 0;
    EXCEPTION WHEN deadlock_detected THEN
      RETURN 2;
    END;
  END IF;
  deadline := clock_timestamp() + make_interval(secs => timeout::double precision);
  LOOP
    IF oci_sys.user_lock_try(key, shared, coalesce(release_on_commit, false)) THEN RETURN 0; END IF;
    EXIT WHEN clock_timestamp() >= deadline;
    PERFORM pg_sleep(0.02);
  END LOOP;
  RETURN 1;
END $$;

-- REQUEST by handle from ALLOCATE_UNIQUE; 5 for a handle that is not one.
CREATE FUNCTION "SYS"."DBMS_LOCK.REQUEST"(lockhandle text, lockmode numeric DEFAULT 6, timeout numeric DEFAULT 32767,
                                          release_on_commit boolean DEFAULT false) RETURNS integer
  LANGUAGE plpgsql AS $$
BEGIN
  IF lockhandle !~ '^[0-9]{10,19}$' OR lockhandle::numeric < 1073741824 THEN RETURN 5; END IF;
  RETURN "SYS"."DBMS_LOCK.REQUEST"(lockhandle::numeric, lockmode, timeout, release_on_commit);
END $$;

-- RELEASE: 0 released, 3 bad parameter, 4 not held.
CREATE FUNCTION "SYS"."DBMS_LOCK.RELEASE"(id numeric) RETURNS integer
  LANGUAGE plpgsql AS $$
DECLARE
  key  bigint;
  mode text;
BEGIN
  IF id IS NULL OR id < 0 THEN RETURN 3; END IF;
  key := id::bigint;
  mode := oci_sys.user_lock_mode(key);
  IF mode IS NULL THEN RETURN 4; END IF;
  IF mode = 'ShareLock' THEN
    RETURN CASE WHEN pg_advisory_unlock_shared(key) THEN 0 ELSE 4 END;
  END IF;
  RETURN CASE WHEN pg_advisory_unlock(key) THEN 0 ELSE 4 END;
END $$;

CREATE FUNCTION "SYS"."DBMS_LOCK.RELEASE"(lockhandle text) RETURNS integer
  LANGUAGE plpgsql AS $$
BEGIN
  IF lockhandle !~ '^[0-9]{10,19}$' OR lockhandle::numeric < 1073741824 THEN RETURN 5; END IF;
  RETURN "SYS"."DBMS_LOCK.RELEASE"(lockhandle::numeric);
END $$;

-- DBMS_SESSION: the client identifier shows in V$SESSION and SYS_CONTEXT.
CREATE PROCEDURE "SYS"."DBMS_SESSION.SET_IDENTIFIER"(client_id text)
  LANGUAGE sql AS $$ SELECT set_config('oci.client_identifier', coalesce(left(client_id, 64), ''), false) $$;
CREATE PROCEDURE "SYS"."DBMS_SESSION.CLEAR_IDENTIFIER"()
  LANGUAGE sql AS $$ SELECT set_config('oci.client_identifier', '', false) $$;

-- DBMS_STATS: statistics through ANALYZE with the caller's rights. Names are
-- upper-cased unless given in double quotes, as Oracle does.
CREATE FUNCTION oci_sys.stats_name(name text) RETURNS text
  LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN name ~ '^".*"$' THEN replace(substr(name, 2, length(name) - 2), '""', '"') ELSE upper(name) END
$$;

CREATE PROCEDURE "SYS"."DBMS_STATS.GATHER_TABLE_STATS"(
    ownname text, tabname text, partname text DEFAULT NULL, estimate_percent numeric DEFAULT NULL,
    block_sample boolean DEFAULT false, method_opt text DEFAULT NULL, degree numeric DEFAULT NULL,
    granularity text DEFAULT NULL, cascade boolean DEFAULT NULL, stattab text DEFAULT NULL,
    statid text DEFAULT NULL, statown text DEFAULT NULL, no_invalidate boolean DEFAULT NULL,
    force boolean DEFAULT false)
  LANGUAGE plpgsql AS $$
DECLARE rel regclass;
BEGIN
  rel := to_regclass(format('%I.%I', oci_sys.stats_name(ownname), oci_sys.stats_name(tabname)));
  IF rel IS NULL THEN
    RAISE EXCEPTION USING MESSAGE = format('ORA-20000: Unable to analyze TABLE "%s"."%s", insufficient privileges or does not exist',
                                           oci_sys.stats_name(ownname), oci_sys.stats_name(tabname));
  END IF;
  EXECUTE format('ANALYZE %s', rel);
END $$;

CREATE PROCEDURE "SYS"."DBMS_STATS.GATHER_INDEX_STATS"(
    ownname text, indname text, partname text DEFAULT NULL, estimate_percent numeric DEFAULT NULL,
    stattab text DEFAULT NULL, statid text DEFAULT NULL, statown text DEFAULT NULL,
    degree numeric DEFAULT NULL, granularity text DEFAULT NULL, no_invalidate boolean DEFAULT NULL,
    force boolean DEFAULT false)
  LANGUAGE plpgsql AS $$
DECLARE tab regclass;
BEGIN
  -- By the index's Oracle name (63_dict_indexes.sql).
  SELECT x.indrelid::regclass INTO tab FROM pg_catalog.pg_index x
   WHERE x.indexrelid = oci_sys.find_index(
           (SELECT n.oid FROM pg_catalog.pg_namespace n WHERE n.nspname = oci_sys.stats_name(ownname)),
           oci_sys.stats_name(indname));
  IF tab IS NULL THEN
    RAISE EXCEPTION USING MESSAGE = format('ORA-20000: Unable to analyze INDEX "%s"."%s", insufficient privileges or does not exist',
                                           oci_sys.stats_name(ownname), oci_sys.stats_name(indname));
  END IF;
  EXECUTE format('ANALYZE %s', tab);
END $$;

-- DBMS_PIPE over orafce's pipes (which live in schema dbms_pipe). orafce's
-- pipes are the cluster's, Oracle's the instance's: every name is taken in
-- the current database ("<database>.<name>"), so that a database never
-- receives what another one sent under the same name.
CREATE FUNCTION "SYS"."DBMS_PIPE.MAXWAIT"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 86400000';
CREATE PROCEDURE "SYS"."DBMS_PIPE.RESET_BUFFER"()
  LANGUAGE sql AS $$ SELECT dbms_pipe.reset_buffer() $$;
CREATE PROCEDURE "SYS"."DBMS_PIPE.PACK_MESSAGE"(item text)
  LANGUAGE sql AS $$ SELECT dbms_pipe.pack_message(item) $$;
CREATE PROCEDURE "SYS"."DBMS_PIPE.PACK_MESSAGE"(item numeric)
  LANGUAGE sql AS $$ SELECT dbms_pipe.pack_message(item) $$;
CREATE PROCEDURE "SYS"."DBMS_PIPE.PACK_MESSAGE"(item timestamp)
  LANGUAGE sql AS $$ SELECT dbms_pipe.pack_message(item) $$;
CREATE PROCEDURE "SYS"."DBMS_PIPE.UNPACK_MESSAGE"(INOUT item oracle.varchar2)
  LANGUAGE plpgsql AS $$ BEGIN item := dbms_pipe.unpack_message_text(); END $$;
CREATE PROCEDURE "SYS"."DBMS_PIPE.UNPACK_MESSAGE"(INOUT item numeric)
  LANGUAGE plpgsql AS $$ BEGIN item := dbms_pipe.unpack_message_number(); END $$;
CREATE PROCEDURE "SYS"."DBMS_PIPE.UNPACK_MESSAGE"(INOUT item timestamp)
  LANGUAGE plpgsql AS $$ BEGIN item := dbms_pipe.unpack_message_timestamp(); END $$;
CREATE FUNCTION "SYS"."DBMS_PIPE.SEND_MESSAGE"(pipename text, timeout numeric DEFAULT 86400000,
                                               maxpipesize numeric DEFAULT 8192) RETURNS integer
  LANGUAGE sql AS $$ SELECT dbms_pipe.send_message(current_database() || '.' || pipename, least(timeout, 86400000)::integer, maxpipesize::integer) $$;
CREATE FUNCTION "SYS"."DBMS_PIPE.RECEIVE_MESSAGE"(pipename text, timeout numeric DEFAULT 86400000) RETURNS integer
  LANGUAGE sql AS $$ SELECT dbms_pipe.receive_message(current_database() || '.' || pipename, least(timeout, 86400000)::integer) $$;

-- ODCIConst: the answers of the methods of a type implementing an
-- extensibility interface (a user-defined aggregate's, an index type's).
CREATE FUNCTION "SYS"."ODCICONST.SUCCESS"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 0';
CREATE FUNCTION "SYS"."ODCICONST.ERROR"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 1';
CREATE FUNCTION "SYS"."ODCICONST.WARNING"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 2';
CREATE FUNCTION "SYS"."ODCICONST.ERRCONTINUE"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 3';
CREATE FUNCTION "SYS"."ODCICONST.FATAL"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 4';
GRANT EXECUTE ON FUNCTION "SYS"."ODCICONST.SUCCESS"(), "SYS"."ODCICONST.ERROR"(),
  "SYS"."ODCICONST.WARNING"(), "SYS"."ODCICONST.ERRCONTINUE"(), "SYS"."ODCICONST.FATAL"() TO PUBLIC;

-- UTL_RAW.CAST_TO_RAW and CAST_TO_VARCHAR2: text as its bytes (the
-- database character set, AL32UTF8) and back.
CREATE FUNCTION "SYS"."UTL_RAW.CAST_TO_RAW"(c text) RETURNS bytea
  LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT pg_catalog.convert_to(c, 'UTF8') $$;
CREATE FUNCTION "SYS"."UTL_RAW.CAST_TO_VARCHAR2"(r bytea) RETURNS oracle.varchar2
  LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT pg_catalog.convert_from(r, 'UTF8')::oracle.varchar2 $$;

-- DBMS_OUTPUT over orafce's buffer of the session: lines a block puts are
-- read back by GET_LINE (status 0, or 1 with no line when none is left)
-- and GET_LINES, once ENABLE has been called, as in Oracle.
CREATE PROCEDURE "SYS"."DBMS_OUTPUT.ENABLE"(buffer_size numeric DEFAULT 20000)
  LANGUAGE plpgsql AS $$
BEGIN
  IF buffer_size IS NULL THEN
    PERFORM dbms_output.enable();
  ELSE
    PERFORM dbms_output.enable(least(greatest(buffer_size, 2000), 1000000)::integer);
  END IF;
END $$;
CREATE PROCEDURE "SYS"."DBMS_OUTPUT.DISABLE"()
  LANGUAGE sql AS $$ SELECT dbms_output.disable() $$;
CREATE PROCEDURE "SYS"."DBMS_OUTPUT.PUT_LINE"(a text)
  LANGUAGE sql AS $$ SELECT dbms_output.put_line(a) $$;
CREATE PROCEDURE "SYS"."DBMS_OUTPUT.PUT"(a text)
  LANGUAGE sql AS $$ SELECT dbms_output.put(a) $$;
CREATE PROCEDURE "SYS"."DBMS_OUTPUT.NEW_LINE"()
  LANGUAGE sql AS $$ SELECT dbms_output.new_line() $$;
CREATE PROCEDURE "SYS"."DBMS_OUTPUT.GET_LINE"(OUT line oracle.varchar2, OUT status numeric)
  LANGUAGE plpgsql AS $$
DECLARE r record;
BEGIN
  SELECT * INTO r FROM dbms_output.get_line();
  line := r.line;
  status := r.status;
END $$;
