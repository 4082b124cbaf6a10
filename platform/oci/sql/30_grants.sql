-- GRANT and REVOKE of system privileges, roles and object privileges.
-- System privileges are rows of oci_sys.sys_privs (the ANY privileges also
-- make the grantee a member of the internal role that carries them); roles
-- are server role memberships; object privileges are real server GRANTs on
-- the objects, so the server enforces them.
-- A grant made by someone other than the owner is recorded with the owner as
-- grantor (the server records the owner when a superuser grants).
-- Not here: who may log on (sync_login, 20_users.sql), the CREATE checks
-- (40_ddl_guard.sql).

CREATE FUNCTION oci_sys.require_grantee(grantee text) RETURNS void
  LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF grantee IS NULL OR (grantee <> 'PUBLIC' AND oci_sys.principal_kind(grantee) IS NULL) THEN
    PERFORM oci_sys.raise_ora(1917, format('user or role ''%s'' does not exist', grantee));
  END IF;
END $$;

CREATE FUNCTION oci_sys.grantee_sql(grantee text) RETURNS text
  LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN grantee = 'PUBLIC' THEN 'PUBLIC' ELSE quote_ident(oci_sys.role_of(grantee)) END
$$;

CREATE FUNCTION oci_sys.deny() RETURNS void
  LANGUAGE sql AS $$ SELECT oci_sys.raise_ora(1031, 'insufficient privileges') $$;

-- GRANT SYSDBA: membership in SYS's role, which the client assumes for a
-- session logged on AS SYSDBA. Only SYS may grant it. SYSOPER is accepted
-- and has no effect.
CREATE FUNCTION oci_sys.set_sysdba(priv text, grantee text, grant_it boolean) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE member boolean;
BEGIN
  IF oci_sys.caller() IS DISTINCT FROM 'SYS' THEN PERFORM oci_sys.deny(); END IF;
  IF oci_sys.principal_kind(grantee) IS DISTINCT FROM 'USER' THEN
    PERFORM oci_sys.raise_ora(1917, format('user or role ''%s'' does not exist', grantee));
  END IF;
  IF priv = 'SYSOPER' OR grantee = 'SYS' THEN RETURN; END IF;
  member := EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members m
                     WHERE m.roleid = to_regrole(quote_ident(oci_sys.role_of('SYS')))
                       AND m.member = to_regrole(quote_ident(oci_sys.role_of(grantee))));
  IF grant_it AND NOT member THEN
    EXECUTE format('GRANT %I TO %I', oci_sys.role_of('SYS'), oci_sys.role_of(grantee));
  ELSIF NOT grant_it THEN
    IF NOT member THEN
      PERFORM oci_sys.raise_ora(1952, format('system privileges not granted to ''%s''', grantee));
    END IF;
    EXECUTE format('REVOKE %I FROM %I', oci_sys.role_of('SYS'), oci_sys.role_of(grantee));
  END IF;
END $$;

-- The system privileges a GRANT/REVOKE text names ('ALL PRIVILEGES': all).
CREATE FUNCTION oci_sys.sys_priv_list(p text) RETURNS text[]
  LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN p = 'ALL PRIVILEGES' THEN (SELECT array_agg(privilege) FROM oci_sys.system_privilege_map)
              WHEN EXISTS (SELECT 1 FROM oci_sys.system_privilege_map m WHERE m.privilege = p) THEN ARRAY[p]
         END
$$;

-- GRANT priv TO grantee [WITH ADMIN OPTION]. A role name given here is
-- granted as a role (the translator cannot tell the two apart).
CREATE FUNCTION oci_sys.grant_sys_priv(priv text, grantee text, admin_option boolean) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who   text := oci_sys.caller();
  p     text := oci_sys.norm_priv(priv);
  privs text[];
  x     text;
BEGIN
  IF who IS NULL THEN PERFORM oci_sys.deny(); END IF;
  IF p IN ('SYSDBA', 'SYSOPER') THEN
    PERFORM oci_sys.set_sysdba(p, grantee, true);
    RETURN;
  END IF;
  privs := oci_sys.sys_priv_list(p);
  IF privs IS NULL THEN
    IF oci_sys.principal_kind(p) = 'ROLE' THEN
      PERFORM oci_sys.grant_role(p, grantee, admin_option);
      RETURN;
    END IF;
    PERFORM oci_sys.raise_ora(990, 'missing or invalid privilege');
  END IF;
  PERFORM oci_sys.require_grantee(grantee);
  FOREACH x IN ARRAY privs LOOP
    IF NOT oci_sys.can_admin_sys_priv(who, x) THEN PERFORM oci_sys.deny(); END IF;
  END LOOP;
  INSERT INTO oci_sys.sys_privs AS s (grantee, privilege, admin_option)
    SELECT grant_sys_priv.grantee, unnest(privs), coalesce(grant_sys_priv.admin_option, false)
    ON CONFLICT ON CONSTRAINT sys_privs_pkey DO UPDATE SET admin_option = s.admin_option OR excluded.admin_option;
  PERFORM oci_sys.sync_any_roles(grantee);
  PERFORM oci_sys.sync_login();
END $$;

-- REVOKE priv FROM grantee.
CREATE FUNCTION oci_sys.revoke_sys_priv(priv text, grantee text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who   text := oci_sys.caller();
  p     text := oci_sys.norm_priv(priv);
  privs text[];
  x     text;
BEGIN
  IF who IS NULL THEN PERFORM oci_sys.deny(); END IF;
  IF p IN ('SYSDBA', 'SYSOPER') THEN
    PERFORM oci_sys.set_sysdba(p, grantee, false);
    RETURN;
  END IF;
  privs := oci_sys.sys_priv_list(p);
  IF privs IS NULL THEN
    IF oci_sys.principal_kind(p) = 'ROLE' THEN
      PERFORM oci_sys.revoke_role(p, grantee);
      RETURN;
    END IF;
    PERFORM oci_sys.raise_ora(990, 'missing or invalid privilege');
  END IF;
  PERFORM oci_sys.require_grantee(grantee);
  IF p = 'ALL PRIVILEGES' THEN
    privs := ARRAY(SELECT s.privilege FROM oci_sys.sys_privs s WHERE s.grantee = revoke_sys_priv.grantee);
  END IF;
  IF cardinality(privs) = 0 OR EXISTS (
       SELECT 1 FROM unnest(privs) q
        WHERE NOT EXISTS (SELECT 1 FROM oci_sys.sys_privs s
                           WHERE s.grantee = revoke_sys_priv.grantee AND s.privilege = q)) THEN
    PERFORM oci_sys.raise_ora(1952, format('system privileges not granted to ''%s''', grantee));
  END IF;
  FOREACH x IN ARRAY privs LOOP
    IF NOT oci_sys.can_admin_sys_priv(who, x) THEN PERFORM oci_sys.deny(); END IF;
  END LOOP;
  DELETE FROM oci_sys.sys_privs s WHERE s.grantee = revoke_sys_priv.grantee AND s.privilege = ANY (privs);
  PERFORM oci_sys.sync_any_roles(grantee);
  PERFORM oci_sys.sync_login();
END $$;

-- Checks a role grant or revoke: the role exists, the grantee exists, and
-- the caller has GRANT ANY ROLE or the role WITH ADMIN OPTION.
CREATE FUNCTION oci_sys.check_role_grant(role text, grantee text) RETURNS void
  LANGUAGE plpgsql STABLE AS $$
DECLARE who text := oci_sys.caller();
BEGIN
  IF oci_sys.principal_kind(role) IS DISTINCT FROM 'ROLE' THEN
    PERFORM oci_sys.raise_ora(1919, format('role ''%s'' does not exist', role));
  END IF;
  IF grantee = 'PUBLIC' THEN
    PERFORM oci_sys.raise_ora(3001, 'unimplemented feature');
  END IF;
  PERFORM oci_sys.require_grantee(grantee);
  IF who IS NULL OR NOT (oci_sys.has_sys_priv(who, 'GRANT ANY ROLE')
                         OR oci_sys.can_admin_role(who, role)) THEN
    PERFORM oci_sys.deny();
  END IF;
END $$;

-- GRANT role TO grantee [WITH ADMIN OPTION].
CREATE FUNCTION oci_sys.grant_role(role text, grantee text, admin_option boolean) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF role IN ('SYSDBA', 'SYSOPER') OR oci_sys.sys_priv_list(oci_sys.norm_priv(role)) IS NOT NULL THEN
    PERFORM oci_sys.grant_sys_priv(role, grantee, admin_option);
    RETURN;
  END IF;
  PERFORM oci_sys.check_role_grant(role, grantee);
  IF role = grantee OR pg_catalog.pg_has_role(oci_sys.role_of(role), oci_sys.role_of(grantee), 'MEMBER') THEN
    PERFORM oci_sys.raise_ora(1934, 'circular role grant detected');
  END IF;
  EXECUTE format('GRANT %I TO %I%s', oci_sys.role_of(role), oci_sys.role_of(grantee),
                 CASE WHEN admin_option THEN ' WITH ADMIN OPTION' ELSE '' END);
  PERFORM oci_sys.sync_login();
END $$;

-- REVOKE role FROM grantee.
CREATE FUNCTION oci_sys.revoke_role(role text, grantee text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF role IN ('SYSDBA', 'SYSOPER') OR oci_sys.sys_priv_list(oci_sys.norm_priv(role)) IS NOT NULL THEN
    PERFORM oci_sys.revoke_sys_priv(role, grantee);
    RETURN;
  END IF;
  PERFORM oci_sys.check_role_grant(role, grantee);
  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members m
                  WHERE m.roleid = to_regrole(quote_ident(oci_sys.role_of(role)))
                    AND m.member = to_regrole(quote_ident(oci_sys.role_of(grantee)))) THEN
    PERFORM oci_sys.raise_ora(1951, format('ROLE ''%s'' not granted to ''%s''', role, grantee));
  END IF;
  EXECUTE format('REVOKE %I FROM %I', oci_sys.role_of(role), oci_sys.role_of(grantee));
  PERFORM oci_sys.sync_login();
END $$;

-- The object owner.object names in a GRANT: kind TABLE, VIEW, SEQUENCE,
-- PROCEDURE (a procedure, function or package: every routine named object
-- or "object.member") or TYPE. Only objects of Oracle users' schemas and
-- the dictionary views of SYS (V_$NAME standing for V$NAME) qualify;
-- anything else is ORA-00942, as Oracle answers for an unknown object.
CREATE FUNCTION oci_sys.resolve_object(owner text, object text, OUT kind text, OUT relid oid, OUT nsp oid)
  LANGUAGE plpgsql STABLE AS $$
DECLARE
  obj text := object;
BEGIN
  IF owner = 'SYS' THEN
    obj := regexp_replace(object, '^(G?V)_\$', '\1$');
    SELECT 'VIEW', c.oid, c.relnamespace INTO kind, relid, nsp FROM pg_catalog.pg_class c
     WHERE c.relnamespace = '"SYS"'::regnamespace AND c.relname = obj AND c.relkind = 'v';
  ELSE
    SELECT s.nspoid INTO nsp FROM oci_sys.user_schemas s WHERE s.owner = resolve_object.owner;
    SELECT CASE c.relkind WHEN 'v' THEN 'VIEW' WHEN 'S' THEN 'SEQUENCE' ELSE 'TABLE' END, c.oid
      INTO kind, relid FROM pg_catalog.pg_class c
     WHERE c.relnamespace = nsp AND c.relname = obj AND c.relkind IN ('r', 'p', 'v', 'm', 'f', 'S');
    IF kind IS NULL AND EXISTS (SELECT 1 FROM pg_catalog.pg_proc p WHERE p.pronamespace = nsp
                                   AND (p.proname = obj OR starts_with(p.proname, obj || '.'))) THEN
      kind := 'PROCEDURE';
    ELSIF kind IS NULL AND EXISTS (SELECT 1 FROM pg_catalog.pg_type t
                                    WHERE t.typnamespace = nsp AND t.typname = obj) THEN
      kind := 'TYPE';
    END IF;
  END IF;
  IF kind IS NULL THEN
    PERFORM oci_sys.raise_ora(942, 'table or view does not exist');
  END IF;
END $$;

-- Server privileges that carry Oracle object privilege p on an object of
-- kind; '' when Oracle knows the privilege but the server has nothing to
-- enforce (ALTER, INDEX, DEBUG ...: accepted, not enforced).
CREATE FUNCTION oci_sys.obj_priv_map(kind text, p text) RETURNS text
  LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF p = 'ALL PRIVILEGES' THEN p := 'ALL'; END IF;
  IF kind IN ('TABLE', 'VIEW') THEN
    IF p IN ('SELECT', 'INSERT', 'UPDATE', 'DELETE', 'REFERENCES') THEN RETURN p; END IF;
    IF p = 'ALL' THEN RETURN 'SELECT, INSERT, UPDATE, DELETE, REFERENCES'; END IF;
    IF p IN ('ALTER', 'INDEX', 'DEBUG', 'FLASHBACK', 'ON COMMIT REFRESH', 'QUERY REWRITE', 'MERGE VIEW', 'UNDER') THEN
      RETURN '';
    END IF;
    IF p = 'EXECUTE' THEN PERFORM oci_sys.raise_ora(2224, 'EXECUTE privilege not allowed for tables'); END IF;
  ELSIF kind = 'SEQUENCE' THEN
    IF p IN ('SELECT', 'ALL') THEN RETURN 'SELECT, USAGE'; END IF;
    IF p = 'ALTER' THEN RETURN ''; END IF;
    PERFORM oci_sys.raise_ora(2205, 'only SELECT and ALTER privileges are valid for sequences');
  ELSIF kind = 'PROCEDURE' THEN
    IF p IN ('EXECUTE', 'ALL') THEN RETURN 'EXECUTE'; END IF;
    IF p = 'DEBUG' THEN RETURN ''; END IF;
    PERFORM oci_sys.raise_ora(2225, 'only EXECUTE and DEBUG privileges are valid for procedures');
  ELSIF kind = 'TYPE' THEN
    -- Types are usable by every user of this server.
    IF p IN ('EXECUTE', 'DEBUG', 'UNDER', 'ALL') THEN RETURN ''; END IF;
  END IF;
  PERFORM oci_sys.raise_ora(990, 'missing or invalid privilege');
  RETURN NULL;
END $$;

-- Does role r hold every privilege of the list on the object WITH GRANT OPTION?
CREATE FUNCTION oci_sys.holds_grantable(r text, kind text, relid oid, nsp oid, object text, privs text)
  RETURNS boolean LANGUAGE sql STABLE AS $$
  SELECT bool_and(CASE
      WHEN kind = 'PROCEDURE' THEN NOT EXISTS (
        SELECT 1 FROM pg_catalog.pg_proc p
         WHERE p.pronamespace = nsp AND (p.proname = object OR starts_with(p.proname, object || '.'))
           AND NOT pg_catalog.has_function_privilege(r, p.oid, 'EXECUTE WITH GRANT OPTION'))
      WHEN kind = 'SEQUENCE' THEN pg_catalog.has_sequence_privilege(r, relid, q || ' WITH GRANT OPTION')
      ELSE pg_catalog.has_table_privilege(r, relid, q || ' WITH GRANT OPTION') END)
    FROM unnest(string_to_array(privs, ', ')) q
$$;

-- May the caller grant or revoke privs on owner.object? The owner, SYS,
-- GRANT ANY OBJECT PRIVILEGE, or every privilege held WITH GRANT OPTION.
CREATE FUNCTION oci_sys.check_obj_grant(owner text, kind text, relid oid, nsp oid, object text, privs text)
  RETURNS void LANGUAGE plpgsql STABLE AS $$
DECLARE who text := oci_sys.caller();
BEGIN
  IF who IS NULL THEN PERFORM oci_sys.deny(); END IF;
  IF who = owner OR oci_sys.has_sys_priv(who, 'GRANT ANY OBJECT PRIVILEGE') THEN RETURN; END IF;
  IF privs = '' OR owner = 'SYS'
     OR NOT coalesce(oci_sys.holds_grantable(oci_sys.role_of(who), kind, relid, nsp, object, privs), false) THEN
    PERFORM oci_sys.deny();
  END IF;
END $$;

-- Runs GRANT or REVOKE (verb) of privs on the object for the grantee.
CREATE FUNCTION oci_sys.apply_obj_priv(verb text, kind text, relid oid, nsp oid, object text,
                                       privs text, grantee text, suffix text)
  RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  rec  record;
  prep text := CASE WHEN verb = 'GRANT' THEN ' TO ' ELSE ' FROM ' END;
BEGIN
  IF kind = 'PROCEDURE' THEN
    FOR rec IN SELECT p.oid FROM pg_catalog.pg_proc p
                WHERE p.pronamespace = nsp AND (p.proname = object OR starts_with(p.proname, object || '.')) LOOP
      EXECUTE format('%s EXECUTE ON ROUTINE %s%s%s%s', verb, rec.oid::regprocedure, prep,
                     oci_sys.grantee_sql(grantee), suffix);
    END LOOP;
  ELSE
    EXECUTE format('%s %s ON %s %s%s%s%s', verb, privs,
                   CASE WHEN kind = 'SEQUENCE' THEN 'SEQUENCE' ELSE 'TABLE' END,
                   relid::regclass, prep, oci_sys.grantee_sql(grantee), suffix);
  END IF;
END $$;

-- GRANT priv ON owner.object TO grantee [WITH GRANT OPTION].
CREATE FUNCTION oci_sys.grant_obj_priv(priv text, owner text, object text, grantee text, grant_option boolean)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  o     record;
  privs text;
BEGIN
  -- A public synonym's name stands for its object (99_schema_objects.sql).
  SELECT t.owner, t.object INTO owner, object FROM oci_sys.synonym_target(owner, object) t;
  IF oci_sys.indextype_privilege(owner, object, priv) THEN RETURN; END IF;
  -- A global temporary table keeps its grantees (57_temp_tables.sql).
  IF oci_sys.grant_temporary_table(owner, object, grantee, true) THEN RETURN; END IF;
  o := oci_sys.resolve_object(owner, object);
  privs := oci_sys.obj_priv_map(o.kind, oci_sys.norm_priv(priv));
  PERFORM oci_sys.require_grantee(grantee);
  IF grantee = oci_sys.caller() THEN
    PERFORM oci_sys.raise_ora(1749, 'you may not GRANT/REVOKE privileges to/from yourself');
  END IF;
  PERFORM oci_sys.check_obj_grant(owner, o.kind, o.relid, o.nsp, object, privs);
  IF privs <> '' AND grantee <> owner THEN
    PERFORM oci_sys.apply_obj_priv('GRANT', o.kind, o.relid, o.nsp, object, privs, grantee,
                                   CASE WHEN grant_option AND grantee <> 'PUBLIC' THEN ' WITH GRANT OPTION' ELSE '' END);
  END IF;
END $$;

-- GRANT priv (col, ...) ON owner.table TO grantee [WITH GRANT OPTION]: a
-- column privilege (INSERT, UPDATE or REFERENCES), on those columns only.
CREATE FUNCTION oci_sys.grant_col_priv(priv text, owner text, object text, cols text[], grantee text,
                                       grant_option boolean)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  o    record;
  p    text := oci_sys.norm_priv(priv);
  c    text;
BEGIN
  o := oci_sys.resolve_object(owner, object);
  IF o.kind NOT IN ('TABLE', 'VIEW') OR p NOT IN ('INSERT', 'UPDATE', 'REFERENCES') THEN
    PERFORM oci_sys.raise_ora(990, 'missing or invalid privilege');
  END IF;
  PERFORM oci_sys.require_grantee(grantee);
  IF grantee = oci_sys.caller() THEN
    PERFORM oci_sys.raise_ora(1749, 'you may not GRANT/REVOKE privileges to/from yourself');
  END IF;
  FOREACH c IN ARRAY cols LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a
                    WHERE a.attrelid = o.relid AND a.attname = c AND a.attnum > 0 AND NOT a.attisdropped) THEN
      PERFORM oci_sys.raise_ora(904, format('"%s": invalid identifier', c));
    END IF;
  END LOOP;
  PERFORM oci_sys.check_obj_grant(owner, o.kind, o.relid, o.nsp, object, p);
  IF grantee <> owner THEN
    EXECUTE format('GRANT %s (%s) ON TABLE %s TO %s%s', p,
                   (SELECT string_agg(quote_ident(x), ', ') FROM unnest(cols) x), o.relid::regclass,
                   oci_sys.grantee_sql(grantee),
                   CASE WHEN grant_option AND grantee <> 'PUBLIC' THEN ' WITH GRANT OPTION' ELSE '' END);
  END IF;
END $$;

-- Does the grantee hold any of privs on the object by a direct grant?
CREATE FUNCTION oci_sys.holds_direct(grantee text, kind text, relid oid, nsp oid, object text, privs text)
  RETURNS boolean LANGUAGE sql STABLE AS $$
  WITH g AS (
    SELECT CASE WHEN grantee = 'PUBLIC' THEN 0::oid
                ELSE to_regrole(quote_ident(oci_sys.role_of(grantee))) END AS id
  ), acls AS (
    SELECT c.relacl AS acl FROM pg_catalog.pg_class c WHERE kind <> 'PROCEDURE' AND c.oid = relid
    UNION ALL
    SELECT p.proacl FROM pg_catalog.pg_proc p
     WHERE kind = 'PROCEDURE' AND p.pronamespace = nsp
       AND (p.proname = object OR starts_with(p.proname, object || '.'))
  )
  SELECT EXISTS (SELECT 1 FROM acls, g, aclexplode(acls.acl) e
                  WHERE e.grantee = g.id AND e.privilege_type = ANY (string_to_array(privs, ', ')))
$$;

-- REVOKE priv ON owner.object FROM grantee (grants the grantee passed on go too).
CREATE FUNCTION oci_sys.revoke_obj_priv(priv text, owner text, object text, grantee text)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  o     record;
  privs text;
BEGIN
  -- A public synonym's name stands for its object (99_schema_objects.sql).
  SELECT t.owner, t.object INTO owner, object FROM oci_sys.synonym_target(owner, object) t;
  IF oci_sys.indextype_privilege(owner, object, priv) THEN RETURN; END IF;
  IF oci_sys.grant_temporary_table(owner, object, grantee, false) THEN RETURN; END IF;
  o := oci_sys.resolve_object(owner, object);
  privs := oci_sys.obj_priv_map(o.kind, oci_sys.norm_priv(priv));
  PERFORM oci_sys.require_grantee(grantee);
  IF grantee = oci_sys.caller() THEN
    PERFORM oci_sys.raise_ora(1749, 'you may not GRANT/REVOKE privileges to/from yourself');
  END IF;
  PERFORM oci_sys.check_obj_grant(owner, o.kind, o.relid, o.nsp, object, privs);
  IF privs = '' THEN RETURN; END IF;
  IF NOT oci_sys.holds_direct(grantee, o.kind, o.relid, o.nsp, object, privs) THEN
    PERFORM oci_sys.raise_ora(1927, 'cannot REVOKE privileges you did not grant');
  END IF;
  PERFORM oci_sys.apply_obj_priv('REVOKE', o.kind, o.relid, o.nsp, object, privs, grantee, ' CASCADE');
  IF o.kind = 'PROCEDURE' THEN
    DELETE FROM oci_sys.held_routine_grants h
     WHERE h.schema = revoke_obj_priv.owner AND h.object = revoke_obj_priv.object
       AND h.grantee = CASE WHEN revoke_obj_priv.grantee = 'PUBLIC' THEN 0::oid
                            ELSE to_regrole(quote_ident(oci_sys.role_of(revoke_obj_priv.grantee))) END;
  END IF;
END $$;

-- Execute rights of routines. A routine of an Oracle user's schema runs
-- only for its owner and those granted EXECUTE on it (on its package, for a
-- package's members): the server's own grant to PUBLIC is taken back when
-- the routine is made (oci_sys.routine_created, run by the DDL guard).
-- Replacing a package or procedure drops its routines and makes new ones,
-- a package's body perhaps only in a later statement; the grants then held
-- are kept (hold_routine_grants) until routines of the unit are made again,
-- as Oracle keeps the grants of a replaced unit, or the unit is dropped.
-- Routines of object types stay open to everyone, as types are.
CREATE TABLE oci_sys.held_routine_grants (
  schema    text    NOT NULL,
  object    text    NOT NULL,
  grantee   oid     NOT NULL,  -- 0: PUBLIC
  grantable boolean NOT NULL,
  PRIMARY KEY (schema, object, grantee)
);

-- The Oracle object (package or procedure/function) a routine belongs to:
-- "P.MEMBER" belongs to P.
CREATE FUNCTION oci_sys.routine_object(proname text) RETURNS text
  LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT split_part(proname, '.', 1) $$;

-- Is the routine named proname one of object's? The bounds let the server
-- find them through pg_proc's name index (names compare bytewise) rather
-- than read every routine of the database; the upper bound is inclusive,
-- as a name of 63 bytes cut to fit loses the '/'.
CREATE FUNCTION oci_sys.is_routine_of(proname name, object text) RETURNS boolean
  LANGUAGE sql IMMUTABLE AS $$
  SELECT proname >= object::name COLLATE "C" AND proname <= (object || '/')::name COLLATE "C"
     AND oci_sys.routine_object(proname::text) = object
$$;

-- The EXECUTE grants (other than the owner's own) on the routines of
-- schema.object.
CREATE FUNCTION oci_sys.routine_grants(nsp oid, object text)
  RETURNS TABLE (grantee oid, grantable boolean) LANGUAGE sql STABLE AS $$
  SELECT e.grantee, bool_or(e.is_grantable)
    FROM pg_catalog.pg_proc p, aclexplode(p.proacl) e
   WHERE p.pronamespace = nsp AND oci_sys.is_routine_of(p.proname, object)
     AND p.proacl IS NOT NULL AND e.privilege_type = 'EXECUTE' AND e.grantee <> p.proowner
   GROUP BY e.grantee
$$;

-- Keeps the grants on schema.object before its routines are dropped to be
-- made again (grants held already stay while the unit has no routines).
CREATE FUNCTION oci_sys.hold_routine_grants(schema text, object text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE n oid := to_regnamespace(quote_ident(schema));
BEGIN
  IF n IS NULL OR NOT EXISTS (SELECT 1 FROM pg_catalog.pg_proc p WHERE p.pronamespace = n
                                 AND oci_sys.is_routine_of(p.proname, object)) THEN
    RETURN;
  END IF;
  DELETE FROM oci_sys.held_routine_grants h
   WHERE h.schema = hold_routine_grants.schema AND h.object = hold_routine_grants.object;
  INSERT INTO oci_sys.held_routine_grants (schema, object, grantee, grantable)
    SELECT hold_routine_grants.schema, hold_routine_grants.object, g.grantee, g.grantable
      FROM oci_sys.routine_grants(n, hold_routine_grants.object) g;
END $$;

-- DROP of a package or procedure: its held grants go with it. Only those
-- who may drop it may forget them.
CREATE FUNCTION oci_sys.forget_routine_grants(schema text, object text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE who text := oci_sys.caller();
BEGIN
  IF who IS DISTINCT FROM schema AND who IS DISTINCT FROM 'SYS'
     AND NOT coalesce(oci_sys.has_sys_priv(who, 'DROP ANY PROCEDURE'), false) THEN
    RETURN;
  END IF;
  DELETE FROM oci_sys.held_routine_grants h
   WHERE h.schema = forget_routine_grants.schema AND h.object = forget_routine_grants.object;
END $$;

-- A routine was made in an Oracle user's schema: unless it belongs to an
-- object type or is a trigger's, it runs for its owner and for those its
-- unit is granted to (its package's other routines, or the grants held
-- for the unit it replaces). A routine the server replaced in place, which
-- kept its grants, is left as it is.
CREATE FUNCTION oci_sys.routine_created(objid oid) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  p   record;
  obj text;
  g   record;
BEGIN
  SELECT r.proname::text AS proname, r.pronamespace, n.nspname::text AS schema, r.proacl, r.prorettype
    INTO p FROM pg_catalog.pg_proc r JOIN pg_catalog.pg_namespace n ON n.oid = r.pronamespace
   WHERE r.oid = objid;
  IF NOT FOUND OR p.proacl IS NOT NULL OR p.prorettype = 'pg_catalog.trigger'::regtype THEN RETURN; END IF;
  obj := oci_sys.routine_object(p.proname);
  IF EXISTS (SELECT 1 FROM pg_catalog.pg_type t WHERE t.typnamespace = p.pronamespace AND t.typname = obj) THEN
    RETURN;
  END IF;
  -- REVOKE EXECUTE ... FROM PUBLIC of a routine with the default rights: its
  -- owner's own EXECUTE is what is left. Written into the catalogue, as the
  -- statement (with the DDL event triggers it fires) costs more than the
  -- rest of making the routine; the owner's rights need no dependency record.
  UPDATE pg_catalog.pg_proc r
     SET proacl = ARRAY[pg_catalog.makeaclitem(r.proowner, r.proowner, 'EXECUTE', false)]
   WHERE r.oid = objid;
  FOR g IN SELECT x.grantee, bool_or(x.grantable) AS grantable FROM (
             SELECT s.grantee, s.grantable FROM oci_sys.routine_grants(p.pronamespace, obj) s
             UNION ALL
             SELECT h.grantee, h.grantable FROM oci_sys.held_routine_grants h
              WHERE h.schema = p.schema AND h.object = obj) x
            WHERE x.grantee = 0 OR EXISTS (SELECT 1 FROM pg_catalog.pg_roles r WHERE r.oid = x.grantee)
            GROUP BY x.grantee LOOP
    EXECUTE format('GRANT EXECUTE ON ROUTINE %s TO %s%s', objid::regprocedure,
                   CASE WHEN g.grantee = 0 THEN 'PUBLIC' ELSE g.grantee::regrole::text END,
                   CASE WHEN g.grantable AND g.grantee <> 0 THEN ' WITH GRANT OPTION' ELSE '' END);
  END LOOP;
  -- The unit's routines carry its grants from now on.
  DELETE FROM oci_sys.held_routine_grants h WHERE h.schema = p.schema AND h.object = obj;
END $$;
