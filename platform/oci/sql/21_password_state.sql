-- Password expiry of Oracle users: ALTER USER ... PASSWORD EXPIRE, the grace
-- period after a password's life time ran out, and what a log-on learns of
-- them (ORA-28001 refuses the session, ORA-28002 warns with the days left).
-- The server's own password expiry (VALID UNTIL) is not used: it would
-- refuse the log-on without telling the two cases apart, and would stop the
-- expired user from changing the password at log-on as Oracle allows.
-- Not here: the log-on itself (the runtime), password changes (20_users.sql
-- clears the state), session set-up (50_session.sql raises ORA-28001).

CREATE TABLE oci_sys.password_state (
  name       text PRIMARY KEY REFERENCES oci_sys.principals (name) ON DELETE CASCADE,
  expired    boolean NOT NULL DEFAULT false,  -- PASSWORD EXPIRE
  grace_ends timestamp(0)                     -- in the grace period until then
);

-- 'EXPIRED', 'EXPIRED(GRACE)' or 'OPEN' (DBA_USERS.ACCOUNT_STATUS), with the
-- whole days left of a grace period (at least 1).
CREATE FUNCTION oci_sys.password_status(u text, OUT status text, OUT days integer)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT CASE WHEN s.expired OR s.grace_ends <= localtimestamp(0) THEN 'EXPIRED'
              WHEN s.grace_ends IS NOT NULL THEN 'EXPIRED(GRACE)'
              ELSE 'OPEN' END,
         CASE WHEN s.grace_ends > localtimestamp(0)
              THEN greatest(1, ceil(extract(epoch FROM s.grace_ends - localtimestamp(0)) / 86400))::integer
         END
    FROM (SELECT NULL) dummy
    LEFT JOIN oci_sys.password_state s ON s.name = u
$$;

-- Who may change another user's password state: the user itself, or a
-- holder of ALTER USER; SYS only by SYS (as for its password).
CREATE FUNCTION oci_sys.require_password_admin(name text) RETURNS void
  LANGUAGE plpgsql STABLE AS $$
DECLARE who text := oci_sys.caller();
BEGIN
  IF who IS NULL OR (who <> name AND NOT oci_sys.has_sys_priv(who, 'ALTER USER'))
     OR (name = 'SYS' AND who <> 'SYS') THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  IF oci_sys.principal_kind(name) IS DISTINCT FROM 'USER' THEN
    PERFORM oci_sys.raise_ora(1918, format('user ''%s'' does not exist', name));
  END IF;
END $$;

-- ALTER USER name PASSWORD EXPIRE: the next log-on gets ORA-28001 until the
-- password is changed.
CREATE FUNCTION oci_sys.expire_password(name text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM oci_sys.require_password_admin(name);
  INSERT INTO oci_sys.password_state AS s (name, expired) VALUES (expire_password.name, true)
  ON CONFLICT ON CONSTRAINT password_state_pkey DO UPDATE SET expired = true;
END $$;

-- Puts name in the grace period of its password for days more days (what a
-- profile's PASSWORD_LIFE_TIME and PASSWORD_GRACE_TIME lead to); log-ons
-- complete with ORA-28002 until then and get ORA-28001 after.
CREATE FUNCTION oci_sys.set_password_grace(name text, days integer) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM oci_sys.require_password_admin(name);
  IF set_password_grace.days IS NULL OR set_password_grace.days < 1 THEN
    PERFORM oci_sys.raise_ora(2377, 'invalid resource limit');
  END IF;
  INSERT INTO oci_sys.password_state AS s (name, grace_ends)
  VALUES (set_password_grace.name, localtimestamp(0) + make_interval(days => set_password_grace.days))
  ON CONFLICT ON CONSTRAINT password_state_pkey
  DO UPDATE SET grace_ends = localtimestamp(0) + make_interval(days => set_password_grace.days);
END $$;

-- A new password ends both states.
CREATE FUNCTION oci_sys.clear_password_state(name text) RETURNS void
  LANGUAGE sql AS $$ DELETE FROM oci_sys.password_state s WHERE s.name = clear_password_state.name $$;

-- The log-on's account check, for the server role the session logged on as:
-- raises ORA-28001 for an expired password; returns the text of ORA-28002
-- during a grace period, NULL otherwise. Run by the client right after
-- session_init, which already refuses expired passwords.
CREATE FUNCTION oci_sys.logon_status() RETURNS text
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.name_of_role(session_user);
  st  record;
BEGIN
  IF who IS NULL THEN RETURN NULL; END IF;
  SELECT * INTO st FROM oci_sys.password_status(who);
  IF st.status = 'EXPIRED' THEN
    PERFORM oci_sys.raise_ora(28001, 'the password has expired');
  ELSIF st.status = 'EXPIRED(GRACE)' THEN
    RETURN format('ORA-28002: the password will expire within %s days', st.days);
  END IF;
  RETURN NULL;
END $$;
