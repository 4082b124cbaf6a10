-- Data dictionary: object types and the other kinds of schema object a
-- client probes for. TYPES, TYPE_ATTRS, TYPE_VERSIONS, TYPE_METHODS answer
-- for the user's object types (composite types, and subtypes as domains
-- over their supertype) and collections (domains over arrays); a type's TYPE_VERSIONS text is the Oracle text it was
-- created from (kept as the type's comment by CREATE TYPE), else one made
-- from its attributes. The server has no type methods, libraries, operators
-- or index types: those views exist with Oracle's columns and list nothing.
-- Not here: OBJECTS (62_..), the SDO catalogue views (80_mdsys.sql), XML
-- schemas and XML indexes (83_xmldb.sql).

-- The composite type holding an object type's attributes: its own, or for
-- a subtype (CREATE TYPE ... UNDER, a domain over its supertype) that of
-- the object type at the root of its chain.
CREATE FUNCTION oci_sys.object_relid(typid oid) RETURNS oid
  LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  WITH RECURSIVE up(oid, typtype, typbasetype, typrelid) AS (
    SELECT t.oid, t.typtype, t.typbasetype, t.typrelid FROM pg_catalog.pg_type t WHERE t.oid = typid
    UNION ALL
    SELECT b.oid, b.typtype, b.typbasetype, b.typrelid
      FROM pg_catalog.pg_type b JOIN up ON b.oid = up.typbasetype WHERE up.typtype = 'd')
  SELECT typrelid FROM up WHERE typtype = 'c'
$$;

CREATE VIEW oci_sys.dict_types AS
  SELECT s.owner, ty.oid, ty.typname::text AS name,
         CASE WHEN ty.typcategory = 'C' THEN 'OBJECT' ELSE 'COLLECTION' END AS typecode,
         CASE WHEN ty.typcategory = 'C' THEN
           (SELECT count(*) FROM pg_catalog.pg_attribute a
             WHERE a.attrelid = oci_sys.object_relid(ty.oid) AND a.attnum > 0 AND NOT a.attisdropped)
           ELSE 0 END::numeric AS attributes,
         ty.typtype = 'd' AND ty.typcategory = 'A' AS is_collection,
         s.owner = oci_sys.ora_user() AS own,
         s.owner = oci_sys.ora_user() OR pg_catalog.has_type_privilege(ty.oid, 'USAGE') AS visible,
         CASE WHEN ty.typtype = 'd' AND ty.typcategory = 'C' THEN ty.typbasetype END AS supertype
    FROM pg_catalog.pg_type ty JOIN oci_sys.user_schemas s ON s.nspoid = ty.typnamespace
   WHERE (ty.typtype = 'c' AND (SELECT c.relkind FROM pg_catalog.pg_class c WHERE c.oid = ty.typrelid) = 'c')
      OR (ty.typtype = 'd' AND (SELECT b.typcategory FROM pg_catalog.pg_type b WHERE b.oid = ty.typbasetype)
                               IN ('A', 'C'));

CREATE VIEW oci_sys.dict_types_cols AS
  SELECT t.owner AS "OWNER", t.name AS "TYPE_NAME", upper(md5(t.oid::text)) AS "TYPE_OID",
         t.typecode AS "TYPECODE", t.attributes AS "ATTRIBUTES", 0::numeric AS "METHODS",
         'NO'::text AS "PREDEFINED", 'NO'::text AS "INCOMPLETE", 'YES'::text AS "FINAL",
         'YES'::text AS "INSTANTIABLE", sup.owner AS "SUPERTYPE_OWNER", sup.typname::text AS "SUPERTYPE_NAME",
         CASE WHEN t.supertype IS NULL THEN t.attributes ELSE 0 END::numeric AS "LOCAL_ATTRIBUTES",
         0::numeric AS "LOCAL_METHODS", NULL::numeric AS "TYPEID", t.own, t.visible
    FROM oci_sys.dict_types t
    LEFT JOIN LATERAL (SELECT us.owner, b.typname FROM pg_catalog.pg_type b
                         JOIN oci_sys.user_schemas us ON us.nspoid = b.typnamespace
                        WHERE b.oid = t.supertype) sup ON true;
CREATE VIEW "SYS"."DBA_TYPES" AS
  SELECT "OWNER", "TYPE_NAME", "TYPE_OID", "TYPECODE", "ATTRIBUTES", "METHODS", "PREDEFINED", "INCOMPLETE",
         "FINAL", "INSTANTIABLE", "SUPERTYPE_OWNER", "SUPERTYPE_NAME", "LOCAL_ATTRIBUTES", "LOCAL_METHODS", "TYPEID"
    FROM oci_sys.dict_types_cols;
CREATE VIEW "SYS"."ALL_TYPES" AS
  SELECT "OWNER", "TYPE_NAME", "TYPE_OID", "TYPECODE", "ATTRIBUTES", "METHODS", "PREDEFINED", "INCOMPLETE",
         "FINAL", "INSTANTIABLE", "SUPERTYPE_OWNER", "SUPERTYPE_NAME", "LOCAL_ATTRIBUTES", "LOCAL_METHODS", "TYPEID"
    FROM oci_sys.dict_types_cols WHERE visible;
CREATE VIEW "SYS"."USER_TYPES" AS
  SELECT "TYPE_NAME", "TYPE_OID", "TYPECODE", "ATTRIBUTES", "METHODS", "PREDEFINED", "INCOMPLETE",
         "FINAL", "INSTANTIABLE", "SUPERTYPE_OWNER", "SUPERTYPE_NAME", "LOCAL_ATTRIBUTES", "LOCAL_METHODS", "TYPEID"
    FROM oci_sys.dict_types_cols WHERE own;

CREATE VIEW oci_sys.dict_type_attrs AS
  SELECT t.owner AS "OWNER", t.name AS "TYPE_NAME", a.attname::text AS "ATTR_NAME",
         NULL::text AS "ATTR_TYPE_MOD", o.data_type_owner AS "ATTR_TYPE_OWNER", o.data_type AS "ATTR_TYPE_NAME",
         CASE WHEN o.char_used IS NOT NULL THEN o.data_length END AS "LENGTH",
         o.data_precision AS "PRECISION", o.data_scale AS "SCALE",
         CASE o.char_used WHEN 'B' THEN 'CHAR_CS' WHEN 'C' THEN 'NCHAR_CS' END AS "CHARACTER_SET_NAME",
         a.attnum::numeric AS "ATTR_NO",
         CASE WHEN t.supertype IS NULL THEN 'NO' ELSE 'YES' END::text AS "INHERITED", t.own, t.visible
    FROM oci_sys.dict_types t
    JOIN pg_catalog.pg_attribute a
      ON a.attrelid = oci_sys.object_relid(t.oid) AND a.attnum > 0 AND NOT a.attisdropped
    LEFT JOIN LATERAL oci_sys.ora_type(a.atttypid, a.atttypmod) o ON true
   WHERE NOT t.is_collection;
CREATE VIEW "SYS"."DBA_TYPE_ATTRS" AS
  SELECT "OWNER", "TYPE_NAME", "ATTR_NAME", "ATTR_TYPE_MOD", "ATTR_TYPE_OWNER", "ATTR_TYPE_NAME", "LENGTH",
         "PRECISION", "SCALE", "CHARACTER_SET_NAME", "ATTR_NO", "INHERITED"
    FROM oci_sys.dict_type_attrs;
CREATE VIEW "SYS"."ALL_TYPE_ATTRS" AS
  SELECT "OWNER", "TYPE_NAME", "ATTR_NAME", "ATTR_TYPE_MOD", "ATTR_TYPE_OWNER", "ATTR_TYPE_NAME", "LENGTH",
         "PRECISION", "SCALE", "CHARACTER_SET_NAME", "ATTR_NO", "INHERITED"
    FROM oci_sys.dict_type_attrs WHERE visible;
CREATE VIEW "SYS"."USER_TYPE_ATTRS" AS
  SELECT "TYPE_NAME", "ATTR_NAME", "ATTR_TYPE_MOD", "ATTR_TYPE_OWNER", "ATTR_TYPE_NAME", "LENGTH",
         "PRECISION", "SCALE", "CHARACTER_SET_NAME", "ATTR_NO", "INHERITED"
    FROM oci_sys.dict_type_attrs WHERE own;

-- The text of a type: the Oracle source kept by CREATE TYPE, else one line
-- per attribute in Oracle's form. The views call it only for types the
-- reader may see; it reads the catalogue helpers with its owner's rights.
CREATE FUNCTION oci_sys.type_text(typid oid) RETURNS text
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT coalesce(pg_catalog.obj_description(typid, 'pg_type'),
    (SELECT 'TYPE ' || t.name || ' AS OBJECT (' || E'\n' ||
            string_agg('  ' || a."ATTR_NAME" || ' ' || a."ATTR_TYPE_NAME", E',\n' ORDER BY a."ATTR_NO") || ')'
       FROM oci_sys.dict_types t JOIN oci_sys.dict_type_attrs a ON a."OWNER" = t.owner AND a."TYPE_NAME" = t.name
      WHERE t.oid = typid AND NOT t.is_collection GROUP BY t.name),
    (SELECT 'TYPE ' || t.name || ' AS TABLE OF ' ||
            (SELECT o.data_type FROM pg_catalog.pg_type d, pg_catalog.pg_type b,
                    LATERAL oci_sys.ora_type(b.typelem, d.typtypmod) o
              WHERE d.oid = t.oid AND b.oid = d.typbasetype)
       FROM oci_sys.dict_types t WHERE t.oid = typid))
$$;

CREATE VIEW oci_sys.dict_type_versions AS
  SELECT t.owner AS "OWNER", t.name AS "TYPE_NAME", 1::numeric AS "VERSION#", t.typecode AS "TYPECODE",
         'VALID'::text AS "STATUS", l.n::numeric AS "LINE",
         l.line || CASE WHEN l.n < l.total THEN E'\n' ELSE '' END AS "TEXT",
         NULL::text AS "HASHCODE", t.own, t.visible
    FROM oci_sys.dict_types t
    CROSS JOIN LATERAL (
      SELECT x.line, x.n, count(*) OVER () AS total
        FROM regexp_split_to_table(oci_sys.type_text(t.oid), E'\n') WITH ORDINALITY AS x(line, n)) l;
CREATE VIEW "SYS"."DBA_TYPE_VERSIONS" AS
  SELECT "OWNER", "TYPE_NAME", "VERSION#", "TYPECODE", "STATUS", "LINE", "TEXT", "HASHCODE"
    FROM oci_sys.dict_type_versions;
CREATE VIEW "SYS"."ALL_TYPE_VERSIONS" AS
  SELECT "OWNER", "TYPE_NAME", "VERSION#", "TYPECODE", "STATUS", "LINE", "TEXT", "HASHCODE"
    FROM oci_sys.dict_type_versions WHERE visible;
CREATE VIEW "SYS"."USER_TYPE_VERSIONS" AS
  SELECT "TYPE_NAME", "VERSION#", "TYPECODE", "STATUS", "LINE", "TEXT", "HASHCODE"
    FROM oci_sys.dict_type_versions WHERE own;

-- Operators (CREATE OPERATOR): each binding is a function named as the
-- operator whose comment, "oci operator <function>", names the binding's
-- function; bindings are numbered in the order they were made.
CREATE VIEW oci_sys.dict_opbindings AS
  SELECT s.owner, p.proname::text AS operator_name,
         row_number() OVER (PARTITION BY p.pronamespace, p.proname ORDER BY p.oid)::numeric AS binding,
         substr(d.description, 14) AS function_name, ty.data_type_owner AS return_schema,
         ty.data_type AS return_type, s.owner = oci_sys.ora_user() AS own,
         s.owner = oci_sys.ora_user() OR pg_catalog.has_function_privilege(p.oid, 'EXECUTE') AS visible
    FROM pg_catalog.pg_proc p
    JOIN oci_sys.user_schemas s ON s.nspoid = p.pronamespace
    JOIN pg_catalog.pg_description d
      ON d.objoid = p.oid AND d.classoid = 'pg_catalog.pg_proc'::regclass AND d.objsubid = 0
    LEFT JOIN LATERAL oci_sys.ora_type(p.prorettype, -1) ty ON true
   WHERE starts_with(d.description, 'oci operator ');

CREATE VIEW "SYS"."USER_OPERATORS" AS
  SELECT owner AS "OWNER", operator_name AS "OPERATOR_NAME", count(*)::numeric AS "NUMBER_OF_BINDS"
    FROM oci_sys.dict_opbindings WHERE own GROUP BY owner, operator_name;
CREATE VIEW "SYS"."ALL_OPERATORS" AS
  SELECT owner AS "OWNER", operator_name AS "OPERATOR_NAME", count(*)::numeric AS "NUMBER_OF_BINDS"
    FROM oci_sys.dict_opbindings WHERE visible GROUP BY owner, operator_name;
CREATE VIEW "SYS"."USER_OPBINDINGS" AS
  SELECT owner AS "OWNER", operator_name AS "OPERATOR_NAME", binding AS "BINDING#",
         function_name AS "FUNCTION_NAME", return_schema AS "RETURN_SCHEMA",
         return_type AS "RETURN_TYPE", NULL::text AS "IMPLEMENTATION_TYPE_SCHEMA",
         NULL::text AS "IMPLEMENTATION_TYPE", NULL::text AS "PROPERTY"
    FROM oci_sys.dict_opbindings WHERE own;

-- Kinds the server has none of: Oracle's columns, no rows.
CREATE VIEW "SYS"."USER_TYPE_METHODS" AS
  SELECT NULL::text AS "TYPE_NAME", NULL::text AS "METHOD_NAME", NULL::numeric AS "METHOD_NO",
         NULL::text AS "METHOD_TYPE", NULL::numeric AS "PARAMETERS", NULL::numeric AS "RESULTS",
         NULL::text AS "FINAL", NULL::text AS "INSTANTIABLE", NULL::text AS "OVERRIDING",
         NULL::text AS "INHERITED"
   WHERE false;
CREATE VIEW "SYS"."ALL_TYPE_METHODS" AS
  SELECT NULL::text AS "OWNER", m.* FROM "SYS"."USER_TYPE_METHODS" m;
CREATE VIEW "SYS"."USER_LIBRARIES" AS
  SELECT NULL::text AS "LIBRARY_NAME", NULL::text AS "FILE_SPEC", NULL::text AS "DYNAMIC",
         NULL::text AS "STATUS"
   WHERE false;
CREATE VIEW "SYS"."USER_INDEXTYPE_OPERATORS" AS
  SELECT NULL::text AS "OWNER", NULL::text AS "INDEXTYPE_NAME", NULL::text AS "OPERATOR_SCHEMA",
         NULL::text AS "OPERATOR_NAME", NULL::numeric AS "BINDING#"
   WHERE false;
