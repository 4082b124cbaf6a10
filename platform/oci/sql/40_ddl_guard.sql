-- The DDL guard: an event trigger that runs at the end of every DDL command
-- and, for objects created in an Oracle user's schema,
--  1. refuses with ORA-01031 unless the creating user holds CREATE <kind>
--     (own schema) or CREATE ANY <kind> (another user's schema);
--  2. makes the schema's user the owner, as Oracle owns objects by schema;
--  3. grants the object to the internal roles of SELECT/INSERT/UPDATE/DELETE
--     ANY TABLE and SELECT ANY SEQUENCE, so those privileges reach it, and
--     gives a routine the execute rights of its unit (30_grants.sql);
--  4. records creation and last DDL times for the dictionary.
-- It runs at command end, where the target schema is known; a refusal there
-- undoes the command like a refusal at its start would.
-- Roles of this database that the emulation does not know (not created by
-- oci_sys.create_user) are left alone. Not here: object grants (30_grants.sql).

-- The Oracle privilege that creating an object of this kind in one's own
-- schema needs (NULL: none, e.g. indexes and implicit sequences).
CREATE FUNCTION oci_sys.create_privilege(object_type text, objid oid) RETURNS text
  LANGUAGE sql STABLE AS $$
  SELECT CASE
    WHEN object_type IN ('table', 'foreign table') THEN 'CREATE TABLE'
    WHEN object_type = 'view' THEN 'CREATE VIEW'
    WHEN object_type = 'materialized view' THEN 'CREATE MATERIALIZED VIEW'
    WHEN object_type = 'sequence' THEN
      CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
                         WHERE d.classid = 'pg_class'::regclass AND d.objid = create_privilege.objid
                           AND d.deptype IN ('a', 'i'))
           THEN NULL ELSE 'CREATE SEQUENCE' END
    WHEN object_type IN ('function', 'procedure') THEN
      CASE WHEN (SELECT p.prorettype FROM pg_catalog.pg_proc p WHERE p.oid = create_privilege.objid)
                = 'pg_catalog.trigger'::regtype
           THEN 'CREATE TRIGGER' ELSE 'CREATE PROCEDURE' END
    WHEN object_type = 'trigger' THEN 'CREATE TRIGGER'
    WHEN object_type IN ('type', 'domain') THEN 'CREATE TYPE'
  END
$$;

-- ALTER ... OWNER TO the schema's user, for objects that have owners.
CREATE FUNCTION oci_sys.adopt_object(object_type text, identity text, objid oid, owner_role oid)
  RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  cur oid;
  kw  text := CASE object_type
    WHEN 'table' THEN 'TABLE' WHEN 'foreign table' THEN 'FOREIGN TABLE' WHEN 'view' THEN 'VIEW'
    WHEN 'materialized view' THEN 'MATERIALIZED VIEW' WHEN 'sequence' THEN 'SEQUENCE'
    WHEN 'function' THEN 'FUNCTION' WHEN 'procedure' THEN 'PROCEDURE'
    WHEN 'type' THEN 'TYPE' WHEN 'domain' THEN 'DOMAIN' END;
BEGIN
  IF kw IS NULL THEN RETURN; END IF;
  IF object_type IN ('function', 'procedure') THEN
    SELECT p.proowner INTO cur FROM pg_catalog.pg_proc p WHERE p.oid = objid;
  ELSIF object_type IN ('type', 'domain') THEN
    SELECT t.typowner INTO cur FROM pg_catalog.pg_type t WHERE t.oid = objid;
  ELSE
    SELECT c.relowner INTO cur FROM pg_catalog.pg_class c WHERE c.oid = objid;
  END IF;
  IF cur IS NOT NULL AND cur <> owner_role THEN
    EXECUTE format('ALTER %s %s OWNER TO %s', kw, identity, owner_role::regrole);
  END IF;
END $$;

-- Grants a new table, view or sequence to the internal ANY roles.
CREATE FUNCTION oci_sys.grant_to_any_roles(object_type text, objid oid) RETURNS void
  LANGUAGE plpgsql AS $$
BEGIN
  IF to_regrole(quote_ident(oci_sys.internal_role('SELECT ANY TABLE'))) IS NULL THEN
    RETURN;  -- database not set up (setup_database makes the roles)
  END IF;
  IF object_type IN ('table', 'foreign table', 'view', 'materialized view') THEN
    EXECUTE format('GRANT SELECT ON TABLE %s TO %I', objid::regclass, oci_sys.internal_role('SELECT ANY TABLE'));
    EXECUTE format('GRANT INSERT ON TABLE %s TO %I', objid::regclass, oci_sys.internal_role('INSERT ANY TABLE'));
    EXECUTE format('GRANT UPDATE ON TABLE %s TO %I', objid::regclass, oci_sys.internal_role('UPDATE ANY TABLE'));
    EXECUTE format('GRANT DELETE ON TABLE %s TO %I', objid::regclass, oci_sys.internal_role('DELETE ANY TABLE'));
  ELSIF object_type = 'sequence' THEN
    EXECUTE format('GRANT SELECT, USAGE ON SEQUENCE %s TO %I', objid::regclass,
                   oci_sys.internal_role('SELECT ANY SEQUENCE'));
  END IF;
END $$;

CREATE FUNCTION oci_sys.note_ddl_time(classid oid, objid oid, created boolean) RETURNS void
  LANGUAGE sql AS $$
  INSERT INTO oci_sys.object_times AS t (classid, objid, created, last_ddl)
  VALUES (classid, objid, localtimestamp(0), localtimestamp(0))
  ON CONFLICT ON CONSTRAINT object_times_pkey DO UPDATE
    SET last_ddl = excluded.last_ddl,
        created = CASE WHEN note_ddl_time.created THEN excluded.created ELSE t.created END
$$;

-- Constraints created without a name get a system name as Oracle gives them,
-- SYS_C and seven or more digits (the constraint's own id), in place of the
-- server's "<table>_pkey", "<table>_<column>_key" ... (a primary or unique
-- key's index takes the same name). Names given in the DDL are kept.
CREATE FUNCTION oci_sys.name_constraints(relid oid) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  c record;
BEGIN
  FOR c IN SELECT con.oid, con.conname FROM pg_catalog.pg_constraint con
            WHERE con.conrelid = relid AND con.contype IN ('p', 'u', 'f', 'c', 'x')
              AND con.conname ~ '_(pkey|key|fkey|check|excl)[0-9]*$' LOOP
    EXECUTE format('ALTER TABLE %s RENAME CONSTRAINT %I TO %I', relid::regclass, c.conname,
                   'SYS_C' || lpad(c.oid::text, 7, '0'));
  END LOOP;
END $$;

CREATE FUNCTION oci_sys.ddl_guard() RETURNS event_trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  cmd     record;
  who     text;
  sch     record;
  need    text;
  creates boolean;
  checks  boolean;
  asked   text;     -- the privilege last asked of has_sys_priv, and its answer:
  held    boolean;  -- one statement makes many objects of few kinds
BEGIN
  IF current_setting('oci_sys.in_guard', true) = 'on' THEN RETURN; END IF;
  who := oci_sys.caller();
  checks := who IS DISTINCT FROM 'SYS' AND oci_sys.principal_kind(who) IS NOT NULL;
  FOR cmd IN SELECT * FROM pg_catalog.pg_event_trigger_ddl_commands() LOOP
    SELECT s.owner, s.owner_role INTO sch FROM oci_sys.user_schemas s WHERE s.owner = cmd.schema_name;
    CONTINUE WHEN sch.owner IS NULL OR cmd.objid IS NULL;
    creates := cmd.command_tag LIKE 'CREATE %' OR cmd.command_tag = 'SELECT INTO';
    IF creates AND checks THEN
      need := oci_sys.create_privilege(cmd.object_type, cmd.objid);
      IF need IS NOT NULL AND who <> sch.owner THEN need := replace(need, 'CREATE ', 'CREATE ANY '); END IF;
      IF need IS NOT NULL AND need IS DISTINCT FROM asked THEN
        asked := need;
        held := oci_sys.has_sys_priv(who, need);
      END IF;
      IF need IS NOT NULL AND NOT held THEN
        PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
      END IF;
    END IF;
    PERFORM set_config('oci_sys.in_guard', 'on', true);
    IF creates THEN
      PERFORM oci_sys.adopt_object(cmd.object_type, cmd.object_identity, cmd.objid, sch.owner_role);
      PERFORM oci_sys.grant_to_any_roles(cmd.object_type, cmd.objid);
      IF cmd.object_type IN ('function', 'procedure') THEN
        PERFORM oci_sys.routine_created(cmd.objid);
      END IF;
      IF cmd.object_type IN ('view', 'materialized view') THEN
        -- A replaced view's recorded Oracle text is stale until set again.
        DELETE FROM oci_sys.view_texts WHERE relid = cmd.objid;
        -- A view made in place of a set-aside one replaces it.
        DELETE FROM oci_sys.invalid_views i
         WHERE i.owner = sch.owner
           AND i.name = (SELECT c.relname FROM pg_catalog.pg_class c WHERE c.oid = cmd.objid);
      END IF;
    END IF;
    IF cmd.object_type = 'table' THEN
      PERFORM oci_sys.name_constraints(cmd.objid);
      PERFORM oci_sys.refuse_duplicate_keys(cmd.objid);
    END IF;
    PERFORM oci_sys.note_ddl_time(cmd.classid, cmd.objid, creates);
    PERFORM set_config('oci_sys.in_guard', 'off', true);
  END LOOP;
END $$;

CREATE EVENT TRIGGER oci_ddl_guard ON ddl_command_end EXECUTE FUNCTION oci_sys.ddl_guard();
