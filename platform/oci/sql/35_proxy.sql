-- Proxy authentication: ALTER USER client GRANT/REVOKE CONNECT THROUGH proxy,
-- the check the client library runs before a proxy session takes the
-- client's identity, and the DBA_PROXIES and USER_PROXIES views.
-- A proxy session is the proxy's own log-on followed by SET ROLE to the
-- client's server role. SET ROLE needs membership only, so each granted
-- pair gets an internal NOINHERIT role "D.$PX<client id>_<proxy id>" that is
-- a member of the client and granted to the proxy: the proxy may become the
-- client, while its own sessions inherit nothing of the client's rights
-- (inheritance stops at the NOINHERIT role).
-- Not here: the proxy session itself (the runtime), users (20_users.sql).
--
-- Invariants:
--  1. A row of oci_sys.proxy_grants exists iff its link role exists with
--     exactly the two memberships above.
--  2. Rows and link roles go with either user (drop or teardown).
--  3. oci_sys.enabled_roles and the admin-option checks stop at NOINHERIT
--     roles, so no link role lends the client's roles to the proxy.

CREATE TABLE oci_sys.proxy_grants (
  client        text NOT NULL,
  proxy         text NOT NULL,
  link_role     text NOT NULL UNIQUE,
  auth_required boolean NOT NULL DEFAULT false,  -- AUTHENTICATION REQUIRED
  PRIMARY KEY (client, proxy)
);

-- Refuses unless name is an Oracle user of this database.
CREATE FUNCTION oci_sys.require_user(name text) RETURNS void
  LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF oci_sys.principal_kind(name) IS DISTINCT FROM 'USER' THEN
    PERFORM oci_sys.raise_ora(1918, format('user ''%s'' does not exist', name));
  END IF;
END $$;

-- ALTER USER client GRANT CONNECT THROUGH proxy [AUTHENTICATION REQUIRED].
-- Needs ALTER USER. SYS cannot be a client: its role is the cluster's
-- superuser here. Granting again only updates the authentication flag.
CREATE FUNCTION oci_sys.grant_connect_through(client text, proxy text, auth_required boolean)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE link text;
BEGIN
  PERFORM oci_sys.require_sys_priv('ALTER USER');
  PERFORM oci_sys.require_user(client);
  PERFORM oci_sys.require_user(proxy);
  IF client = 'SYS' OR client = proxy THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  SELECT g.link_role INTO link FROM oci_sys.proxy_grants g
   WHERE g.client = grant_connect_through.client AND g.proxy = grant_connect_through.proxy;
  IF link IS NULL THEN
    link := oci_sys.internal_role(format('PX%s_%s',
      (SELECT user_id FROM oci_sys.principals p WHERE p.name = grant_connect_through.client),
      (SELECT user_id FROM oci_sys.principals p WHERE p.name = grant_connect_through.proxy)));
    EXECUTE format('CREATE ROLE %I NOLOGIN NOINHERIT', link);
    EXECUTE format('GRANT %I TO %I', oci_sys.role_of(client), link);
    EXECUTE format('GRANT %I TO %I', link, oci_sys.role_of(proxy));
    INSERT INTO oci_sys.proxy_grants VALUES (client, proxy, link, coalesce(auth_required, false));
  ELSE
    UPDATE oci_sys.proxy_grants g SET auth_required = coalesce(grant_connect_through.auth_required, false)
     WHERE g.link_role = link;
  END IF;
END $$;

-- ALTER USER client REVOKE CONNECT THROUGH proxy: nothing to do when it
-- was not granted. Sessions already open keep running, as in Oracle.
CREATE FUNCTION oci_sys.revoke_connect_through(client text, proxy text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE link text;
BEGIN
  PERFORM oci_sys.require_sys_priv('ALTER USER');
  PERFORM oci_sys.require_user(client);
  PERFORM oci_sys.require_user(proxy);
  DELETE FROM oci_sys.proxy_grants g
   WHERE g.client = revoke_connect_through.client AND g.proxy = revoke_connect_through.proxy
  RETURNING g.link_role INTO link;
  IF link IS NOT NULL THEN
    EXECUTE format('DROP ROLE IF EXISTS %I', link);
  END IF;
END $$;

-- Run by the client library in a new proxy session, logged on as the proxy
-- and before SET ROLE: may the session user act as client, with these
-- initial roles, with or without the client's password? Refuses with
-- ORA-28150 (not granted), ORA-28183 (AUTHENTICATION REQUIRED and no
-- password), ORA-01045 (client lacks CREATE SESSION) or ORA-28152 (a role
-- the client does not hold). The password itself is checked by the
-- library's log-on as the client.
CREATE FUNCTION oci_sys.proxy_authorize(client text, roles text[], password_given boolean)
  RETURNS void LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  via   text := oci_sys.name_of_role(session_user);
  auth  boolean;
  r     text;
BEGIN
  SELECT g.auth_required INTO auth FROM oci_sys.proxy_grants g
   WHERE g.client = proxy_authorize.client AND g.proxy = via;
  IF via IS NULL OR auth IS NULL THEN
    PERFORM oci_sys.raise_ora(28150, 'proxy not authorized to connect as client');
  END IF;
  IF auth AND NOT coalesce(password_given, false) THEN
    PERFORM oci_sys.raise_ora(28183, 'proper authentication not provided by proxy');
  END IF;
  IF NOT oci_sys.has_sys_priv(client, 'CREATE SESSION') THEN
    PERFORM oci_sys.raise_ora(1045, format('user %s lacks CREATE SESSION privilege; logon denied', client));
  END IF;
  FOREACH r IN ARRAY coalesce(roles, '{}'::text[]) LOOP
    IF r IS NULL OR r NOT IN (SELECT oci_sys.enabled_roles(client)) THEN
      PERFORM oci_sys.raise_ora(28152, format(
        'proxy user ''%s'' may not specify initial role ''%s'' on behalf of client ''%s''', via, r, client));
    END IF;
  END LOOP;
END $$;

-- Invariant 2: a dropped user takes its proxy grants and link roles along;
-- a teardown (TRUNCATE of the principals, roles already dropped) empties
-- the table.
CREATE FUNCTION oci_sys.proxy_grants_forget_user() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE link text;
BEGIN
  FOR link IN DELETE FROM oci_sys.proxy_grants g WHERE old.name IN (g.client, g.proxy)
              RETURNING g.link_role LOOP
    EXECUTE format('DROP ROLE IF EXISTS %I', link);
  END LOOP;
  RETURN NULL;
END $$;
CREATE TRIGGER proxy_grants_forget_user AFTER DELETE ON oci_sys.principals
  FOR EACH ROW EXECUTE FUNCTION oci_sys.proxy_grants_forget_user();

CREATE FUNCTION oci_sys.proxy_grants_forget_all() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  TRUNCATE oci_sys.proxy_grants;
  RETURN NULL;
END $$;
CREATE TRIGGER proxy_grants_forget_all AFTER TRUNCATE ON oci_sys.principals
  FOR EACH STATEMENT EXECUTE FUNCTION oci_sys.proxy_grants_forget_all();

-- Every grant allows all of the client's roles and is a local one.
CREATE VIEW "SYS"."DBA_PROXIES" AS
  SELECT g.proxy AS "PROXY", g.client AS "CLIENT",
         CASE WHEN g.auth_required THEN 'YES' ELSE 'NO' END AS "AUTHENTICATION",
         'PROXY MAY ACTIVATE ALL CLIENT ROLES'::text AS "AUTHORIZATION_CONSTRAINT",
         NULL::text AS "ROLE", 'DATABASE'::text AS "PROXY_AUTHORITY"
    FROM oci_sys.proxy_grants g;
CREATE VIEW "SYS"."USER_PROXIES" AS
  SELECT "CLIENT", "AUTHENTICATION", "AUTHORIZATION_CONSTRAINT", "ROLE"
    FROM "SYS"."DBA_PROXIES" WHERE "PROXY" = oci_sys.ora_user();
