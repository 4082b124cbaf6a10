-- Data dictionary: users, roles and privileges. USERS, ROLES, SYS_PRIVS,
-- ROLE_SYS_PRIVS, ROLE_PRIVS, SESSION_PRIVS, SESSION_ROLES and the object
-- grants (TAB_PRIVS and its _RECD/_MADE forms), read from oci_sys's tables,
-- the server's role memberships and the access lists of the objects.
-- Grants to the owner itself and to the internal roles are not listed.
-- Not here: granting (30_grants.sql).

CREATE VIEW oci_sys.dict_users AS
  SELECT p.name, p.user_id, p.created, coalesce(ps.grace_ends, r.rolvaliduntil) AS rolvaliduntil,
         r.rolcanlogin,
         CASE WHEN ps.expired OR ps.grace_ends <= localtimestamp(0) OR r.rolvaliduntil < now() THEN 'EXPIRED'
              WHEN ps.grace_ends IS NOT NULL THEN 'EXPIRED(GRACE)'
              ELSE 'OPEN' END AS account_status
    FROM oci_sys.principals p
    JOIN pg_catalog.pg_roles r ON r.rolname = current_database() || '.' || p.name
    LEFT JOIN oci_sys.password_state ps ON ps.name = p.name
   WHERE p.kind = 'USER';

CREATE VIEW "SYS"."ALL_USERS" AS
  SELECT name AS "USERNAME", user_id::numeric AS "USER_ID", created::oracle.date AS "CREATED"
    FROM oci_sys.dict_users;

CREATE VIEW "SYS"."DBA_USERS" AS
  SELECT name AS "USERNAME", user_id::numeric AS "USER_ID", NULL::text AS "PASSWORD",
         account_status AS "ACCOUNT_STATUS",
         NULL::oracle.date AS "LOCK_DATE", rolvaliduntil::timestamp(0)::oracle.date AS "EXPIRY_DATE",
         CASE WHEN name IN ('SYS', 'SYSTEM') THEN 'SYSTEM' ELSE 'USERS' END AS "DEFAULT_TABLESPACE",
         'TEMP'::text AS "TEMPORARY_TABLESPACE", created::oracle.date AS "CREATED", 'DEFAULT'::text AS "PROFILE",
         NULL::text AS "INITIAL_RSRC_CONSUMER_GROUP", NULL::text AS "EXTERNAL_NAME",
         '11G '::text AS "PASSWORD_VERSIONS", 'N'::text AS "EDITIONS_ENABLED",
         'PASSWORD'::text AS "AUTHENTICATION_TYPE"
    FROM oci_sys.dict_users;

CREATE VIEW "SYS"."USER_USERS" AS
  SELECT name AS "USERNAME", user_id::numeric AS "USER_ID",
         account_status AS "ACCOUNT_STATUS",
         NULL::oracle.date AS "LOCK_DATE", rolvaliduntil::timestamp(0)::oracle.date AS "EXPIRY_DATE",
         CASE WHEN name IN ('SYS', 'SYSTEM') THEN 'SYSTEM' ELSE 'USERS' END AS "DEFAULT_TABLESPACE",
         'TEMP'::text AS "TEMPORARY_TABLESPACE", created::oracle.date AS "CREATED",
         NULL::text AS "INITIAL_RSRC_CONSUMER_GROUP", NULL::text AS "EXTERNAL_NAME"
    FROM oci_sys.dict_users WHERE name = oci_sys.ora_user();

CREATE VIEW "SYS"."DBA_ROLES" AS
  SELECT name AS "ROLE", 'NO'::text AS "PASSWORD_REQUIRED", 'NONE'::text AS "AUTHENTICATION_TYPE"
    FROM oci_sys.principals WHERE kind = 'ROLE';

-- System privileges.
CREATE VIEW "SYS"."DBA_SYS_PRIVS" AS
  SELECT grantee AS "GRANTEE", privilege AS "PRIVILEGE",
         CASE WHEN admin_option THEN 'YES' ELSE 'NO' END AS "ADMIN_OPTION"
    FROM oci_sys.sys_privs;
CREATE VIEW "SYS"."USER_SYS_PRIVS" AS
  SELECT grantee AS "USERNAME", privilege AS "PRIVILEGE",
         CASE WHEN admin_option THEN 'YES' ELSE 'NO' END AS "ADMIN_OPTION"
    FROM oci_sys.sys_privs WHERE grantee IN (oci_sys.ora_user(), 'PUBLIC');
CREATE VIEW "SYS"."ROLE_SYS_PRIVS" AS
  SELECT grantee AS "ROLE", privilege AS "PRIVILEGE",
         CASE WHEN admin_option THEN 'YES' ELSE 'NO' END AS "ADMIN_OPTION"
    FROM oci_sys.sys_privs WHERE grantee IN (SELECT oci_sys.enabled_roles(oci_sys.ora_user()));
CREATE VIEW "SYS"."SESSION_PRIVS" AS
  SELECT m.privilege AS "PRIVILEGE" FROM oci_sys.system_privilege_map m
   WHERE oci_sys.ora_user() = 'SYS'
      OR m.privilege IN (SELECT s.privilege FROM oci_sys.sys_privs s
                          WHERE s.grantee IN (oci_sys.ora_user(), 'PUBLIC')
                             OR s.grantee IN (SELECT oci_sys.enabled_roles(oci_sys.ora_user())));
CREATE VIEW "SYS"."SESSION_ROLES" AS
  SELECT r AS "ROLE" FROM oci_sys.enabled_roles(oci_sys.ora_user()) r;

-- Role grants between principals (SYSDBA is not a role and is not listed).
CREATE VIEW oci_sys.role_grants AS
  SELECT g.name AS grantee, rl.name AS granted_role, m.admin_option
    FROM pg_catalog.pg_auth_members m
    JOIN pg_catalog.pg_roles rr ON rr.oid = m.roleid
    JOIN pg_catalog.pg_roles mr ON mr.oid = m.member
    JOIN oci_sys.principals rl ON rl.kind = 'ROLE' AND rr.rolname = current_database() || '.' || rl.name
    JOIN oci_sys.principals g ON mr.rolname = current_database() || '.' || g.name;

CREATE VIEW "SYS"."DBA_ROLE_PRIVS" AS
  SELECT grantee AS "GRANTEE", granted_role AS "GRANTED_ROLE",
         CASE WHEN admin_option THEN 'YES' ELSE 'NO' END AS "ADMIN_OPTION", 'YES'::text AS "DEFAULT_ROLE"
    FROM oci_sys.role_grants;
CREATE VIEW "SYS"."USER_ROLE_PRIVS" AS
  SELECT grantee AS "USERNAME", granted_role AS "GRANTED_ROLE",
         CASE WHEN admin_option THEN 'YES' ELSE 'NO' END AS "ADMIN_OPTION", 'YES'::text AS "DEFAULT_ROLE",
         'NO'::text AS "OS_GRANTED"
    FROM oci_sys.role_grants WHERE grantee = oci_sys.ora_user();
CREATE VIEW "SYS"."ROLE_ROLE_PRIVS" AS
  SELECT grantee AS "ROLE", granted_role AS "GRANTED_ROLE",
         CASE WHEN admin_option THEN 'YES' ELSE 'NO' END AS "ADMIN_OPTION"
    FROM oci_sys.role_grants WHERE grantee IN (SELECT oci_sys.enabled_roles(oci_sys.ora_user()));

-- Object and column grants: one row per ACL entry of a relation, a column
-- (column_name set) or a routine (a package's are those of its member
-- routines), with the Oracle grantor and grantee; the owner's own entries
-- and grantees the emulation does not know are left out.
CREATE VIEW oci_sys.acl_grants AS
  WITH acl AS (
    SELECT s.owner, c.relname::text AS name, NULL::text AS column_name, c.relowner AS owner_role,
           (aclexplode(c.relacl)).*, c.relkind = 'S' AS is_seq
      FROM pg_catalog.pg_class c JOIN oci_sys.user_schemas s ON s.nspoid = c.relnamespace
     WHERE c.relacl IS NOT NULL AND c.relkind IN ('r', 'p', 'f', 'v', 'm', 'S')
    UNION ALL
    SELECT s.owner, c.relname::text, a.attname::text, c.relowner, (aclexplode(a.attacl)).*, false
      FROM pg_catalog.pg_class c
      JOIN oci_sys.user_schemas s ON s.nspoid = c.relnamespace
      JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
     WHERE a.attacl IS NOT NULL AND c.relkind IN ('r', 'p', 'f', 'v', 'm')
    UNION ALL
    SELECT s.owner, split_part(p.proname, '.', 1), NULL, p.proowner, (aclexplode(p.proacl)).*, false
      FROM pg_catalog.pg_proc p JOIN oci_sys.user_schemas s ON s.nspoid = p.pronamespace
     WHERE p.proacl IS NOT NULL AND p.prorettype <> 'pg_catalog.trigger'::regtype
  )
  SELECT a.owner, a.name, a.column_name,
         coalesce(oci_sys.name_of_role(gr.rolname::text), a.owner) AS grantor,
         CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE ge.name END AS grantee,
         a.privilege_type AS privilege, a.is_grantable, a.is_seq
    FROM acl a
    LEFT JOIN pg_catalog.pg_roles gr ON gr.oid = a.grantor
    LEFT JOIN pg_catalog.pg_roles er ON er.oid = a.grantee
    LEFT JOIN oci_sys.principals ge ON er.rolname = current_database() || '.' || ge.name
   WHERE a.grantee <> a.owner_role
     AND (a.grantee = 0 OR ge.name IS NOT NULL);

-- Object grants: one row per grantee, object and Oracle privilege.
CREATE VIEW oci_sys.obj_grants AS
  SELECT DISTINCT owner, name, grantor, grantee, privilege, is_grantable
    FROM oci_sys.acl_grants
   WHERE column_name IS NULL
     AND privilege IN ('SELECT', 'INSERT', 'UPDATE', 'DELETE', 'REFERENCES', 'EXECUTE')
     AND NOT (is_seq AND privilege <> 'SELECT');

-- Grantees whose grants reach the session: its user, PUBLIC, enabled roles.
CREATE FUNCTION oci_sys.session_grantees() RETURNS SETOF text
  LANGUAGE sql STABLE AS $$
  SELECT oci_sys.ora_user() UNION ALL SELECT 'PUBLIC' UNION ALL SELECT oci_sys.enabled_roles(oci_sys.ora_user())
$$;

CREATE VIEW "SYS"."DBA_TAB_PRIVS" AS
  SELECT grantee AS "GRANTEE", owner AS "OWNER", name AS "TABLE_NAME", grantor AS "GRANTOR",
         privilege AS "PRIVILEGE", CASE WHEN is_grantable THEN 'YES' ELSE 'NO' END AS "GRANTABLE",
         'NO'::text AS "HIERARCHY"
    FROM oci_sys.obj_grants;
CREATE VIEW "SYS"."ALL_TAB_PRIVS" AS
  SELECT grantor AS "GRANTOR", grantee AS "GRANTEE", owner AS "TABLE_SCHEMA", name AS "TABLE_NAME",
         privilege AS "PRIVILEGE", CASE WHEN is_grantable THEN 'YES' ELSE 'NO' END AS "GRANTABLE",
         'NO'::text AS "HIERARCHY"
    FROM oci_sys.obj_grants
   WHERE owner = oci_sys.ora_user() OR grantor = oci_sys.ora_user()
      OR grantee IN (SELECT oci_sys.session_grantees());
CREATE VIEW "SYS"."ALL_TAB_PRIVS_RECD" AS
  SELECT grantee AS "GRANTEE", owner AS "OWNER", name AS "TABLE_NAME", grantor AS "GRANTOR",
         privilege AS "PRIVILEGE", CASE WHEN is_grantable THEN 'YES' ELSE 'NO' END AS "GRANTABLE",
         'NO'::text AS "HIERARCHY"
    FROM oci_sys.obj_grants WHERE grantee IN (SELECT oci_sys.session_grantees());
CREATE VIEW "SYS"."ALL_TAB_PRIVS_MADE" AS
  SELECT grantee AS "GRANTEE", owner AS "OWNER", name AS "TABLE_NAME", grantor AS "GRANTOR",
         privilege AS "PRIVILEGE", CASE WHEN is_grantable THEN 'YES' ELSE 'NO' END AS "GRANTABLE",
         'NO'::text AS "HIERARCHY"
    FROM oci_sys.obj_grants WHERE owner = oci_sys.ora_user() OR grantor = oci_sys.ora_user();
CREATE VIEW "SYS"."USER_TAB_PRIVS" AS
  SELECT grantee AS "GRANTEE", owner AS "OWNER", name AS "TABLE_NAME", grantor AS "GRANTOR",
         privilege AS "PRIVILEGE", CASE WHEN is_grantable THEN 'YES' ELSE 'NO' END AS "GRANTABLE",
         'NO'::text AS "HIERARCHY"
    FROM oci_sys.obj_grants
   WHERE oci_sys.ora_user() IN (owner, grantor, grantee);
CREATE VIEW "SYS"."USER_TAB_PRIVS_RECD" AS
  SELECT owner AS "OWNER", name AS "TABLE_NAME", grantor AS "GRANTOR",
         privilege AS "PRIVILEGE", CASE WHEN is_grantable THEN 'YES' ELSE 'NO' END AS "GRANTABLE",
         'NO'::text AS "HIERARCHY"
    FROM oci_sys.obj_grants WHERE grantee = oci_sys.ora_user();
CREATE VIEW "SYS"."USER_TAB_PRIVS_MADE" AS
  SELECT grantee AS "GRANTEE", name AS "TABLE_NAME", grantor AS "GRANTOR",
         privilege AS "PRIVILEGE", CASE WHEN is_grantable THEN 'YES' ELSE 'NO' END AS "GRANTABLE",
         'NO'::text AS "HIERARCHY"
    FROM oci_sys.obj_grants WHERE owner = oci_sys.ora_user();

-- Column grants (a privilege given on some columns of a table only).
CREATE VIEW oci_sys.col_grants AS
  SELECT owner, name, column_name, grantor, grantee, privilege, is_grantable
    FROM oci_sys.acl_grants
   WHERE column_name IS NOT NULL AND privilege IN ('SELECT', 'INSERT', 'UPDATE', 'REFERENCES');

CREATE VIEW "SYS"."DBA_COL_PRIVS" AS
  SELECT grantee AS "GRANTEE", owner AS "OWNER", name AS "TABLE_NAME", column_name AS "COLUMN_NAME",
         grantor AS "GRANTOR", privilege AS "PRIVILEGE", CASE WHEN is_grantable THEN 'YES' ELSE 'NO' END AS "GRANTABLE"
    FROM oci_sys.col_grants;
CREATE VIEW "SYS"."ALL_COL_PRIVS" AS
  SELECT grantor AS "GRANTOR", grantee AS "GRANTEE", owner AS "TABLE_SCHEMA", name AS "TABLE_NAME",
         column_name AS "COLUMN_NAME", privilege AS "PRIVILEGE",
         CASE WHEN is_grantable THEN 'YES' ELSE 'NO' END AS "GRANTABLE"
    FROM oci_sys.col_grants
   WHERE owner = oci_sys.ora_user() OR grantor = oci_sys.ora_user()
      OR grantee IN (SELECT oci_sys.session_grantees());
CREATE VIEW "SYS"."USER_COL_PRIVS" AS
  SELECT grantee AS "GRANTEE", owner AS "OWNER", name AS "TABLE_NAME", column_name AS "COLUMN_NAME",
         grantor AS "GRANTOR", privilege AS "PRIVILEGE", CASE WHEN is_grantable THEN 'YES' ELSE 'NO' END AS "GRANTABLE"
    FROM oci_sys.col_grants
   WHERE oci_sys.ora_user() IN (owner, grantor, grantee);
