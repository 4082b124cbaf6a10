-- External-procedure libraries (CREATE LIBRARY): the name and file a user
-- declared, listed by USER_LIBRARIES and ALL_LIBRARIES. An external declaration over a
-- library (AS LANGUAGE C LIBRARY lib NAME "symbol") becomes a server C
-- function of the library's file (oci_sys.library_function): the server
-- loads the file into itself when the function first runs, so the file
-- must be a module built for this server.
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

-- The external declaration routine_name (a routine "P.F" of a package or a standalone
-- F) of schema fn_schema over the symbol of library [lib_owner.]lib_name
-- (the schema's own, else the caller's, when lib_owner is NULL): a STRICT
-- LANGUAGE C function
-- of the library's file taking arg_types and returning ret_type (NULL: a
-- procedure), owned by the schema's owner. The caller makes routines in
-- fn_schema (its own, or CREATE ANY PROCEDURE) and owns the library or
-- holds EXECUTE ANY LIBRARY (ORA-01031); a library that does not exist is
-- ORA-06520 as Oracle's first call of it would be, a file that is not an
-- absolute path or a symbol that is not a C name ORA-06521. Types are
-- named as the translator writes them and resolved in the schema's path.
-- The server loads the file to check the symbol: a file that is not there
-- (ORA-06520) or lacks the symbol (ORA-06521) gives a routine raising that
-- error at each call instead, so a library may be declared before its file
-- is in place, as Oracle's is.
CREATE FUNCTION oci_sys.library_function(fn_schema text, routine_name text, arg_types text[],
                                         ret_type text, lib_owner text, lib_name text,
                                         symbol text)
  RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  AS $$
DECLARE
  who text := oci_sys.caller();
  owner_of_lib text := coalesce(lib_owner, fn_schema);
  file text;
  args text := '';
  ret text := 'void';
  t text;
  schema_owner regrole;
  -- The qualified name of a type written as the schema's code writes it.
  qualified text;
BEGIN
  IF who IS NULL OR (fn_schema <> who AND NOT oci_sys.has_sys_priv(who, 'CREATE ANY PROCEDURE'))
     OR (owner_of_lib <> who AND NOT oci_sys.has_sys_priv(who, 'EXECUTE ANY LIBRARY')
         AND owner_of_lib <> fn_schema) THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  SELECT l.file_spec INTO file FROM oci_sys.libraries l
   WHERE l.owner = owner_of_lib AND l.name = lib_name;
  -- An unqualified library a session made for the current schema it set
  -- is catalogued under the session's user.
  IF file IS NULL AND lib_owner IS NULL THEN
    SELECT l.file_spec INTO file FROM oci_sys.libraries l WHERE l.owner = who AND l.name = lib_name;
  END IF;
  IF file IS NULL THEN
    PERFORM oci_sys.raise_ora(6520, format('PL/SQL: Error loading external library %s.%s',
                                           owner_of_lib, lib_name));
  END IF;
  IF left(file, 1) <> '/' OR symbol !~ '^[A-Za-z_][A-Za-z0-9_]*$' THEN
    PERFORM oci_sys.raise_ora(6521, format('PL/SQL: Error mapping function %s', symbol));
  END IF;
  SELECT n.nspowner::regrole INTO schema_owner FROM pg_catalog.pg_namespace n
   WHERE n.nspname = fn_schema;
  IF schema_owner IS NULL THEN
    PERFORM oci_sys.raise_ora(1918, format('user ''%s'' does not exist', fn_schema));
  END IF;
  PERFORM pg_catalog.set_config('search_path', format('%I, "SYS", public, oracle', fn_schema), true);
  FOREACH t IN ARRAY coalesce(arg_types, '{}'::text[]) LOOP
    SELECT format('%I.%I', n.nspname, y.typname) INTO qualified
      FROM pg_catalog.pg_type y JOIN pg_catalog.pg_namespace n ON n.oid = y.typnamespace
     WHERE y.oid = t::regtype;
    args := args || CASE WHEN args = '' THEN '' ELSE ', ' END || qualified;
  END LOOP;
  IF ret_type IS NOT NULL THEN
    SELECT format('%I.%I', n.nspname, y.typname) INTO ret
      FROM pg_catalog.pg_type y JOIN pg_catalog.pg_namespace n ON n.oid = y.typnamespace
     WHERE y.oid = ret_type::regtype;
  END IF;
  -- The server checks the file and its symbol now; a library whose file is
  -- not (yet) in place, lies where the server may not read it, or lacks
  -- the symbol, gives a routine that fails each call as Oracle's call of
  -- it would. (This routine's owner may make C functions, so the one
  -- privilege the statement can lack is the server's access to the file.)
  BEGIN
    EXECUTE format('CREATE OR REPLACE FUNCTION %I.%I(%s) RETURNS %s LANGUAGE C STRICT AS %L, %L',
                   fn_schema, routine_name, args, ret, file, symbol);
  EXCEPTION
    WHEN undefined_file OR undefined_function OR invalid_parameter_value
         OR insufficient_privilege THEN
      EXECUTE format('CREATE OR REPLACE FUNCTION %I.%I(%s) RETURNS %s LANGUAGE plpgsql AS %L',
                     fn_schema, routine_name, args, ret,
                     format('BEGIN PERFORM oci_sys.raise_ora(%s, %L); END',
                            CASE WHEN SQLSTATE = '42883' THEN 6521 ELSE 6520 END,
                            CASE WHEN SQLSTATE = '42883'
                                 THEN format('PL/SQL: Error mapping function %s', symbol)
                                 ELSE format('PL/SQL: Error loading external library %s: %s',
                                             lib_name, SQLERRM) END));
  END;
  EXECUTE format('ALTER FUNCTION %I.%I(%s) OWNER TO %s', fn_schema, routine_name, args,
                 schema_owner);
END $$;

REVOKE ALL ON oci_sys.libraries FROM PUBLIC;
GRANT SELECT ON "SYS"."USER_LIBRARIES", "SYS"."ALL_LIBRARIES" TO PUBLIC;
GRANT EXECUTE ON FUNCTION oci_sys.library_create(text, text, text, boolean),
  oci_sys.library_drop(text, text),
  oci_sys.library_function(text, text, text[], text, text, text, text) TO PUBLIC;
