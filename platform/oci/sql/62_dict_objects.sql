-- Data dictionary: OBJECTS (tables, views, sequences, indexes, procedures,
-- functions, packages and their bodies, triggers, types, and the kinds of
-- catalogue_objects). A package is the
-- set of routines named "PACKAGE.MEMBER" in its owner's schema. Trigger
-- functions are listed through their triggers, not as functions.
-- CREATED and LAST_DDL_TIME come from the DDL guard's record; objects made
-- before it saw them take their owner's creation time.
-- Not here: per-kind detail views (61_, 63_, 64_).

-- Compilation errors of stored units. A unit the translator cannot compile
-- is not created on this server; the client records its first error here
-- (oci_sys.record_compile_error, with an empty text once the unit compiles),
-- which the *_ERRORS views list as Oracle lists an invalid unit's errors,
-- and OBJECTS lists such a unit as INVALID while no object has its name.
CREATE TABLE oci_sys.compile_errors (
  owner    text NOT NULL,
  name     text NOT NULL,
  type     text NOT NULL,
  line     integer NOT NULL,
  position integer NOT NULL,
  text     text NOT NULL,
  PRIMARY KEY (owner, name, type)
);

-- Views a column type change left without a server view (64_dict_code.sql,
-- oci_sys.retype_under_views): Oracle keeps such a view and marks it
-- INVALID until it compiles again, on its next use or ALTER VIEW ...
-- COMPILE. Each row keeps what remaking the view needs: the query as the
-- server read it (names qualified), the Oracle text, the owner, grants,
-- comments and triggers as statements, and the set-aside views it selects
-- from (made first).
CREATE TABLE oci_sys.invalid_views (
  owner       text NOT NULL,
  name        text NOT NULL,
  nspoid      oid NOT NULL,
  owner_role  oid NOT NULL,
  server_text text NOT NULL,
  oracle_text text,
  acl         aclitem[],
  restore     text[] NOT NULL DEFAULT '{}',
  uses        text[] NOT NULL DEFAULT '{}',
  created     timestamp(0),
  depth       integer NOT NULL,
  PRIMARY KEY (owner, name)
);

-- Records (error text non-empty) or clears the errors of owner.name of the
-- given type. Only that schema's user, or SYS, may.
CREATE FUNCTION oci_sys.record_compile_error(owner text, name text, type text, line integer, col integer,
                                             error text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.caller();
  o text := owner;
BEGIN
  IF who IS NULL OR (who <> o AND who <> 'SYS') THEN PERFORM oci_sys.deny(); END IF;
  DELETE FROM oci_sys.compile_errors e
   WHERE e.owner = o AND e.name = record_compile_error.name AND e.type = record_compile_error.type;
  IF error <> '' THEN
    INSERT INTO oci_sys.compile_errors VALUES (o, name, type, line, col, error);
  END IF;
END $$;

-- Objects the server keeps as catalogue entries only (operators, index
-- types, libraries, synonyms): none here; 99_user_objects.sql replaces
-- this once their tables exist.
CREATE VIEW oci_sys.catalogue_objects AS
  SELECT NULL::text COLLATE "C" AS owner, NULL::text COLLATE "C" AS name, 0::oid AS oid,
         0::oid AS classid, NULL::text AS type, 1 AS namespace, false AS own, false AS visible, true AS valid
   WHERE false;

CREATE VIEW oci_sys.object_list AS
  SELECT r.owner, r.name, r.oid, 'pg_class'::regclass::oid AS classid,
         CASE r.relkind WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW' WHEN 'S' THEN 'SEQUENCE'
                        WHEN 'i' THEN 'INDEX' ELSE 'TABLE' END AS type,
         CASE WHEN r.relkind = 'i' THEN 4 ELSE 1 END AS namespace,
         r.own,
         CASE WHEN r.relkind = 'i'
              THEN r.own OR EXISTS (SELECT 1 FROM pg_catalog.pg_index x JOIN oci_sys.relations t ON t.oid = x.indrelid
                                     WHERE x.indexrelid = r.oid AND t.visible)
              ELSE r.visible END AS visible, true AS valid
    FROM oci_sys.relations r
   WHERE r.relkind IN ('r', 'p', 'f', 'v', 'm', 'S', 'i')
  UNION ALL
  SELECT s.owner, p.proname::text, p.oid, 'pg_proc'::regclass::oid,
         CASE WHEN p.prokind = 'p' THEN 'PROCEDURE' ELSE 'FUNCTION' END, 1,
         s.owner = oci_sys.ora_user(),
         s.owner = oci_sys.ora_user() OR pg_catalog.has_function_privilege(p.oid, 'EXECUTE'),
         NOT EXISTS (SELECT 1 FROM oci_sys.compile_errors e
                      WHERE e.owner = s.owner AND e.name = p.proname AND e.type IN ('PROCEDURE', 'FUNCTION'))
    FROM pg_catalog.pg_proc p JOIN oci_sys.user_schemas s ON s.nspoid = p.pronamespace
   WHERE position('.' IN p.proname) = 0 AND p.prorettype <> 'pg_catalog.trigger'::regtype
     -- An operator's bindings are the operator's (catalogue_objects).
     AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_description d
                      WHERE d.objoid = p.oid AND d.classoid = 'pg_catalog.pg_proc'::regclass
                        AND d.objsubid = 0 AND starts_with(d.description, 'oci operator '))
  UNION ALL
  -- A package and its body: the one whose last compilation failed is
  -- INVALID (a body that does not compile beside its package).
  SELECT s.owner, k.pkg, k.oid, 'pg_proc'::regclass::oid, t.type, t.ns,
         s.owner = oci_sys.ora_user(),
         s.owner = oci_sys.ora_user() OR k.exec,
         NOT EXISTS (SELECT 1 FROM oci_sys.compile_errors e
                      WHERE e.owner = s.owner AND e.name = k.pkg AND e.type = t.type)
    FROM (SELECT p.pronamespace, split_part(p.proname, '.', 1) AS pkg, min(p.oid) AS oid,
                 bool_or(pg_catalog.has_function_privilege(p.oid, 'EXECUTE')) AS exec,
                 bool_or(p.prolang = (SELECT l.oid FROM pg_catalog.pg_language l
                                       WHERE l.lanname = 'plpgsql')) AS body
            FROM pg_catalog.pg_proc p WHERE position('.' IN p.proname) > 0
           GROUP BY 1, 2) k
    JOIN oci_sys.user_schemas s ON s.nspoid = k.pronamespace
    -- The body is there while its (PL/pgSQL) routines are: a header alone
    -- has only its own marker, constants and variables.
    CROSS JOIN (VALUES ('PACKAGE', 1), ('PACKAGE BODY', 2)) t(type, ns)
   WHERE t.ns = 1 OR k.body
  UNION ALL
  SELECT r.owner, tg.tgname::text, tg.oid, 'pg_trigger'::regclass::oid, 'TRIGGER', 3, r.own, r.visible, true
    FROM pg_catalog.pg_trigger tg JOIN oci_sys.relations r ON r.oid = tg.tgrelid
   WHERE NOT tg.tgisinternal
  UNION ALL
  SELECT s.owner, ty.typname::text, ty.oid, 'pg_type'::regclass::oid, 'TYPE', 1,
         s.owner = oci_sys.ora_user(), true, true
    FROM pg_catalog.pg_type ty JOIN oci_sys.user_schemas s ON s.nspoid = ty.typnamespace
   WHERE ty.typtype IN ('c', 'd', 'e', 'b') AND ty.typcategory <> 'A'
     AND (ty.typrelid = 0 OR (SELECT c.relkind FROM pg_catalog.pg_class c WHERE c.oid = ty.typrelid) = 'c')
  UNION ALL
  SELECT * FROM oci_sys.catalogue_objects
  UNION ALL
  -- Views waiting to compile again: INVALID, no server object.
  SELECT v.owner, v.name, 0::oid, 0::oid, 'VIEW', 1, v.owner = oci_sys.ora_user(),
         v.owner = oci_sys.ora_user()
         OR EXISTS (SELECT 1 FROM pg_catalog.aclexplode(v.acl) a
                     WHERE a.grantee = 0 OR pg_catalog.pg_has_role(a.grantee, 'USAGE')), false
    FROM oci_sys.invalid_views v
  UNION ALL
  -- Units that did not compile, while no routine has their name.
  SELECT e.owner, e.name, 0::oid, 0::oid, e.type, CASE WHEN e.type = 'PACKAGE BODY' THEN 2 ELSE 1 END,
         e.owner = oci_sys.ora_user(), e.owner = oci_sys.ora_user(), false
    FROM oci_sys.compile_errors e
   WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_proc p JOIN oci_sys.user_schemas s ON s.nspoid = p.pronamespace
                      WHERE s.owner = e.owner
                        AND (p.proname = e.name OR starts_with(p.proname, e.name || '.'))
                        AND (e.type <> 'PACKAGE BODY'
                             OR p.prolang = (SELECT l.oid FROM pg_catalog.pg_language l
                                              WHERE l.lanname = 'plpgsql')));

CREATE VIEW oci_sys.dict_objects AS
  SELECT o.owner AS "OWNER", o.name AS "OBJECT_NAME", NULL::text AS "SUBOBJECT_NAME",
         o.oid::bigint::numeric AS "OBJECT_ID",
         CASE WHEN o.type IN ('TABLE', 'INDEX', 'MATERIALIZED VIEW') THEN o.oid::bigint::numeric END AS "DATA_OBJECT_ID",
         o.type AS "OBJECT_TYPE",
         coalesce(ot.created, p.created)::oracle.date AS "CREATED",
         coalesce(ot.last_ddl, ot.created, p.created)::oracle.date AS "LAST_DDL_TIME",
         to_char(coalesce(ot.last_ddl, ot.created, p.created), 'YYYY-MM-DD:HH24:MI:SS') AS "TIMESTAMP",
         CASE WHEN o.valid THEN 'VALID' ELSE 'INVALID' END AS "STATUS", 'N'::text AS "TEMPORARY", 'N'::text AS "GENERATED",
         'N'::text AS "SECONDARY", o.namespace::numeric AS "NAMESPACE", NULL::text AS "EDITION_NAME",
         o.own, o.visible
    FROM oci_sys.object_list o
    LEFT JOIN oci_sys.object_times ot ON ot.classid = o.classid AND ot.objid = o.oid
    LEFT JOIN oci_sys.principals p ON p.name = o.owner;

CREATE VIEW "SYS"."DBA_OBJECTS" AS
  SELECT "OWNER", "OBJECT_NAME", "SUBOBJECT_NAME", "OBJECT_ID", "DATA_OBJECT_ID", "OBJECT_TYPE",
         "CREATED", "LAST_DDL_TIME", "TIMESTAMP", "STATUS", "TEMPORARY", "GENERATED", "SECONDARY",
         "NAMESPACE", "EDITION_NAME"
    FROM oci_sys.dict_objects;
CREATE VIEW "SYS"."ALL_OBJECTS" AS
  SELECT "OWNER", "OBJECT_NAME", "SUBOBJECT_NAME", "OBJECT_ID", "DATA_OBJECT_ID", "OBJECT_TYPE",
         "CREATED", "LAST_DDL_TIME", "TIMESTAMP", "STATUS", "TEMPORARY", "GENERATED", "SECONDARY",
         "NAMESPACE", "EDITION_NAME"
    FROM oci_sys.dict_objects WHERE visible;
CREATE VIEW "SYS"."USER_OBJECTS" AS
  SELECT "OBJECT_NAME", "SUBOBJECT_NAME", "OBJECT_ID", "DATA_OBJECT_ID", "OBJECT_TYPE",
         "CREATED", "LAST_DDL_TIME", "TIMESTAMP", "STATUS", "TEMPORARY", "GENERATED", "SECONDARY",
         "NAMESPACE", "EDITION_NAME"
    FROM oci_sys.dict_objects WHERE own;
