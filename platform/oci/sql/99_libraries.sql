-- External-procedure libraries (CREATE LIBRARY): the name and file a user
-- declared, listed by USER_LIBRARIES and ALL_LIBRARIES. The server loads no
-- library into itself: a library is a catalogue entry only, and PL/SQL
-- that would call into one has no EXTERNAL clause to run (refused by the
-- translator).
-- Loaded after 99_grants.sql, which closes oci_sys's routines first; the
-- two statements users may run are opened here.

CREATE TABLE oci_sys.libraries (
  owner     text NOT NULL,
  name      text NOT NULL,
  file_spec text NOT NULL,
  created   timestamp NOT NULL DEFAULT localtimestamp(0),
  PRIMARY KEY (owner, name)
);

-- CREATE [OR REPLACE] LIBRARY [owner.]name AS 'file': CREATE LIBRARY for
-- the caller's own schema, CREATE ANY LIBRARY for another's (ORA-01031);
-- an existing name gives ORA-00955 unless replaced.
CREATE FUNCTION oci_sys.library_create(lib_owner text, lib_name text, lib_file text,
                                       replace boolean)
  RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.caller();
  target text := coalesce(lib_owner, who);
BEGIN
  IF who IS NULL OR NOT oci_sys.has_sys_priv(who, CASE WHEN target = who THEN 'CREATE LIBRARY'
                                                     ELSE 'CREATE ANY LIBRARY' END) THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  IF NOT EXISTS (SELECT 1 FROM oci_sys.principals p WHERE p.name = target AND p.kind = 'USER') THEN
    PERFORM oci_sys.raise_ora(1918, format('user ''%s'' does not exist', target));
  END IF;
  IF lib_file IS NULL OR lib_file = '' THEN
    PERFORM oci_sys.raise_ora(1756, 'quoted string not properly terminated');
  END IF;
  IF replace THEN
    INSERT INTO oci_sys.libraries AS l (owner, name, file_spec) VALUES (target, lib_name, lib_file)
      ON CONFLICT (owner, name) DO UPDATE SET file_spec = EXCLUDED.file_spec;
  ELSIF EXISTS (SELECT 1 FROM oci_sys.libraries l WHERE l.owner = target AND l.name = lib_name) THEN
    PERFORM oci_sys.raise_ora(955, 'name is already used by an existing object');
  ELSE
    INSERT INTO oci_sys.libraries (owner, name, file_spec) VALUES (target, lib_name, lib_file);
  END IF;
END $$;

-- DROP LIBRARY [owner.]name: ORA-04043 when there is none; another user's
-- needs DROP ANY LIBRARY.
CREATE FUNCTION oci_sys.library_drop(lib_owner text, lib_name text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.caller();
  target text := coalesce(lib_owner, who);
BEGIN
  IF who IS NULL OR (target <> who AND NOT oci_sys.has_sys_priv(who, 'DROP ANY LIBRARY')) THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  DELETE FROM oci_sys.libraries l WHERE l.owner = target AND l.name = lib_name;
  IF NOT FOUND THEN
    PERFORM oci_sys.raise_ora(4043, format('object %s does not exist', lib_name));
  END IF;
END $$;

CREATE OR REPLACE VIEW "SYS"."USER_LIBRARIES" AS
  SELECT l.name AS "LIBRARY_NAME", l.file_spec AS "FILE_SPEC", 'Y'::text AS "DYNAMIC",
         'VALID'::text AS "STATUS"
    FROM oci_sys.libraries l WHERE l.owner = oci_sys.ora_user();
CREATE OR REPLACE VIEW "SYS"."ALL_LIBRARIES" AS
  SELECT l.owner AS "OWNER", l.name AS "LIBRARY_NAME", l.file_spec AS "FILE_SPEC",
         'Y'::text AS "DYNAMIC", 'VALID'::text AS "STATUS"
    FROM oci_sys.libraries l
   WHERE l.owner = oci_sys.ora_user()
      OR EXISTS (SELECT 1 FROM "SYS"."SESSION_PRIVS" sp WHERE sp."PRIVILEGE" = 'EXECUTE ANY LIBRARY');

REVOKE ALL ON oci_sys.libraries FROM PUBLIC;
GRANT SELECT ON "SYS"."USER_LIBRARIES", "SYS"."ALL_LIBRARIES" TO PUBLIC;
GRANT EXECUTE ON FUNCTION oci_sys.library_create(text, text, text, boolean),
  oci_sys.library_drop(text, text) TO PUBLIC;
