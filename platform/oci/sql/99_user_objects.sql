-- Data dictionary: the OBJECTS rows of the schema objects kept as
-- catalogue entries (operators, index types, libraries, synonyms, global
-- temporary tables), and the
-- ALL_ and DBA_ forms of the operator views. Loaded after the files that
-- make their tables (99_libraries.sql, 99_schema_objects.sql); it replaces
-- 62_dict_objects.sql's empty catalogue_objects. An operator is one row
-- whatever its bindings (the bindings' functions are not FUNCTION rows).
-- The entries kept in tables have no server oid: their OBJECT_ID is made
-- from their kind, owner and name.

-- Above the oids the server hands out, stable across sessions.
CREATE FUNCTION oci_sys.catalogue_object_id(kind text, owner text, name text) RETURNS oid
  LANGUAGE sql IMMUTABLE AS
$$ SELECT oid(2147483648 + (hashtext(kind || ' ' || owner || '.' || name)::bigint & 2147483647)) $$;

CREATE OR REPLACE VIEW oci_sys.catalogue_objects AS
  SELECT s.owner, p.proname::text AS name, min(p.oid) AS oid, 'pg_proc'::regclass::oid AS classid,
         'OPERATOR'::text AS type, 1 AS namespace, s.owner = oci_sys.ora_user() AS own,
         s.owner = oci_sys.ora_user() OR bool_or(pg_catalog.has_function_privilege(p.oid, 'EXECUTE'))
           AS visible,
         true AS valid
    FROM pg_catalog.pg_proc p
    JOIN oci_sys.user_schemas s ON s.nspoid = p.pronamespace
    JOIN pg_catalog.pg_description d
      ON d.objoid = p.oid AND d.classoid = 'pg_catalog.pg_proc'::regclass AND d.objsubid = 0
   WHERE starts_with(d.description, 'oci operator ')
   GROUP BY s.owner, p.proname
  UNION ALL
  SELECT o.owner, o.name, oci_sys.catalogue_object_id(o.type, o.owner, o.name), 0::oid, o.type, 1,
         o.owner = oci_sys.ora_user(), o.visible, true
    FROM (SELECT i.owner, i.name, 'INDEXTYPE'::text AS type, true AS visible
            FROM oci_sys.indextypes i
          UNION ALL
          SELECT l.owner, l.name, 'LIBRARY',
                 l.owner = oci_sys.ora_user()
                 OR EXISTS (SELECT 1 FROM "SYS"."SESSION_PRIVS" sp
                             WHERE sp."PRIVILEGE" = 'EXECUTE ANY LIBRARY')
            FROM oci_sys.libraries l
          UNION ALL
          SELECT y.owner, y.synonym_name, 'SYNONYM', y.owner IN ('PUBLIC', oci_sys.ora_user())
            FROM oci_sys.synonyms y
          UNION ALL
          -- Global temporary tables, by their kept definitions (57_temp_tables.sql).
          SELECT g.owner, g.name, 'TABLE',
                 g.owner = oci_sys.ora_user() OR oci_sys.ora_user() = ANY (g.grantees)
                 OR 'PUBLIC' = ANY (g.grantees)
            FROM oci_sys.temporary_tables g) o;

CREATE OR REPLACE VIEW "SYS"."ALL_OPERATORS" AS
  SELECT owner AS "OWNER", operator_name AS "OPERATOR_NAME", count(*)::numeric AS "NUMBER_OF_BINDS"
    FROM oci_sys.dict_opbindings WHERE visible GROUP BY owner, operator_name;
CREATE VIEW "SYS"."DBA_OPERATORS" AS
  SELECT owner AS "OWNER", operator_name AS "OPERATOR_NAME", count(*)::numeric AS "NUMBER_OF_BINDS"
    FROM oci_sys.dict_opbindings GROUP BY owner, operator_name;

CREATE VIEW oci_sys.dict_opbindings_rows AS
  SELECT owner AS "OWNER", operator_name AS "OPERATOR_NAME", binding AS "BINDING#",
         function_name AS "FUNCTION_NAME", return_schema AS "RETURN_SCHEMA",
         return_type AS "RETURN_TYPE", NULL::text AS "IMPLEMENTATION_TYPE_SCHEMA",
         NULL::text AS "IMPLEMENTATION_TYPE", NULL::text AS "PROPERTY", own, visible
    FROM oci_sys.dict_opbindings;
CREATE VIEW "SYS"."ALL_OPBINDINGS" AS
  SELECT "OWNER", "OPERATOR_NAME", "BINDING#", "FUNCTION_NAME", "RETURN_SCHEMA", "RETURN_TYPE",
         "IMPLEMENTATION_TYPE_SCHEMA", "IMPLEMENTATION_TYPE", "PROPERTY"
    FROM oci_sys.dict_opbindings_rows WHERE visible;
CREATE VIEW "SYS"."DBA_OPBINDINGS" AS
  SELECT "OWNER", "OPERATOR_NAME", "BINDING#", "FUNCTION_NAME", "RETURN_SCHEMA", "RETURN_TYPE",
         "IMPLEMENTATION_TYPE_SCHEMA", "IMPLEMENTATION_TYPE", "PROPERTY"
    FROM oci_sys.dict_opbindings_rows;

GRANT SELECT ON "SYS"."ALL_OPBINDINGS" TO PUBLIC;
GRANT EXECUTE ON FUNCTION oci_sys.catalogue_object_id(text, text, text) TO PUBLIC;
