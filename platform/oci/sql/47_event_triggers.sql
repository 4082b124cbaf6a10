-- Database event triggers: CREATE TRIGGER t BEFORE | AFTER CREATE | ALTER |
-- DROP | RENAME | TRUNCATE ON SCHEMA | DATABASE. Each is a row here naming its owner's
-- function
-- "TRG$<name>"() (translated PL/SQL, definer rights). Only a superuser may
-- own a server event trigger: the two below, made with the template, are
-- the only ones; they run, for each object a statement made, changed or
-- dropped, the functions of the rows that event matches (ON SCHEMA: objects
-- of the trigger's owner), with the event's attributes as settings of the
-- transaction that ora_event_attribute reads. A user's trigger adds or
-- removes a row only through event_trigger_register / _unregister, which
-- check that the session owns the function.
-- The statement's Oracle text is a setting of the transaction too, made by
-- the client before an ALTER, DROP, RENAME or TRUNCATE and by dynamic SQL
-- before any DDL (oci_sys.event_statement): ora_sql_txt returns it, a
-- RENAME (which the server runs as ALTER ... RENAME) is told by it, the
-- old name of a renamed object and the columns an ALTER TABLE drops or
-- alters are read from it, and BEFORE triggers learn their object from it
-- (the server names no object before the command). Without that text a
-- BEFORE trigger does not fire, and an ALTER is not a RENAME.
-- Not here: the PL/SQL translation (plsql_trigger.cpp), USER_TRIGGERS
-- (64_dict_code.sql).

CREATE TABLE oci_sys.event_triggers (
  owner text NOT NULL,
  name text NOT NULL,
  events text[] NOT NULL,  -- CREATE, ALTER, DROP, RENAME, TRUNCATE
  on_database boolean NOT NULL,
  timing text NOT NULL DEFAULT 'AFTER',  -- BEFORE, AFTER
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
                                               p_on_database boolean, p_timing text DEFAULT 'AFTER')
  RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NOT oci_sys.event_trigger_owned(p_owner, p_name) THEN
    RAISE EXCEPTION 'ORA-01031: insufficient privileges';
  END IF;
  INSERT INTO oci_sys.event_triggers VALUES (p_owner, p_name, p_events, p_on_database, p_timing)
    ON CONFLICT (owner, name) DO UPDATE
      SET events = excluded.events, on_database = excluded.on_database, timing = excluded.timing;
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
CREATE FUNCTION oci_sys.event_triggers_fire(p_event text, p_type text, p_owner text, p_name text,
                                            p_timing text DEFAULT 'AFTER')
  RETURNS void LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE t record;
BEGIN
  -- A trigger whose function went with its schema is gone too.
  DELETE FROM oci_sys.event_triggers e
   WHERE pg_catalog.to_regprocedure(pg_catalog.format('%I.%I()', e.owner, 'TRG$' || e.name)) IS NULL;
  FOR t IN SELECT e.owner, e.name FROM oci_sys.event_triggers e
            WHERE p_event = ANY (e.events) AND (e.on_database OR e.owner = p_owner)
              AND e.timing = p_timing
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

-- Sets the Oracle text of the DDL statement about to run (and lets its
-- BEFORE triggers fire once). TRUNCATE, which the server's event triggers
-- do not hear of, fires its BEFORE triggers here and its AFTER triggers in
-- oci_sys.event_statement_done, which runs after the statement.
CREATE FUNCTION oci_sys.event_statement(oracle_text text) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  o record;
  rel regclass;
BEGIN
  PERFORM pg_catalog.set_config('oci_event.sql_txt', coalesce(oracle_text, ''), true);
  PERFORM pg_catalog.set_config('oci_event.before_fired', '', true);
  PERFORM pg_catalog.set_config('oci_event.truncate_pending', '', true);
  SELECT * INTO o FROM oci_sys.event_statement_object();
  -- The schema of the object the text names, as the caller's path finds a
  -- relation of that name; else the caller's schema.
  IF o.name IS NOT NULL AND o.owner IS NULL THEN
    rel := pg_catalog.to_regclass(pg_catalog.quote_ident(o.name));
  ELSIF o.name IS NOT NULL THEN
    rel := pg_catalog.to_regclass(pg_catalog.format('%I.%I', o.owner, o.name));
  END IF;
  PERFORM pg_catalog.set_config('oci_event.schema', coalesce(
    o.owner, (SELECT n.nspname FROM pg_catalog.pg_class c
                JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = rel),
    current_schema(), ''), true);
  IF o.event = 'TRUNCATE' AND rel IS NOT NULL THEN
    PERFORM oci_sys.event_triggers_truncate('BEFORE', rel);
    PERFORM pg_catalog.set_config('oci_event.truncate_pending', rel::oid::text, true);
  END IF;
END $$;

CREATE FUNCTION oci_sys.event_statement_done() RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  rel text := pg_catalog.current_setting('oci_event.truncate_pending', true);
BEGIN
  IF rel IS NOT NULL AND rel <> '' THEN
    PERFORM pg_catalog.set_config('oci_event.truncate_pending', '', true);
    PERFORM oci_sys.event_triggers_truncate('AFTER', rel::oid::regclass);
  END IF;
END $$;

CREATE FUNCTION oci_sys.event_sql_text() RETURNS text
  LANGUAGE sql STABLE AS $$
  SELECT nullif(pg_catalog.current_setting('oci_event.sql_txt', true), '')
$$;

-- ora_sql_txt: the statement's text in pieces of 64 characters (none
-- outside an event trigger's statement).
CREATE FUNCTION oci_sys.ora_sql_txt() RETURNS text[]
  LANGUAGE sql STABLE AS $$
  SELECT coalesce((SELECT pg_catalog.array_agg(pg_catalog.substr(t, i, 64) ORDER BY i)
                     FROM pg_catalog.generate_series(1, pg_catalog.length(t), 64) i), '{}')
    FROM (SELECT oci_sys.event_sql_text() AS t) s
$$;

-- A name token of oci_sys.statement_tokens as the dictionary writes it;
-- NULL for any other token.
CREATE FUNCTION oci_sys.event_token_name(tok text) RETURNS text
  LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN pg_catalog.left(tok, 1) IN ('W', 'Q') THEN pg_catalog.substr(tok, 2) END
$$;

-- What the statement's Oracle text names: its event (ALTER, DROP, RENAME,
-- TRUNCATE; NULL for any other statement), the object's Oracle kind (NULL
-- for RENAME, which does not say), owner (NULL: not written), name, and the
-- new name of RENAME a TO b and ALTER ... a RENAME TO b.
CREATE FUNCTION oci_sys.event_statement_object(OUT event text, OUT kind text, OUT owner text,
                                               OUT name text, OUT new_name text)
  LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  t text[] := oci_sys.statement_tokens(oci_sys.event_sql_text(), true);
  i integer := 3;
BEGIN
  IF t IS NULL OR cardinality(t) < 3 THEN RETURN; END IF;
  IF t[1] = 'WRENAME' THEN
    event := 'RENAME';
    name := oci_sys.event_token_name(t[2]);
    IF t[3] = 'WTO' THEN new_name := oci_sys.event_token_name(t[4]); END IF;
    RETURN;
  END IF;
  IF t[1] NOT IN ('WALTER', 'WDROP', 'WTRUNCATE') THEN RETURN; END IF;
  event := substr(t[1], 2);
  kind := substr(t[2], 2);
  IF (kind, t[3]) IN (('MATERIALIZED', 'WVIEW'), ('PACKAGE', 'WBODY'), ('TYPE', 'WBODY')) THEN
    kind := kind || ' ' || substr(t[3], 2);
    i := 4;
  END IF;
  IF t[i + 1] = 'P.' THEN
    owner := oci_sys.event_token_name(t[i]);
    i := i + 2;
  END IF;
  name := oci_sys.event_token_name(t[i]);
  IF t[1] = 'WALTER' AND t[i + 1] = 'WRENAME' AND t[i + 2] = 'WTO' THEN
    new_name := oci_sys.event_token_name(t[i + 3]);
  END IF;
END $$;

-- The columns the statement's ALTER TABLE text drops (which = 'DROP': DROP
-- COLUMN c, DROP (c, ...), SET UNUSED COLUMN c, SET UNUSED (c, ...)) or
-- alters (which = 'ALTER': MODIFY c ..., MODIFY (c ..., ...), RENAME
-- COLUMN c TO d).
CREATE FUNCTION oci_sys.event_alter_columns(which text) RETURNS text[]
  LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  t text[] := oci_sys.statement_tokens(oci_sys.event_sql_text(), true);
  cols text[] := '{}';
  n integer;
  i integer;
  k integer;
  depth integer;
  dropping boolean;
BEGIN
  IF t IS NULL OR t[1] IS DISTINCT FROM 'WALTER' OR t[2] IS DISTINCT FROM 'WTABLE' THEN
    RETURN cols;
  END IF;
  n := cardinality(t);
  i := CASE WHEN t[4] = 'P.' THEN 6 ELSE 4 END;  -- after the table's name
  WHILE i <= n LOOP
    dropping := NULL;
    IF t[i] = 'WDROP' THEN
      dropping := true;
      k := i + 1;
    ELSIF t[i] = 'WSET' AND t[i + 1] = 'WUNUSED' THEN
      dropping := true;
      k := i + 2;
    ELSIF t[i] = 'WMODIFY' THEN
      dropping := false;
      k := i + 1;
    ELSIF t[i] = 'WRENAME' AND t[i + 1] = 'WCOLUMN' THEN
      IF which = 'ALTER' THEN cols := cols || oci_sys.event_token_name(t[i + 2]); END IF;
      i := i + 3;
      CONTINUE;
    END IF;
    IF dropping IS NULL OR dropping <> (which = 'DROP') THEN
      i := i + 1;
      CONTINUE;
    END IF;
    IF t[k] = 'WCOLUMN' THEN
      cols := cols || oci_sys.event_token_name(t[k + 1]);
      k := k + 1;
    ELSIF t[k] = 'P(' THEN
      -- Names, or column definitions each starting with its name.
      depth := 1;
      cols := cols || oci_sys.event_token_name(t[k + 1]);
      WHILE k < n AND depth > 0 LOOP
        k := k + 1;
        IF t[k] = 'P(' THEN
          depth := depth + 1;
        ELSIF t[k] = 'P)' THEN
          depth := depth - 1;
        ELSIF t[k] = 'P,' AND depth = 1 THEN
          cols := cols || oci_sys.event_token_name(t[k + 1]);
        END IF;
      END LOOP;
    ELSIF NOT dropping AND t[k] NOT IN ('WCONSTRAINT', 'WPRIMARY', 'WUNIQUE', 'WPARTITION',
                                        'WSUBPARTITION', 'WDEFAULT', 'WLOB', 'WNESTED') THEN
      cols := cols || oci_sys.event_token_name(t[k]);  -- MODIFY c ...
    END IF;
    i := k + 1;
  END LOOP;
  RETURN array_remove(cols, NULL);
END $$;

-- ora_is_drop_column, ora_is_alter_column: whether the ALTER TABLE being
-- handled drops or alters the column (named as the dictionary writes it).
CREATE FUNCTION "SYS"."ORA_IS_DROP_COLUMN"(column_name text) RETURNS boolean
  LANGUAGE sql STABLE AS $$
  SELECT coalesce(oci_sys.ora_event_attribute('ORA_SYSEVENT') = 'ALTER'
                  AND column_name = ANY (oci_sys.event_alter_columns('DROP')), false)
$$;
CREATE FUNCTION "SYS"."ORA_IS_ALTER_COLUMN"(column_name text) RETURNS boolean
  LANGUAGE sql STABLE AS $$
  SELECT coalesce(oci_sys.ora_event_attribute('ORA_SYSEVENT') = 'ALTER'
                  AND column_name = ANY (oci_sys.event_alter_columns('ALTER')), false)
$$;
GRANT EXECUTE ON FUNCTION "SYS"."ORA_IS_DROP_COLUMN"(text), "SYS"."ORA_IS_ALTER_COLUMN"(text)
  TO PUBLIC;

-- BEFORE ALTER, DROP and RENAME: once per statement, for the object its
-- Oracle text names, before the server's command runs.
CREATE FUNCTION oci_sys.event_triggers_before() RETURNS event_trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  o record;
  k text;
  s text;
BEGIN
  -- A view's rebuild under a column type change is no statement of a user's,
  -- nor is the DDL the DDL guard runs for the object a statement made.
  IF pg_catalog.current_setting('oci_sys.view_rebuild', true) = 'on'
     OR pg_catalog.current_setting('oci_sys.in_guard', true) = 'on' THEN
    RETURN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM oci_sys.event_triggers WHERE timing = 'BEFORE') THEN RETURN; END IF;
  IF pg_catalog.current_setting('oci_event.before_fired', true) = '1' THEN RETURN; END IF;
  SELECT * INTO o FROM oci_sys.event_statement_object();
  -- The server runs RENAME as an ALTER.
  IF o.event IS NULL OR o.name IS NULL
     OR split_part(tg_tag, ' ', 1) <> replace(o.event, 'RENAME', 'ALTER') THEN
    RETURN;
  END IF;
  PERFORM pg_catalog.set_config('oci_event.before_fired', '1', true);
  s := nullif(pg_catalog.current_setting('oci_event.schema', true), '');
  k := o.kind;
  IF o.event = 'RENAME' THEN
    SELECT CASE WHEN c.relkind IN ('v', 'm') THEN 'VIEW' WHEN c.relkind = 'S' THEN 'SEQUENCE'
                ELSE 'TABLE' END INTO k
      FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
     WHERE n.nspname = s AND c.relname = o.name;
  END IF;
  PERFORM oci_sys.event_triggers_fire(o.event, k, s, o.name, 'BEFORE');
END $$;

-- BEFORE or AFTER TRUNCATE of table rel, when the session's role may
-- truncate it (anyone may call this: the check keeps a made-up call from
-- firing other owners' triggers).
CREATE FUNCTION oci_sys.event_triggers_truncate(p_timing text, rel regclass) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  t record;
  r text := pg_catalog.current_setting('role', true);
BEGIN
  IF NOT EXISTS (SELECT 1 FROM oci_sys.event_triggers
                  WHERE 'TRUNCATE' = ANY (events) AND timing = p_timing) THEN
    RETURN;
  END IF;
  IF r IS NULL OR r = 'none' THEN r := session_user; END IF;
  SELECT n.nspname AS owner, c.relname AS name INTO t
    FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
   WHERE c.oid = rel;
  IF t.name IS NULL OR NOT pg_catalog.has_table_privilege(r, rel, 'TRUNCATE') THEN RETURN; END IF;
  PERFORM oci_sys.event_triggers_fire('TRUNCATE', 'TABLE', t.owner, t.name, p_timing);
END $$;

CREATE FUNCTION oci_sys.event_triggers_on_drop() RETURNS event_trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE o record;
BEGIN
  -- A view's rebuild under a column type change is no statement of a user's,
  -- nor is the DDL the DDL guard runs for the object a statement made.
  IF pg_catalog.current_setting('oci_sys.view_rebuild', true) = 'on'
     OR pg_catalog.current_setting('oci_sys.in_guard', true) = 'on' THEN
    RETURN;
  END IF;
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
DECLARE
  c record;
  o record;
  ev text;
  nm text;
BEGIN
  -- A view's rebuild under a column type change is no statement of a user's,
  -- nor is the DDL the DDL guard runs for the object a statement made.
  IF pg_catalog.current_setting('oci_sys.view_rebuild', true) = 'on'
     OR pg_catalog.current_setting('oci_sys.in_guard', true) = 'on' THEN
    RETURN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM oci_sys.event_triggers
                  WHERE events && ARRAY['CREATE', 'ALTER', 'RENAME'] AND timing = 'AFTER') THEN
    RETURN;
  END IF;
  SELECT * INTO o FROM oci_sys.event_statement_object();
  FOR c IN SELECT DISTINCT ON (d.objid) split_part(d.command_tag, ' ', 1) AS event, d.schema_name,
                  coalesce((SELECT r.relname::text FROM pg_catalog.pg_class r WHERE r.oid = d.objid),
                           (SELECT t.typname::text FROM pg_catalog.pg_type t WHERE t.oid = d.objid)) AS name,
                  oci_sys.event_object_type(d.kind) AS kind
             FROM (SELECT x.*, replace(x.object_type, 'table column', 'table') AS kind
                     FROM pg_catalog.pg_event_trigger_ddl_commands() WITH ORDINALITY AS x) d
            WHERE NOT d.in_extension AND split_part(d.command_tag, ' ', 1) IN ('CREATE', 'ALTER')
              AND oci_sys.event_object_type(d.kind) IN ('TABLE', 'VIEW', 'INDEX', 'SEQUENCE', 'TYPE')
              AND d.schema_name NOT IN ('oci_sys', 'pg_catalog', 'pg_toast', 'information_schema')
            ORDER BY d.objid, d.ordinality LOOP
    ev := c.event;
    nm := c.name;
    -- A renamed object: RENAME a TO b is the server's ALTER; either names
    -- the object by its old name.
    IF ev = 'ALTER' AND o.new_name IS NOT NULL AND nm = o.new_name THEN
      nm := o.name;
      IF o.event = 'RENAME' THEN ev := 'RENAME'; END IF;
    END IF;
    IF nm IS NOT NULL THEN
      PERFORM oci_sys.event_triggers_fire(ev, c.kind, c.schema_name, nm);
    END IF;
  END LOOP;
END $$;

CREATE EVENT TRIGGER oci_event_triggers_on_drop ON sql_drop
  EXECUTE FUNCTION oci_sys.event_triggers_on_drop();
CREATE EVENT TRIGGER oci_event_triggers_on_ddl ON ddl_command_end
  EXECUTE FUNCTION oci_sys.event_triggers_on_ddl();
CREATE EVENT TRIGGER oci_event_triggers_before ON ddl_command_start
  EXECUTE FUNCTION oci_sys.event_triggers_before();
