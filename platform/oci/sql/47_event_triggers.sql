-- Database event triggers: CREATE TRIGGER t AFTER CREATE | ALTER | DROP ON
-- SCHEMA | DATABASE. Each is a row here naming its owner's function
-- "TRG$<name>"() (translated PL/SQL, definer rights). Only a superuser may
-- own a server event trigger: the two below, made with the template, are
-- the only ones; they run, for each object a statement made, changed or
-- dropped, the functions of the rows that event matches (ON SCHEMA: objects
-- of the trigger's owner), with the event's attributes as settings of the
-- transaction that ora_event_attribute reads. A user's trigger adds or
-- removes a row only through event_trigger_register / _unregister, which
-- check that the session owns the function.
-- Not here: the PL/SQL translation (plsql_trigger.cpp), USER_TRIGGERS
-- (64_dict_code.sql).

CREATE TABLE oci_sys.event_triggers (
  owner text NOT NULL,
  name text NOT NULL,
  events text[] NOT NULL,  -- CREATE, ALTER, DROP
  on_database boolean NOT NULL,
  PRIMARY KEY (owner, name)
);
GRANT SELECT ON oci_sys.event_triggers TO PUBLIC;

-- ora_sysevent, ora_dict_obj_owner, ora_dict_obj_name, ora_dict_obj_type
-- (given upper-case): the event being handled; NULL outside a trigger.
CREATE FUNCTION oci_sys.ora_event_attribute(which text) RETURNS text
  LANGUAGE sql STABLE AS $$
  SELECT nullif(pg_catalog.current_setting('oci_event.' || pg_catalog.lower(which), true), '')
$$;

-- The session's role owns the trigger function (or may act as its owner).
CREATE FUNCTION oci_sys.event_trigger_owned(p_owner text, p_name text) RETURNS boolean
  LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT EXISTS (
    SELECT 1 FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace s ON s.oid = p.pronamespace
     WHERE s.nspname = p_owner AND p.proname = 'TRG$' || p_name AND p.pronargs = 0
       AND pg_catalog.pg_has_role(session_user, p.proowner, 'USAGE'))
$$;

CREATE FUNCTION oci_sys.event_trigger_register(p_owner text, p_name text, p_events text[],
                                               p_on_database boolean) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NOT oci_sys.event_trigger_owned(p_owner, p_name) THEN
    RAISE EXCEPTION 'ORA-01031: insufficient privileges';
  END IF;
  INSERT INTO oci_sys.event_triggers VALUES (p_owner, p_name, p_events, p_on_database)
    ON CONFLICT (owner, name) DO UPDATE SET events = excluded.events, on_database = excluded.on_database;
END $$;

-- Removes the row: true when there was one (the caller drops the function).
CREATE FUNCTION oci_sys.event_trigger_unregister(p_owner text, p_name text) RETURNS boolean
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NOT oci_sys.event_trigger_owned(p_owner, p_name) THEN RETURN false; END IF;
  DELETE FROM oci_sys.event_triggers WHERE owner = p_owner AND name = p_name;
  RETURN FOUND;
END $$;

-- Runs the triggers event p_event on object p_owner.p_name (of Oracle kind
-- p_type) matches; only the event triggers below call it (a trigger's
-- function is closed to PUBLIC).
CREATE FUNCTION oci_sys.event_triggers_fire(p_event text, p_type text, p_owner text, p_name text)
  RETURNS void LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE t record;
BEGIN
  -- A trigger whose function went with its schema is gone too.
  DELETE FROM oci_sys.event_triggers e
   WHERE pg_catalog.to_regprocedure(pg_catalog.format('%I.%I()', e.owner, 'TRG$' || e.name)) IS NULL;
  FOR t IN SELECT e.owner, e.name FROM oci_sys.event_triggers e
            WHERE p_event = ANY (e.events) AND (e.on_database OR e.owner = p_owner)
            ORDER BY e.owner, e.name LOOP
    PERFORM pg_catalog.set_config('oci_event.ora_sysevent', p_event, true);
    PERFORM pg_catalog.set_config('oci_event.ora_dict_obj_type', p_type, true);
    PERFORM pg_catalog.set_config('oci_event.ora_dict_obj_owner', p_owner, true);
    PERFORM pg_catalog.set_config('oci_event.ora_dict_obj_name', p_name, true);
    EXECUTE pg_catalog.format('SELECT %I.%I()', t.owner, 'TRG$' || t.name);
  END LOOP;
  PERFORM pg_catalog.set_config('oci_event.' || a, '', true)
     FROM unnest(ARRAY['ora_sysevent', 'ora_dict_obj_type', 'ora_dict_obj_owner', 'ora_dict_obj_name']) a;
END $$;

-- The Oracle kind of a server object kind; NULL for kinds no trigger hears of.
CREATE FUNCTION oci_sys.event_object_type(server_kind text) RETURNS text
  LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE server_kind WHEN 'table' THEN 'TABLE' WHEN 'view' THEN 'VIEW' WHEN 'index' THEN 'INDEX'
                          WHEN 'sequence' THEN 'SEQUENCE' WHEN 'type' THEN 'TYPE'
                          WHEN 'composite type' THEN 'TYPE' WHEN 'function' THEN 'FUNCTION'
                          WHEN 'procedure' THEN 'PROCEDURE' END
$$;

CREATE FUNCTION oci_sys.event_triggers_on_drop() RETURNS event_trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE o record;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM oci_sys.event_triggers WHERE 'DROP' = ANY (events)) THEN RETURN; END IF;
  FOR o IN SELECT d.schema_name, d.object_name, oci_sys.event_object_type(d.object_type) AS kind
             FROM pg_catalog.pg_event_trigger_dropped_objects() d
            WHERE d.original AND NOT d.is_temporary AND d.object_name IS NOT NULL
              AND oci_sys.event_object_type(d.object_type) IS NOT NULL
              AND d.schema_name NOT IN ('oci_sys', 'pg_catalog', 'pg_toast', 'information_schema') LOOP
    PERFORM oci_sys.event_triggers_fire('DROP', o.kind, o.schema_name, o.object_name);
  END LOOP;
END $$;

-- CREATE and ALTER: once per object a statement names (its first command
-- counts: the server's CREATE TABLE may alter the table it made).
CREATE FUNCTION oci_sys.event_triggers_on_ddl() RETURNS event_trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE c record;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM oci_sys.event_triggers
                  WHERE events && ARRAY['CREATE', 'ALTER']) THEN RETURN; END IF;
  FOR c IN SELECT DISTINCT ON (d.objid) split_part(d.command_tag, ' ', 1) AS event, d.schema_name,
                  coalesce((SELECT r.relname::text FROM pg_catalog.pg_class r WHERE r.oid = d.objid),
                           (SELECT t.typname::text FROM pg_catalog.pg_type t WHERE t.oid = d.objid)) AS name,
                  oci_sys.event_object_type(d.object_type) AS kind
             FROM pg_catalog.pg_event_trigger_ddl_commands() WITH ORDINALITY AS d
            WHERE NOT d.in_extension AND split_part(d.command_tag, ' ', 1) IN ('CREATE', 'ALTER')
              AND oci_sys.event_object_type(d.object_type) IN ('TABLE', 'VIEW', 'INDEX', 'SEQUENCE', 'TYPE')
              AND d.schema_name NOT IN ('oci_sys', 'pg_catalog', 'pg_toast', 'information_schema')
            ORDER BY d.objid, d.ordinality LOOP
    IF c.name IS NOT NULL THEN
      PERFORM oci_sys.event_triggers_fire(c.event, c.kind, c.schema_name, c.name);
    END IF;
  END LOOP;
END $$;

CREATE EVENT TRIGGER oci_event_triggers_on_drop ON sql_drop
  EXECUTE FUNCTION oci_sys.event_triggers_on_drop();
CREATE EVENT TRIGGER oci_event_triggers_on_ddl ON ddl_command_end
  EXECUTE FUNCTION oci_sys.event_triggers_on_ddl();
