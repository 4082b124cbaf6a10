-- Oracle users, roles and system privileges of one database: the tables that
-- record them and the functions that answer "who is calling" and "may they".
-- An Oracle user or role X of database D is the server role "D.X"; a user owns
-- the schema "X". System privileges live in oci_sys.sys_privs; role grants are
-- real server role memberships, so object rights granted to a role reach its
-- members through the server itself.
-- Not here: creating users (20_users.sql), granting (30_grants.sql), the DDL
-- guard (40_ddl_guard.sql).
--
-- Invariants:
--  1. Every Oracle user and role of this database has one row in
--     oci_sys.principals and one server role named oci_sys.role_of(name).
--  2. Server roles "D.$..." are internal (they carry the ANY privileges and
--     the dictionary rights); they never appear as Oracle principals.
--  3. SYS holds every system privilege implicitly; the cluster superuser acts
--     as SYS.

CREATE TABLE oci_sys.principals (
  name     text PRIMARY KEY,
  kind     text NOT NULL CHECK (kind IN ('USER', 'ROLE')),
  user_id  integer NOT NULL UNIQUE,
  created  timestamp(0) NOT NULL DEFAULT localtimestamp(0),
  builtin  boolean NOT NULL DEFAULT false
);
CREATE SEQUENCE oci_sys.user_id_seq START WITH 100;

CREATE TABLE oci_sys.sys_privs (
  grantee      text NOT NULL,          -- principal name or 'PUBLIC'
  privilege    text NOT NULL,
  admin_option boolean NOT NULL DEFAULT false,
  PRIMARY KEY (grantee, privilege)
);

-- Creation and last DDL times of schema objects, kept by the DDL guard.
CREATE TABLE oci_sys.object_times (
  classid  oid NOT NULL,
  objid    oid NOT NULL,
  created  timestamp(0) NOT NULL,
  last_ddl timestamp(0) NOT NULL,
  PRIMARY KEY (classid, objid)
);

-- The system privileges this emulation knows. any_role names the internal
-- server role (suffix after "D.$") whose membership carries the privilege's
-- effect; NULL when the privilege is only checked, never enforced by a role.
CREATE TABLE oci_sys.system_privilege_map (
  privilege text PRIMARY KEY,
  any_role  text
);
INSERT INTO oci_sys.system_privilege_map (privilege, any_role) VALUES
  ('CREATE SESSION', NULL), ('ALTER SESSION', NULL), ('RESTRICTED SESSION', NULL),
  ('UNLIMITED TABLESPACE', NULL), ('CREATE TABLESPACE', NULL), ('ALTER TABLESPACE', NULL),
  ('DROP TABLESPACE', NULL), ('ALTER SYSTEM', NULL), ('ALTER DATABASE', NULL),
  ('AUDIT SYSTEM', NULL), ('AUDIT ANY', NULL),
  ('CREATE USER', NULL), ('ALTER USER', NULL), ('DROP USER', NULL), ('BECOME USER', NULL),
  ('CREATE ROLE', NULL), ('ALTER ANY ROLE', NULL), ('DROP ANY ROLE', NULL), ('GRANT ANY ROLE', NULL),
  ('GRANT ANY PRIVILEGE', NULL), ('GRANT ANY OBJECT PRIVILEGE', NULL),
  ('CREATE TABLE', NULL), ('CREATE ANY TABLE', 'CREATE ANY'), ('ALTER ANY TABLE', NULL),
  ('DROP ANY TABLE', NULL), ('LOCK ANY TABLE', NULL), ('COMMENT ANY TABLE', NULL),
  ('SELECT ANY TABLE', 'SELECT ANY TABLE'), ('INSERT ANY TABLE', 'INSERT ANY TABLE'),
  ('UPDATE ANY TABLE', 'UPDATE ANY TABLE'), ('DELETE ANY TABLE', 'DELETE ANY TABLE'),
  ('BACKUP ANY TABLE', NULL), ('FLASHBACK ANY TABLE', NULL),
  ('CREATE ANY INDEX', 'CREATE ANY'), ('ALTER ANY INDEX', NULL), ('DROP ANY INDEX', NULL),
  ('CREATE VIEW', NULL), ('CREATE ANY VIEW', 'CREATE ANY'), ('DROP ANY VIEW', NULL),
  ('CREATE MATERIALIZED VIEW', NULL), ('CREATE ANY MATERIALIZED VIEW', 'CREATE ANY'),
  ('CREATE SEQUENCE', NULL), ('CREATE ANY SEQUENCE', 'CREATE ANY'), ('ALTER ANY SEQUENCE', NULL),
  ('DROP ANY SEQUENCE', NULL), ('SELECT ANY SEQUENCE', 'SELECT ANY SEQUENCE'),
  ('CREATE SYNONYM', NULL), ('CREATE ANY SYNONYM', NULL), ('DROP ANY SYNONYM', NULL),
  ('CREATE PUBLIC SYNONYM', NULL), ('DROP PUBLIC SYNONYM', NULL),
  ('CREATE PROCEDURE', NULL), ('CREATE ANY PROCEDURE', 'CREATE ANY'), ('ALTER ANY PROCEDURE', NULL),
  ('DROP ANY PROCEDURE', NULL), ('EXECUTE ANY PROCEDURE', NULL),
  ('CREATE TRIGGER', NULL), ('CREATE ANY TRIGGER', 'CREATE ANY'), ('ALTER ANY TRIGGER', NULL),
  ('DROP ANY TRIGGER', NULL), ('ADMINISTER DATABASE TRIGGER', NULL),
  ('CREATE TYPE', NULL), ('CREATE ANY TYPE', 'CREATE ANY'), ('ALTER ANY TYPE', NULL),
  ('DROP ANY TYPE', NULL), ('EXECUTE ANY TYPE', NULL), ('UNDER ANY TYPE', NULL),
  ('CREATE CLUSTER', NULL), ('CREATE ANY CLUSTER', NULL), ('CREATE INDEXTYPE', NULL),
  ('CREATE ANY INDEXTYPE', NULL), ('EXECUTE ANY INDEXTYPE', NULL),
  ('CREATE OPERATOR', NULL), ('CREATE ANY OPERATOR', NULL), ('EXECUTE ANY OPERATOR', NULL),
  ('CREATE LIBRARY', NULL), ('CREATE ANY LIBRARY', NULL), ('DROP ANY LIBRARY', NULL),
  ('CREATE DATABASE LINK', NULL), ('CREATE PUBLIC DATABASE LINK', NULL),
  ('CREATE ANY DIRECTORY', NULL), ('DROP ANY DIRECTORY', NULL), ('CREATE ANY CONTEXT', NULL),
  ('CREATE JOB', NULL), ('CREATE ANY JOB', NULL), ('MANAGE SCHEDULER', NULL),
  ('ANALYZE ANY', NULL), ('ANALYZE ANY DICTIONARY', NULL), ('SELECT ANY DICTIONARY', 'DICTIONARY'),
  ('SELECT ANY TRANSACTION', NULL), ('QUERY REWRITE', NULL), ('GLOBAL QUERY REWRITE', NULL),
  ('ON COMMIT REFRESH', NULL), ('DEBUG CONNECT SESSION', NULL), ('DEBUG ANY PROCEDURE', NULL),
  ('EXPORT FULL DATABASE', NULL), ('IMPORT FULL DATABASE', NULL), ('RESUMABLE', NULL),
  ('CREATE PROFILE', NULL), ('ALTER PROFILE', NULL), ('DROP PROFILE', NULL),
  ('ALTER RESOURCE COST', NULL), ('ADMINISTER RESOURCE MANAGER', NULL), ('MERGE ANY VIEW', NULL);

-- Builds an ORA-nnnnn message; every refusal of this emulation goes through it.
CREATE FUNCTION oci_sys.raise_ora(code integer, msg text) RETURNS void
  LANGUAGE plpgsql AS $$
BEGIN
  RAISE EXCEPTION USING MESSAGE = format('ORA-%s: %s', lpad(code::text, 5, '0'), msg),
        ERRCODE = CASE WHEN code = 1031 THEN '42501' ELSE 'P0001' END;
END $$;

-- Server role of Oracle principal name in this database.
CREATE FUNCTION oci_sys.role_of(name text) RETURNS text
  LANGUAGE plpgsql STABLE AS $$
DECLARE r text := current_database() || '.' || name;
BEGIN
  IF octet_length(r) > 63 THEN
    PERFORM oci_sys.raise_ora(972, 'identifier is too long');
  END IF;
  RETURN r;
END $$;

-- Internal role carrying an ANY privilege ("D.$SELECT ANY TABLE").
CREATE FUNCTION oci_sys.internal_role(suffix text) RETURNS text
  LANGUAGE sql STABLE AS $$ SELECT oci_sys.role_of('$' || suffix) $$;

-- Oracle name of a server role: the part after "D." for roles of this
-- database, 'SYS' for the cluster superuser, NULL for any other role.
-- Every SECURITY DEFINER entry point and the DDL guard ask this of their
-- caller: PL/pgSQL keeps its plans for the session, where a SQL body with
-- a subquery would be planned again in each transaction.
CREATE FUNCTION oci_sys.name_of_role(role text) RETURNS text
  LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF starts_with(role, current_database() || '.') THEN
    RETURN substr(role, length(current_database()) + 2);
  END IF;
  IF (SELECT r.rolsuper FROM pg_catalog.pg_roles r WHERE r.rolname = role) THEN
    RETURN 'SYS';
  END IF;
  RETURN NULL;
END $$;

-- The Oracle user of the session as USER reports it (current_user, so a
-- session that did SET ROLE "D.SYS" for AS SYSDBA is SYS).
CREATE FUNCTION oci_sys.ora_user() RETURNS text
  LANGUAGE sql STABLE AS $$ SELECT coalesce(oci_sys.name_of_role(current_user::text), current_user::text) $$;

-- Oracle UID of the session.
CREATE FUNCTION oci_sys.ora_uid() RETURNS integer
  LANGUAGE sql STABLE AS $$
  SELECT coalesce((SELECT user_id FROM oci_sys.principals WHERE name = oci_sys.ora_user()), 0)
$$;

-- The Oracle user calling a SECURITY DEFINER function: its current_user is
-- the definer, so take the role set by SET ROLE, else the session user.
-- Only roles the session may assume can be set, so this cannot be forged.
CREATE FUNCTION oci_sys.caller() RETURNS text
  LANGUAGE plpgsql STABLE AS $$
DECLARE r text := current_setting('role', true);
BEGIN
  IF r IS NULL OR r = 'none' THEN r := session_user; END IF;
  RETURN oci_sys.name_of_role(r);
END $$;

CREATE FUNCTION oci_sys.principal_kind(name text) RETURNS text
  LANGUAGE sql STABLE AS $$ SELECT kind FROM oci_sys.principals p WHERE p.name = $1 $$;

-- Oracle roles enabled for user (or role) u, through nested grants. The walk
-- stops at NOINHERIT roles (the proxy link roles, 35_proxy.sql), as the
-- server's own privilege inheritance does.
CREATE FUNCTION oci_sys.enabled_roles(u text) RETURNS SETOF text
  LANGUAGE sql STABLE AS $$
  WITH RECURSIVE granted(oid) AS (
    SELECT m.roleid FROM pg_catalog.pg_auth_members m
      JOIN pg_catalog.pg_roles r ON r.oid = m.member
     WHERE r.rolname = current_database() || '.' || u
    UNION
    SELECT m.roleid FROM pg_catalog.pg_auth_members m JOIN granted g ON m.member = g.oid
      JOIN pg_catalog.pg_roles gr ON gr.oid = g.oid
     WHERE gr.rolinherit
  )
  SELECT p.name FROM granted g
    JOIN pg_catalog.pg_roles r ON r.oid = g.oid
    JOIN oci_sys.principals p ON p.kind = 'ROLE' AND r.rolname = current_database() || '.' || p.name
$$;

-- Does user u hold system privilege priv, directly, through PUBLIC or a role?
-- A direct or PUBLIC grant answers without walking the roles: the DDL guard
-- asks this for every object made, and the walk (planned afresh at each
-- call) costs more than the rest of the check.
CREATE FUNCTION oci_sys.has_sys_priv(u text, priv text) RETURNS boolean
  LANGUAGE sql STABLE AS $$
  SELECT u = 'SYS'
      OR EXISTS (SELECT 1 FROM oci_sys.sys_privs s
                  WHERE s.privilege = priv AND s.grantee IN (u, 'PUBLIC'))
      OR EXISTS (SELECT 1 FROM oci_sys.sys_privs s
                  WHERE s.privilege = priv AND s.grantee IN (SELECT oci_sys.enabled_roles(u)))
$$;

-- May u pass priv on: GRANT ANY PRIVILEGE, or priv held WITH ADMIN OPTION.
CREATE FUNCTION oci_sys.can_admin_sys_priv(u text, priv text) RETURNS boolean
  LANGUAGE sql STABLE AS $$
  SELECT oci_sys.has_sys_priv(u, 'GRANT ANY PRIVILEGE') OR EXISTS (
    SELECT 1 FROM oci_sys.sys_privs s
     WHERE s.privilege = priv AND s.admin_option
       AND (s.grantee = u OR s.grantee IN (SELECT oci_sys.enabled_roles(u))))
$$;

-- Does u hold role WITH ADMIN OPTION, directly or through an enabled role?
-- The server's own test (pg_has_role ... WITH ADMIN OPTION) also follows
-- NOINHERIT roles, which would let a proxy administer its clients' roles.
CREATE FUNCTION oci_sys.can_admin_role(u text, role text) RETURNS boolean
  LANGUAGE sql STABLE AS $$
  SELECT EXISTS (
    SELECT 1 FROM pg_catalog.pg_auth_members m
      JOIN pg_catalog.pg_roles rr ON rr.oid = m.roleid
      JOIN pg_catalog.pg_roles mr ON mr.oid = m.member
     WHERE m.admin_option AND rr.rolname = current_database() || '.' || role
       AND mr.rolname IN (SELECT current_database() || '.' || g
                            FROM (SELECT u AS g UNION ALL SELECT oci_sys.enabled_roles(u)) held))
$$;

-- Refuses with ORA-01031 unless the caller holds priv.
CREATE FUNCTION oci_sys.require_sys_priv(priv text) RETURNS text
  LANGUAGE plpgsql STABLE AS $$
DECLARE who text := oci_sys.caller();
BEGIN
  IF who IS NULL OR NOT oci_sys.has_sys_priv(who, priv) THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  RETURN who;
END $$;

-- Privilege text as Oracle spells it: upper case, single blanks.
CREATE FUNCTION oci_sys.norm_priv(priv text) RETURNS text
  LANGUAGE sql IMMUTABLE AS $$ SELECT upper(regexp_replace(btrim(priv), '\s+', ' ', 'g')) $$;

-- Rejects names that cannot be Oracle identifiers (empty, too long, a double
-- quote or a NUL inside); quoting keeps them harmless in SQL, this keeps
-- the emulation's names meaningful.
CREATE FUNCTION oci_sys.check_name(name text) RETURNS void
  LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF name IS NULL OR name = '' OR position('"' IN name) > 0 THEN
    PERFORM oci_sys.raise_ora(911, 'invalid character');
  END IF;
  IF octet_length(name) > 30 THEN
    PERFORM oci_sys.raise_ora(972, 'identifier is too long');
  END IF;
END $$;

-- Schema of an Oracle user in this database, if the user owns it.
CREATE VIEW oci_sys.user_schemas AS
  SELECT n.oid AS nspoid, n.nspname::text AS owner, n.nspowner AS owner_role
    FROM pg_catalog.pg_namespace n
   WHERE pg_catalog.pg_get_userbyid(n.nspowner) = current_database() || '.' || n.nspname;
