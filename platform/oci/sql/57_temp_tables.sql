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
  grantees   text[] NOT NULL DEFAULT '{}',  -- users given a privilege on it (PUBLIC: all)
  PRIMARY KEY (owner, name)
);

-- Stored units (procedures, functions, packages, triggers) run in the
-- calling session, so a unit that names a global temporary table with its
-- owner, "OWNER"."NAME", must reach the caller's rows, whoever calls it.
-- The session tables have one name a unit can use in every session,
-- pg_temp."OWNER.NAME": another user's table of it has that name already;
-- the owner's session table is "NAME" (its own statements name it bare),
-- and a view "OWNER.NAME" over it stands for it there. The names are
-- settled in the unit's text when it is made (or when the table is made
-- after the unit), as a recompilation settles its references; a session
-- that meets one it has no table of makes it
-- (oci_sys.attach_unit_temporary_table) and runs the statement again.

-- "A"."B", as the translated statements write a qualified name.
CREATE FUNCTION oci_sys.quoted_pair(a text, b text) RETURNS text
  LANGUAGE sql IMMUTABLE AS $$
  SELECT '"' || pg_catalog.replace(a, '"', '""') || '"."' || pg_catalog.replace(b, '"', '""') || '"'
$$;

-- The unit's own routines (unit its name in schema owner), or with
-- any_naming every routine whose text names "OWNER"."NAME" of the global
-- temporary table owner.unit: each such name of a kept table in their text
-- becomes the session table's (settle_routine_texts, 50_session.sql). The
-- number of routines changed.
CREATE FUNCTION oci_sys.settle_temporary_names(owner text, unit text, any_naming boolean)
  RETURNS integer LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM oci_sys.temporary_tables) THEN RETURN 0; END IF;
  RETURN oci_sys.settle_routine_texts(owner, unit, NOT any_naming,
                                      CASE WHEN any_naming THEN oci_sys.quoted_pair(owner, unit) END,
                                      NULL, 'oci_sys.settle_temporary_text',
                                      CASE WHEN NOT any_naming THEN oci_sys.caller() END);
END $$;

-- One routine's text with each "OWNER"."NAME" of a kept table written as
-- its unit name pg_temp."OWNER.NAME"; for the tables of user `who` (NULL:
-- none) also the session table's own name pg_temp."NAME", which that
-- user's statements that met the table named with its owner wrote.
CREATE FUNCTION oci_sys.settle_temporary_text(routine oid, source text, who text) RETURNS text
  LANGUAGE plpgsql AS $$
DECLARE
  t record;
  settled text := source;
BEGIN
  FOR t IN SELECT k.owner, k.name, 'pg_temp.' || pg_catalog.quote_ident(k.owner || '.' || k.name) AS unit_name,
                  pg_catalog.replace(oci_sys.quoted_pair('pg_temp', k.name), '"pg_temp"', 'pg_temp') AS own
             FROM oci_sys.temporary_tables k LOOP
    settled := pg_catalog.replace(settled, oci_sys.quoted_pair(t.owner, t.name), t.unit_name);
    IF t.owner = who THEN
      settled := pg_catalog.replace(settled, t.own, t.unit_name);
    END IF;
  END LOOP;
  RETURN settled;
END $$;

-- The session's pg_temp."OWNER.NAME" a stored unit names (see above): the
-- session table of another user's table, or the owner's view over its own
-- table, made with the table when the session lacks it. False when owner
-- keeps no such table.
CREATE FUNCTION oci_sys.attach_unit_temporary_table(owner text, name text) RETURNS boolean
  LANGUAGE plpgsql AS $$
DECLARE
  unit_name text := owner || '.' || name;
  local     text := oci_sys.attach_temporary_table(owner, name, true);
BEGIN
  IF local IS NULL THEN RETURN false; END IF;
  -- The unit runs with its owner's rights. No other session can reach the
  -- session's tables, so all may use them here.
  EXECUTE pg_catalog.format('GRANT ALL ON pg_temp.%I TO PUBLIC', local);
  IF local <> unit_name AND pg_catalog.to_regclass(pg_catalog.format('pg_temp.%I', unit_name)) IS NULL THEN
    -- The platform's own object: the DDL guard and event triggers pass over it.
    PERFORM pg_catalog.set_config('oci_sys.in_guard', 'on', true);
    PERFORM pg_catalog.set_config('oci_sys.view_rebuild', 'on', true);
    EXECUTE pg_catalog.format('CREATE TEMPORARY VIEW %I AS SELECT * FROM pg_temp.%I', unit_name, local);
    EXECUTE pg_catalog.format('GRANT ALL ON pg_temp.%I TO PUBLIC', unit_name);
    PERFORM pg_catalog.set_config('oci_sys.in_guard', 'off', true);
    PERFORM pg_catalog.set_config('oci_sys.view_rebuild', 'off', true);
  END IF;
  RETURN true;
END $$;

-- Before DROP TABLE or ALTER TABLE: the owner's views standing for its
-- session tables in units go (a view keeps its table from a drop and its
-- columns from a change); the next unit that names one makes it again.
CREATE FUNCTION oci_sys.drop_unit_temporary_views() RETURNS event_trigger
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  v text;
  who text;
BEGIN
  IF pg_catalog.pg_my_temp_schema() = 0 THEN RETURN; END IF;
  who := oci_sys.ora_user();
  FOR v IN SELECT c.relname FROM pg_catalog.pg_class c
            WHERE c.relnamespace = pg_catalog.pg_my_temp_schema() AND c.relkind = 'v'
              AND pg_catalog.starts_with(c.relname, who || '.') LOOP
    PERFORM pg_catalog.set_config('oci_sys.in_guard', 'on', true);
    PERFORM pg_catalog.set_config('oci_sys.view_rebuild', 'on', true);
    EXECUTE pg_catalog.format('DROP VIEW IF EXISTS pg_temp.%I', v);
    PERFORM pg_catalog.set_config('oci_sys.in_guard', 'off', true);
    PERFORM pg_catalog.set_config('oci_sys.view_rebuild', 'off', true);
  END LOOP;
END $$;
CREATE EVENT TRIGGER oci_drop_unit_temporary_views ON ddl_command_start
  WHEN TAG IN ('DROP TABLE', 'ALTER TABLE')
  EXECUTE FUNCTION oci_sys.drop_unit_temporary_views();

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
  -- Stored units made before it that name it with its owner reach it now.
  PERFORM oci_sys.settle_temporary_names(schema_owner, rel_name, true);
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

-- The definition of schema owner's global temporary table `name` for a
-- session that names it qualified, its session table named `local`: for
-- the owner, SYS, a grantee of a privilege on it or a holder of SELECT ANY
-- TABLE; NULL for anyone else or no such table. With for_unit, for a
-- session whose stored unit names it (see above), when a unit does: the
-- unit's owner was granted the table or owns it, the session table holds
-- the session's own rows alone, and the table's name in the session's
-- statements still asks for a grant.
CREATE FUNCTION oci_sys.temporary_definition(owner text, name text, local text,
                                             for_unit boolean DEFAULT false) RETURNS text
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT pg_catalog.format('CREATE TEMPORARY TABLE %I', local) ||
         substr(t.definition, length(pg_catalog.format('CREATE TEMPORARY TABLE %I', t.name)) + 1)
    FROM oci_sys.temporary_tables t
   WHERE t.owner = temporary_definition.owner AND t.name = temporary_definition.name
     AND CASE WHEN for_unit
              THEN EXISTS (SELECT 1 FROM pg_catalog.pg_proc p
                            WHERE pg_catalog.strpos(p.prosrc, 'pg_temp.' ||
                                                    pg_catalog.quote_ident(t.owner || '.' || t.name)) > 0)
              ELSE oci_sys.caller() IN (t.owner, 'SYS') OR oci_sys.caller() = ANY (t.grantees)
                   OR 'PUBLIC' = ANY (t.grantees)
                   OR oci_sys.has_sys_priv(oci_sys.caller(), 'SELECT ANY TABLE') END
$$;

-- The session's table of schema owner's global temporary table `name`, for
-- a statement that names it "OWNER"."NAME": the bare name for one of the
-- user's own, OWNER.NAME for another user's (both may have one of a name);
-- made when the session lacks it. NULL when the caller has no such table.
-- for_unit: for a stored unit that names it (temporary_definition).
CREATE FUNCTION oci_sys.attach_temporary_table(owner text, name text, for_unit boolean DEFAULT false)
  RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  local text := CASE WHEN owner = oci_sys.ora_user() THEN name ELSE owner || '.' || name END;
  d     text := oci_sys.temporary_definition(owner, name, local, for_unit);
BEGIN
  IF d IS NULL THEN RETURN NULL; END IF;
  IF pg_catalog.to_regclass(pg_catalog.format('pg_temp.%I', local)) IS NULL THEN
    BEGIN
      EXECUTE d;
    EXCEPTION WHEN duplicate_table THEN
      NULL;
    END;
  END IF;
  RETURN local;
END $$;

-- GRANT (grant_it) or REVOKE of an object privilege on a global temporary
-- table: the grantee may use it (any privilege stands for all: the rows
-- are the session's own). False when owner.object is no such table.
CREATE FUNCTION oci_sys.grant_temporary_table(owner text, object text, grantee text, grant_it boolean)
  RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.caller();
BEGIN
  IF NOT EXISTS (SELECT 1 FROM oci_sys.temporary_tables t
                  WHERE t.owner = grant_temporary_table.owner AND t.name = object) THEN
    RETURN false;
  END IF;
  IF who IS NULL OR (who <> owner AND NOT oci_sys.has_sys_priv(who, 'GRANT ANY OBJECT PRIVILEGE')) THEN
    PERFORM oci_sys.deny();
  END IF;
  PERFORM oci_sys.require_grantee(grantee);
  IF grantee = who THEN
    PERFORM oci_sys.raise_ora(1749, 'you may not GRANT/REVOKE privileges to/from yourself');
  END IF;
  UPDATE oci_sys.temporary_tables t
     SET grantees = CASE WHEN grant_it THEN array_append(array_remove(t.grantees, grantee), grantee)
                         ELSE array_remove(t.grantees, grantee) END
   WHERE t.owner = grant_temporary_table.owner AND t.name = object;
  RETURN true;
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
