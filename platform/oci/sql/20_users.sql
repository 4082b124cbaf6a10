-- Oracle users and roles of one database: setting a database up and tearing
-- it down, CREATE/ALTER/DROP USER, CREATE/DROP ROLE and password changes.
-- Passwords are turned into SCRAM verifiers here, so no statement the server
-- runs (or logs, or quotes in an error context) ever holds a clear password.
-- Not here: grants (30_grants.sql), log-on itself (the server checks the
-- verifier), session set-up (50_session.sql).

-- SCRAM-SHA-256 verifier of a password, as the server stores it. The server
-- normalizes passwords with SASLprep; for ASCII that is the identity, other
-- text is NFKC-normalized, which matches SASLprep for ordinary passwords.
CREATE FUNCTION oci_sys.xor_bytes(b bytea, pad integer) RETURNS bytea
  LANGUAGE plpgsql IMMUTABLE STRICT AS $$
BEGIN
  FOR i IN 0 .. octet_length(b) - 1 LOOP
    b := set_byte(b, i, get_byte(b, i) # pad);
  END LOOP;
  RETURN b;
END $$;

CREATE FUNCTION oci_sys.hmac_sha256(key bytea, msg bytea) RETURNS bytea
  LANGUAGE sql IMMUTABLE STRICT AS $$
  WITH k AS (
    SELECT CASE WHEN octet_length(key) > 64 THEN sha256(key) ELSE key END AS k0
  ), padded AS (
    SELECT k0 || decode(repeat('00', 64 - octet_length(k0)), 'hex') AS kp FROM k
  )
  SELECT sha256(oci_sys.xor_bytes(kp, 92) || sha256(oci_sys.xor_bytes(kp, 54) || msg)) FROM padded
$$;

CREATE FUNCTION oci_sys.scram_verifier(password text) RETURNS text
  LANGUAGE plpgsql VOLATILE STRICT AS $$
DECLARE
  iterations constant integer := 4096;
  pw     bytea := convert_to(CASE WHEN password ~ '^[\x01-\x7f]*$' THEN password
                                  ELSE normalize(password, NFKC) END, 'UTF8');
  salt   bytea := decode(replace(gen_random_uuid()::text, '-', ''), 'hex');
  kp     bytea;
  ipad   bytea;
  opad   bytea;
  u      bytea;
  acc    bit(256);
  salted bytea := decode(repeat('00', 32), 'hex');
BEGIN
  -- PBKDF2-HMAC-SHA-256 with the key pads computed once.
  IF octet_length(pw) > 64 THEN pw := sha256(pw); END IF;
  kp := pw || decode(repeat('00', 64 - octet_length(pw)), 'hex');
  ipad := oci_sys.xor_bytes(kp, 54);
  opad := oci_sys.xor_bytes(kp, 92);
  u := sha256(opad || sha256(ipad || salt || '\x00000001'::bytea));
  acc := ('x' || encode(u, 'hex'))::bit(256);
  FOR i IN 2 .. iterations LOOP
    u := sha256(opad || sha256(ipad || u));
    acc := acc # ('x' || encode(u, 'hex'))::bit(256);
  END LOOP;
  FOR i IN 0 .. 31 LOOP
    salted := set_byte(salted, i, substring(acc FROM i * 8 + 1 FOR 8)::integer);
  END LOOP;
  RETURN format('SCRAM-SHA-256$%s:%s$%s:%s', iterations, encode(salt, 'base64'),
    encode(sha256(oci_sys.hmac_sha256(salted, convert_to('Client Key', 'UTF8'))), 'base64'),
    encode(oci_sys.hmac_sha256(salted, convert_to('Server Key', 'UTF8')), 'base64'));
END $$;

CREATE FUNCTION oci_sys.check_password(password text) RETURNS void
  LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF password IS NULL OR password = '' THEN
    PERFORM oci_sys.raise_ora(988, 'missing or invalid password(s)');
  END IF;
END $$;

-- LOGIN follows CREATE SESSION (held directly, through a role or PUBLIC);
-- run after every change that can move it.
CREATE FUNCTION oci_sys.sync_login() RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  rec  record;
  want boolean;
BEGIN
  FOR rec IN SELECT p.name, r.rolname, r.rolcanlogin
               FROM oci_sys.principals p
               JOIN pg_catalog.pg_roles r ON r.rolname = current_database() || '.' || p.name
              WHERE p.kind = 'USER' AND p.name <> 'SYS' LOOP
    want := oci_sys.has_sys_priv(rec.name, 'CREATE SESSION');
    IF want <> rec.rolcanlogin THEN
      EXECUTE format('ALTER ROLE %I %s', rec.rolname, CASE WHEN want THEN 'LOGIN' ELSE 'NOLOGIN' END);
    END IF;
  END LOOP;
END $$;

-- Membership of grantee in the internal roles that carry ANY privileges
-- follows its direct grants of those privileges; other principals reach
-- them through role inheritance.
CREATE FUNCTION oci_sys.sync_any_roles(grantee text) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  rec record;
  gr  text;
BEGIN
  IF grantee = 'PUBLIC' THEN RETURN; END IF;
  gr := oci_sys.role_of(grantee);
  FOR rec IN
    SELECT oci_sys.internal_role(m.any_role) AS irole,
           bool_or(s.privilege IS NOT NULL) AS want,
           EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members am
                    WHERE am.roleid = to_regrole(quote_ident(oci_sys.internal_role(m.any_role)))
                      AND am.member = to_regrole(quote_ident(gr))) AS has
      FROM oci_sys.system_privilege_map m
      LEFT JOIN oci_sys.sys_privs s ON s.privilege = m.privilege AND s.grantee = sync_any_roles.grantee
     WHERE m.any_role IS NOT NULL
     GROUP BY m.any_role LOOP
    IF rec.want AND NOT rec.has THEN
      EXECUTE format('GRANT %I TO %I', rec.irole, gr);
    ELSIF rec.has AND NOT rec.want THEN
      EXECUTE format('REVOKE %I FROM %I', rec.irole, gr);
    END IF;
  END LOOP;
END $$;

-- Makes the server role and schema of a new user; no privilege checks.
CREATE FUNCTION oci_sys.make_user(name text, password text, user_id integer, superuser boolean)
  RETURNS void LANGUAGE plpgsql AS $$
DECLARE r text := oci_sys.role_of(name);
BEGIN
  EXECUTE format('CREATE ROLE %I %s NOLOGIN PASSWORD %L', r,
                 CASE WHEN superuser THEN 'SUPERUSER' ELSE 'NOSUPERUSER' END,
                 oci_sys.scram_verifier(password));
  IF to_regnamespace(quote_ident(name)) IS NULL THEN
    EXECUTE format('CREATE SCHEMA %I AUTHORIZATION %I', name, r);
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO PUBLIC', name);
    EXECUTE format('GRANT USAGE, CREATE ON SCHEMA %I TO %I', name, oci_sys.internal_role('CREATE ANY'));
  END IF;
  INSERT INTO oci_sys.principals (name, kind, user_id, builtin)
  VALUES (name, 'USER', user_id, user_id < 100);
END $$;

CREATE FUNCTION oci_sys.make_role(name text, user_id integer) RETURNS void
  LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE format('CREATE ROLE %I NOLOGIN', oci_sys.role_of(name));
  INSERT INTO oci_sys.principals (name, kind, user_id, builtin) VALUES (name, 'ROLE', user_id, user_id < 100);
END $$;

CREATE FUNCTION oci_sys.require_superuser() RETURNS void
  LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF NOT coalesce((SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = session_user), false) THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
END $$;

-- Drops every role of this database ("D.*") with what it owns here, and
-- forgets the users, roles and grants. Run before the database is dropped.
CREATE FUNCTION oci_sys.teardown_database() RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  roles text;
  rec   record;
BEGIN
  PERFORM oci_sys.require_superuser();
  SELECT string_agg(quote_ident(rolname), ', ') INTO roles
    FROM pg_catalog.pg_roles WHERE starts_with(rolname, current_database() || '.');
  IF roles IS NOT NULL THEN
    EXECUTE 'DROP OWNED BY ' || roles || ' CASCADE';
    FOR rec IN SELECT rolname FROM pg_catalog.pg_roles
                WHERE starts_with(rolname, current_database() || '.') LOOP
      EXECUTE format('DROP ROLE %I', rec.rolname);
    END LOOP;
  END IF;
  TRUNCATE oci_sys.principals, oci_sys.sys_privs, oci_sys.object_times, oci_sys.password_state,
           oci_sys.held_routine_grants;
  -- The database's pipes (DBMS_PIPE names them "<database>.<name>") go with
  -- it: orafce keeps them in the cluster's memory, which holds few.
  IF to_regclass('dbms_pipe.db_pipes') IS NOT NULL THEN
    FOR rec IN EXECUTE 'SELECT name FROM dbms_pipe.db_pipes WHERE starts_with(name, $1)'
                 USING current_database() || '.' LOOP
      EXECUTE 'SELECT dbms_pipe.purge($1)' USING rec.name;
      EXECUTE 'SELECT dbms_pipe.remove_pipe($1)' USING rec.name;
    END LOOP;
  END IF;
END $$;

-- Sets up the Oracle users of a freshly cloned database: the internal roles,
-- the roles CONNECT, RESOURCE, DBA and SELECT_CATALOG_ROLE, and the users SYS
-- (the superuser-equivalent administrative user) and SYSTEM (a DBA), both
-- with sys_password. Leftover roles of an earlier database of the same name
-- are dropped first.
CREATE FUNCTION oci_sys.setup_database(sys_password text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE rec record;
BEGIN
  PERFORM oci_sys.require_superuser();
  PERFORM oci_sys.check_password(sys_password);
  PERFORM oci_sys.teardown_database();
  FOR rec IN SELECT DISTINCT any_role FROM oci_sys.system_privilege_map WHERE any_role IS NOT NULL LOOP
    EXECUTE format('CREATE ROLE %I NOLOGIN', oci_sys.internal_role(rec.any_role));
  END LOOP;
  FOR rec IN SELECT c.relname FROM pg_catalog.pg_class c
              WHERE c.relnamespace = '"SYS"'::regnamespace AND c.relkind = 'v'
                AND (c.relname LIKE 'DBA\_%' OR c.relname LIKE 'V$%' OR c.relname LIKE 'GV$%') LOOP
    EXECUTE format('GRANT SELECT ON "SYS".%I TO %I', rec.relname, oci_sys.internal_role('DICTIONARY'));
  END LOOP;

  PERFORM oci_sys.make_role('CONNECT', 2);
  PERFORM oci_sys.make_role('RESOURCE', 3);
  PERFORM oci_sys.make_role('DBA', 4);
  PERFORM oci_sys.make_role('SELECT_CATALOG_ROLE', 6);
  INSERT INTO oci_sys.sys_privs (grantee, privilege, admin_option)
    SELECT 'CONNECT', 'CREATE SESSION', false
    UNION ALL
    SELECT 'RESOURCE', p, false FROM unnest(ARRAY['CREATE TABLE', 'CREATE SEQUENCE', 'CREATE PROCEDURE',
      'CREATE TRIGGER', 'CREATE TYPE', 'CREATE CLUSTER', 'CREATE INDEXTYPE', 'CREATE OPERATOR']) p
    UNION ALL
    SELECT 'DBA', privilege, true FROM oci_sys.system_privilege_map;
  PERFORM oci_sys.sync_any_roles('DBA');
  EXECUTE format('GRANT %I TO %I', oci_sys.internal_role('DICTIONARY'), oci_sys.role_of('SELECT_CATALOG_ROLE'));
  EXECUTE format('GRANT %I TO %I', oci_sys.role_of('SELECT_CATALOG_ROLE'), oci_sys.role_of('DBA'));

  PERFORM oci_sys.make_user('SYS', sys_password, 0, true);
  EXECUTE format('ALTER ROLE %I LOGIN', oci_sys.role_of('SYS'));
  PERFORM oci_sys.make_user('SYSTEM', sys_password, 5, false);
  EXECUTE format('GRANT %I TO %I WITH ADMIN OPTION', oci_sys.role_of('DBA'), oci_sys.role_of('SYSTEM'));
  INSERT INTO oci_sys.sys_privs VALUES ('SYSTEM', 'UNLIMITED TABLESPACE', false);
  PERFORM oci_sys.sync_login();
END $$;

-- Makes a database cloned from another set-up database (CREATE DATABASE ...
-- TEMPLATE source) a database of its own, as if its users and roles had been
-- made in it: each role "source.X" gets its twin "<this database>.X" with the
-- same attributes, password verifier and memberships; the twin takes over
-- what the source's role owns here and the privileges it holds or granted
-- here (re-granted by the objects' owners), and the source's roles are left
-- holding nothing here. The source database and its roles stay as they are.
CREATE FUNCTION oci_sys.adopt_database(source text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  prefix text := source || '.';
  rec    record;
  roles  text;
BEGIN
  PERFORM oci_sys.require_superuser();
  IF source IS NULL OR source = current_database()
     OR NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE starts_with(rolname, prefix)) THEN
    RAISE EXCEPTION 'no roles of a database "%" to adopt', source;
  END IF;
  -- What a source role owns or holds outside this database (a database, a
  -- tablespace) is the source's: adopting would take it away.
  IF EXISTS (SELECT 1 FROM pg_catalog.pg_shdepend d JOIN pg_catalog.pg_roles r ON r.oid = d.refobjid
              WHERE d.dbid = 0 AND d.refclassid = 'pg_authid'::regclass
                AND starts_with(r.rolname, prefix)) THEN
    RAISE EXCEPTION 'roles of "%" own or hold shared objects', source;
  END IF;
  -- The twins, their memberships (both ends mapped), then ownership.
  FOR rec IN SELECT * FROM pg_catalog.pg_authid WHERE starts_with(rolname, prefix) LOOP
    EXECUTE format('CREATE ROLE %I %s %s %s %s %s %s %s CONNECTION LIMIT %s',
                   oci_sys.adopted_role(rec.rolname, prefix),
                   CASE WHEN rec.rolsuper THEN 'SUPERUSER' ELSE 'NOSUPERUSER' END,
                   CASE WHEN rec.rolinherit THEN 'INHERIT' ELSE 'NOINHERIT' END,
                   CASE WHEN rec.rolcreaterole THEN 'CREATEROLE' ELSE 'NOCREATEROLE' END,
                   CASE WHEN rec.rolcreatedb THEN 'CREATEDB' ELSE 'NOCREATEDB' END,
                   CASE WHEN rec.rolcanlogin THEN 'LOGIN' ELSE 'NOLOGIN' END,
                   CASE WHEN rec.rolreplication THEN 'REPLICATION' ELSE 'NOREPLICATION' END,
                   CASE WHEN rec.rolbypassrls THEN 'BYPASSRLS' ELSE 'NOBYPASSRLS' END,
                   rec.rolconnlimit);
    IF rec.rolpassword IS NOT NULL THEN
      EXECUTE format('ALTER ROLE %I PASSWORD %L', oci_sys.adopted_role(rec.rolname, prefix),
                     rec.rolpassword);
    END IF;
  END LOOP;
  FOR rec IN SELECT r.rolname AS role, m.rolname AS member, am.admin_option
               FROM pg_catalog.pg_auth_members am
               JOIN pg_catalog.pg_roles r ON r.oid = am.roleid
               JOIN pg_catalog.pg_roles m ON m.oid = am.member
              WHERE starts_with(r.rolname, prefix) OR starts_with(m.rolname, prefix) LOOP
    EXECUTE format('GRANT %I TO %I%s', oci_sys.adopted_role(rec.role, prefix),
                   oci_sys.adopted_role(rec.member, prefix),
                   CASE WHEN rec.admin_option THEN ' WITH ADMIN OPTION' ELSE '' END);
  END LOOP;
  FOR rec IN SELECT rolname FROM pg_catalog.pg_roles WHERE starts_with(rolname, prefix) LOOP
    EXECUTE format('REASSIGN OWNED BY %I TO %I', rec.rolname,
                   oci_sys.adopted_role(rec.rolname, prefix));
  END LOOP;
  -- Every privilege a source role holds or granted here, granted again to
  -- the grantee's twin (or the grantee) by the object's owner.
  FOR rec IN
    WITH acl AS (
      SELECT CASE c.relkind WHEN 'S' THEN 'SEQUENCE' ELSE 'TABLE' END AS kind,
             c.oid::regclass::text AS object, NULL::text AS col, c.relacl AS acl
        FROM pg_catalog.pg_class c WHERE c.relacl IS NOT NULL
      UNION ALL
      SELECT 'TABLE', a.attrelid::regclass::text, quote_ident(a.attname), a.attacl
        FROM pg_catalog.pg_attribute a WHERE a.attacl IS NOT NULL AND NOT a.attisdropped
      UNION ALL
      SELECT 'ROUTINE', p.oid::regprocedure::text, NULL, p.proacl
        FROM pg_catalog.pg_proc p WHERE p.proacl IS NOT NULL
      UNION ALL
      SELECT 'SCHEMA', quote_ident(n.nspname), NULL, n.nspacl
        FROM pg_catalog.pg_namespace n WHERE n.nspacl IS NOT NULL
      UNION ALL
      SELECT 'TYPE', t.oid::regtype::text, NULL, t.typacl
        FROM pg_catalog.pg_type t WHERE t.typacl IS NOT NULL AND t.typcategory <> 'A'
      UNION ALL
      SELECT 'LANGUAGE', quote_ident(l.lanname), NULL, l.lanacl
        FROM pg_catalog.pg_language l WHERE l.lanacl IS NOT NULL
      UNION ALL
      SELECT 'LARGE OBJECT', lo.oid::text, NULL, lo.lomacl
        FROM pg_catalog.pg_largeobject_metadata lo WHERE lo.lomacl IS NOT NULL
    )
    SELECT acl.kind, acl.object, acl.col, e.privilege_type, e.is_grantable,
           CASE WHEN e.grantee = 0 THEN 'PUBLIC'
                ELSE quote_ident(oci_sys.adopted_role(pg_catalog.pg_get_userbyid(e.grantee), prefix))
           END AS grantee
      FROM acl, LATERAL pg_catalog.aclexplode(acl.acl) e
     WHERE starts_with(pg_catalog.pg_get_userbyid(e.grantee), prefix)
        OR starts_with(pg_catalog.pg_get_userbyid(e.grantor), prefix) LOOP
    EXECUTE format('GRANT %s%s ON %s %s TO %s%s', rec.privilege_type,
                   CASE WHEN rec.col IS NULL THEN '' ELSE ' (' || rec.col || ')' END, rec.kind,
                   rec.object, rec.grantee,
                   CASE WHEN rec.is_grantable THEN ' WITH GRANT OPTION' ELSE '' END);
  END LOOP;
  SELECT string_agg(quote_ident(rolname), ', ') INTO roles
    FROM pg_catalog.pg_roles WHERE starts_with(rolname, prefix);
  EXECUTE 'DROP OWNED BY ' || roles;
  -- What this emulation keeps of roles by oid or name.
  UPDATE oci_sys.held_routine_grants g
     SET grantee = to_regrole(quote_ident(oci_sys.adopted_role(pg_catalog.pg_get_userbyid(g.grantee), prefix)))
   WHERE g.grantee <> 0 AND starts_with(pg_catalog.pg_get_userbyid(g.grantee), prefix);
  UPDATE oci_sys.proxy_grants g SET link_role = oci_sys.adopted_role(g.link_role, prefix)
   WHERE starts_with(g.link_role, prefix);
END $$;

-- The twin in this database of a role of the database whose role names
-- begin with prefix; any other role stands for itself.
CREATE FUNCTION oci_sys.adopted_role(role text, prefix text) RETURNS text
  LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF NOT starts_with(role, prefix) THEN RETURN role; END IF;
  RETURN oci_sys.role_of(substr(role, length(prefix) + 1));
END $$;

-- CREATE USER name IDENTIFIED BY password.
CREATE FUNCTION oci_sys.create_user(name text, password text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM oci_sys.require_sys_priv('CREATE USER');
  PERFORM oci_sys.check_name(name);
  PERFORM oci_sys.check_password(password);
  IF name = 'PUBLIC' OR oci_sys.principal_kind(name) IS NOT NULL
     OR to_regrole(quote_ident(oci_sys.role_of(name))) IS NOT NULL
     OR to_regnamespace(quote_ident(name)) IS NOT NULL THEN
    PERFORM oci_sys.raise_ora(1920, format('user name ''%s'' conflicts with another user or role name', name));
  END IF;
  PERFORM oci_sys.make_user(name, password, nextval('oci_sys.user_id_seq')::integer, false);
  PERFORM oci_sys.sync_login();
END $$;

-- ALTER USER name IDENTIFIED BY password: one's own password, or any user's
-- with ALTER USER. SYS's password only SYS itself may change: SYS is a
-- cluster superuser here, more than a DBA's ALTER USER should reach.
CREATE FUNCTION oci_sys.alter_user_password(name text, password text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE who text := oci_sys.caller();
BEGIN
  IF who IS NULL OR (who <> name AND NOT oci_sys.has_sys_priv(who, 'ALTER USER'))
     OR (name = 'SYS' AND who <> 'SYS') THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  IF oci_sys.principal_kind(name) IS DISTINCT FROM 'USER' THEN
    PERFORM oci_sys.raise_ora(1918, format('user ''%s'' does not exist', name));
  END IF;
  PERFORM oci_sys.check_password(password);
  EXECUTE format('ALTER ROLE %I PASSWORD %L', oci_sys.role_of(name), oci_sys.scram_verifier(password));
  PERFORM oci_sys.clear_password_state(name);
END $$;

-- The logged-on user changes its own password (the session user, also when
-- the session acts AS SYSDBA).
CREATE FUNCTION oci_sys.change_password(new_password text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE who text := oci_sys.name_of_role(session_user);
BEGIN
  IF who IS NULL OR oci_sys.principal_kind(who) IS DISTINCT FROM 'USER'
     OR oci_sys.role_of(who) <> session_user THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  PERFORM oci_sys.check_password(new_password);
  EXECUTE format('ALTER ROLE %I PASSWORD %L', session_user, oci_sys.scram_verifier(new_password));
  PERFORM oci_sys.clear_password_state(who);
END $$;

-- DROP USER name [CASCADE].
CREATE FUNCTION oci_sys.drop_user(name text, cascade boolean) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE r text;
BEGIN
  PERFORM oci_sys.require_sys_priv('DROP USER');
  IF oci_sys.principal_kind(name) IS DISTINCT FROM 'USER' THEN
    PERFORM oci_sys.raise_ora(1918, format('user ''%s'' does not exist', name));
  END IF;
  IF name = 'SYS' THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  r := oci_sys.role_of(name);
  IF EXISTS (SELECT 1 FROM pg_catalog.pg_stat_activity
              WHERE usename = r AND datname = current_database()) THEN
    PERFORM oci_sys.raise_ora(1940, 'cannot drop a user that is currently connected');
  END IF;
  IF NOT coalesce(cascade, false) AND EXISTS (
       SELECT 1 FROM pg_catalog.pg_class c WHERE c.relnamespace = to_regnamespace(quote_ident(name))
       UNION ALL
       SELECT 1 FROM pg_catalog.pg_proc p WHERE p.pronamespace = to_regnamespace(quote_ident(name))) THEN
    PERFORM oci_sys.raise_ora(1922, format('CASCADE must be specified to drop ''%s''', name));
  END IF;
  IF EXISTS (SELECT 1 FROM oci_sys.user_schemas s WHERE s.owner = name) THEN
    EXECUTE format('DROP SCHEMA %I CASCADE', name);
  END IF;
  EXECUTE format('DROP OWNED BY %I CASCADE', r);
  EXECUTE format('DROP ROLE %I', r);
  DELETE FROM oci_sys.sys_privs WHERE grantee = name;
  DELETE FROM oci_sys.compile_errors e WHERE e.owner = drop_user.name;
  DELETE FROM oci_sys.held_routine_grants h WHERE h.schema = drop_user.name;
  DELETE FROM oci_sys.principals WHERE principals.name = drop_user.name;
END $$;

-- CREATE ROLE name; the creator gets it WITH ADMIN OPTION, as in Oracle.
CREATE FUNCTION oci_sys.create_role(name text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE who text := oci_sys.require_sys_priv('CREATE ROLE');
BEGIN
  PERFORM oci_sys.check_name(name);
  IF name IN ('PUBLIC', 'SYSDBA', 'SYSOPER') OR oci_sys.principal_kind(name) IS NOT NULL
     OR to_regrole(quote_ident(oci_sys.role_of(name))) IS NOT NULL THEN
    PERFORM oci_sys.raise_ora(1921, format('role name ''%s'' conflicts with another user or role name', name));
  END IF;
  PERFORM oci_sys.make_role(name, nextval('oci_sys.user_id_seq')::integer);
  IF who <> 'SYS' THEN
    EXECUTE format('GRANT %I TO %I WITH ADMIN OPTION', oci_sys.role_of(name), oci_sys.role_of(who));
  END IF;
END $$;

-- DROP ROLE name.
CREATE FUNCTION oci_sys.drop_role(name text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.caller();
  r   text;
BEGIN
  IF oci_sys.principal_kind(name) IS DISTINCT FROM 'ROLE' THEN
    PERFORM oci_sys.raise_ora(1919, format('role ''%s'' does not exist', name));
  END IF;
  r := oci_sys.role_of(name);
  IF who IS NULL OR NOT (oci_sys.has_sys_priv(who, 'DROP ANY ROLE')
                         OR oci_sys.can_admin_role(who, name)) THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  EXECUTE format('DROP OWNED BY %I CASCADE', r);
  EXECUTE format('DROP ROLE %I', r);
  DELETE FROM oci_sys.sys_privs WHERE grantee = name;
  DELETE FROM oci_sys.principals WHERE principals.name = drop_role.name;
  PERFORM oci_sys.sync_login();
END $$;
