-- Oracle object types of the spatial option, in schema "MDSYS": the
-- SDO_GEOMETRY family and SDO_DIM_ARRAY, with their constructor functions,
-- the geometry metadata views and the coordinate-system list.
-- An object type is a composite type whose attributes keep Oracle's names and
-- order; a VARRAY or nested table is a domain over an array of its element
-- type, and a VARRAY's bound is both its check and the constraint's name
-- (oci_varray_<n>), which the client reads when it describes the type.
-- A column of such a type stores the Oracle object itself (not a PostGIS
-- geometry): a NULL attribute stays NULL, an atomically NULL object is NULL.
-- Not here: the user's own types (CREATE TYPE goes through the translator).

CREATE SCHEMA "MDSYS";
GRANT USAGE ON SCHEMA "MDSYS" TO PUBLIC;

CREATE TYPE "MDSYS"."SDO_POINT_TYPE" AS ("X" numeric, "Y" numeric, "Z" numeric);

CREATE DOMAIN "MDSYS"."SDO_ELEM_INFO_ARRAY" AS numeric[]
  CONSTRAINT oci_varray_1048576 CHECK (cardinality(VALUE) <= 1048576);
CREATE DOMAIN "MDSYS"."SDO_ORDINATE_ARRAY" AS numeric[]
  CONSTRAINT oci_varray_1048576 CHECK (cardinality(VALUE) <= 1048576);

CREATE TYPE "MDSYS"."SDO_GEOMETRY" AS (
  "SDO_GTYPE"     numeric,
  "SDO_SRID"      numeric,
  "SDO_POINT"     "MDSYS"."SDO_POINT_TYPE",
  "SDO_ELEM_INFO" "MDSYS"."SDO_ELEM_INFO_ARRAY",
  "SDO_ORDINATES" "MDSYS"."SDO_ORDINATE_ARRAY"
);

CREATE TYPE "MDSYS"."SDO_DIM_ELEMENT" AS (
  "SDO_DIMNAME"   oracle.varchar2(64),
  "SDO_LB"        numeric,
  "SDO_UB"        numeric,
  "SDO_TOLERANCE" numeric
);
CREATE DOMAIN "MDSYS"."SDO_DIM_ARRAY" AS "MDSYS"."SDO_DIM_ELEMENT"[]
  CONSTRAINT oci_varray_4 CHECK (cardinality(VALUE) <= 4);

-- Constructors: Oracle calls a type's name as a function.
CREATE FUNCTION "MDSYS"."SDO_POINT_TYPE"("X" numeric, "Y" numeric, "Z" numeric)
  RETURNS "MDSYS"."SDO_POINT_TYPE" LANGUAGE sql IMMUTABLE
  AS $$ SELECT ROW($1, $2, $3)::"MDSYS"."SDO_POINT_TYPE" $$;

CREATE FUNCTION "MDSYS"."SDO_ELEM_INFO_ARRAY"(VARIADIC numeric[])
  RETURNS "MDSYS"."SDO_ELEM_INFO_ARRAY" LANGUAGE sql IMMUTABLE
  AS $$ SELECT $1::"MDSYS"."SDO_ELEM_INFO_ARRAY" $$;
CREATE FUNCTION "MDSYS"."SDO_ELEM_INFO_ARRAY"()
  RETURNS "MDSYS"."SDO_ELEM_INFO_ARRAY" LANGUAGE sql IMMUTABLE
  AS $$ SELECT '{}'::"MDSYS"."SDO_ELEM_INFO_ARRAY" $$;
CREATE FUNCTION "MDSYS"."SDO_ORDINATE_ARRAY"(VARIADIC numeric[])
  RETURNS "MDSYS"."SDO_ORDINATE_ARRAY" LANGUAGE sql IMMUTABLE
  AS $$ SELECT $1::"MDSYS"."SDO_ORDINATE_ARRAY" $$;
CREATE FUNCTION "MDSYS"."SDO_ORDINATE_ARRAY"()
  RETURNS "MDSYS"."SDO_ORDINATE_ARRAY" LANGUAGE sql IMMUTABLE
  AS $$ SELECT '{}'::"MDSYS"."SDO_ORDINATE_ARRAY" $$;

CREATE FUNCTION "MDSYS"."SDO_GEOMETRY"("SDO_GTYPE" numeric, "SDO_SRID" numeric,
                                       "SDO_POINT" "MDSYS"."SDO_POINT_TYPE",
                                       "SDO_ELEM_INFO" "MDSYS"."SDO_ELEM_INFO_ARRAY",
                                       "SDO_ORDINATES" "MDSYS"."SDO_ORDINATE_ARRAY")
  RETURNS "MDSYS"."SDO_GEOMETRY" LANGUAGE sql IMMUTABLE
  AS $$ SELECT ROW($1, $2, $3, $4, $5)::"MDSYS"."SDO_GEOMETRY" $$;

CREATE FUNCTION "MDSYS"."SDO_DIM_ELEMENT"("SDO_DIMNAME" oracle.varchar2, "SDO_LB" numeric,
                                          "SDO_UB" numeric, "SDO_TOLERANCE" numeric)
  RETURNS "MDSYS"."SDO_DIM_ELEMENT" LANGUAGE sql IMMUTABLE
  AS $$ SELECT ROW($1, $2, $3, $4)::"MDSYS"."SDO_DIM_ELEMENT" $$;
CREATE FUNCTION "MDSYS"."SDO_DIM_ARRAY"(VARIADIC "MDSYS"."SDO_DIM_ELEMENT"[])
  RETURNS "MDSYS"."SDO_DIM_ARRAY" LANGUAGE sql IMMUTABLE
  AS $$ SELECT $1::"MDSYS"."SDO_DIM_ARRAY" $$;
CREATE FUNCTION "MDSYS"."SDO_DIM_ARRAY"()
  RETURNS "MDSYS"."SDO_DIM_ARRAY" LANGUAGE sql IMMUTABLE
  AS $$ SELECT '{}'::"MDSYS"."SDO_DIM_ARRAY" $$;

GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA "MDSYS" TO PUBLIC;

-- Geometry metadata: one row per (owner, table, column) with its dimension
-- array and srid. USER_SDO_GEOM_METADATA shows and writes the session
-- user's rows (an insert takes the session user as owner);
-- ALL_SDO_GEOM_METADATA shows the rows of every table the session may see.
-- Names are kept as written; a second row for the same column is refused
-- as a unique-key violation.
CREATE TABLE oci_sys.sdo_geom_metadata (
  owner       text NOT NULL DEFAULT oci_sys.ora_user(),
  table_name  oracle.varchar2(32) NOT NULL,
  column_name oracle.varchar2(1024) NOT NULL,
  diminfo     "MDSYS"."SDO_DIM_ARRAY",
  srid        numeric,
  CONSTRAINT sdo_geom_metadata_pk PRIMARY KEY (owner, table_name, column_name)
);

CREATE VIEW "SYS"."USER_SDO_GEOM_METADATA" AS
  SELECT table_name AS "TABLE_NAME", column_name AS "COLUMN_NAME", diminfo AS "DIMINFO",
         srid AS "SRID"
    FROM oci_sys.sdo_geom_metadata WHERE owner = oci_sys.ora_user();

CREATE VIEW "SYS"."ALL_SDO_GEOM_METADATA" AS
  SELECT m.owner AS "OWNER", m.table_name AS "TABLE_NAME", m.column_name AS "COLUMN_NAME",
         m.diminfo AS "DIMINFO", m.srid AS "SRID"
    FROM oci_sys.sdo_geom_metadata m
   WHERE m.owner = oci_sys.ora_user()
      OR EXISTS (SELECT 1 FROM oci_sys.relations r
                  WHERE r.owner = m.owner AND r.name = m.table_name::text AND r.visible);

GRANT INSERT, UPDATE, DELETE ON "SYS"."USER_SDO_GEOM_METADATA" TO PUBLIC;

-- Coordinate systems known to the server (PostGIS's table), as Oracle
-- lists them: a geographic system's text begins with GEOGCS.
CREATE VIEW "MDSYS"."CS_SRS" AS
  SELECT s.auth_name::text || ':' || s.auth_srid AS "CS_NAME", s.srid::numeric AS "SRID",
         s.auth_srid::numeric AS "AUTH_SRID", s.auth_name::text AS "AUTH_NAME",
         s.srtext::text AS "WKTEXT"
    FROM public.spatial_ref_sys s;
GRANT SELECT ON "MDSYS"."CS_SRS" TO PUBLIC;

-- The same systems as Oracle's coordinate reference systems by srid.
CREATE VIEW "MDSYS"."SDO_COORD_REF_SYSTEM" AS
  SELECT s.srid::numeric AS "SRID", s.auth_name::text || ':' || s.auth_srid AS "COORD_REF_SYS_NAME",
         CASE WHEN s.srtext LIKE 'GEOGCS%' THEN 'geographic 2D' ELSE 'projected' END
           AS "COORD_REF_SYS_KIND"
    FROM public.spatial_ref_sys s;
GRANT SELECT ON "MDSYS"."SDO_COORD_REF_SYSTEM" TO PUBLIC;

-- Spatial index metadata: the server builds no Oracle spatial indexes
-- (CREATE INDEX ... INDEXTYPE is refused), so the view lists none.
CREATE VIEW "SYS"."ALL_SDO_INDEX_METADATA" AS
  SELECT NULL::text AS "SDO_INDEX_OWNER", NULL::text AS "SDO_INDEX_TYPE", NULL::numeric AS "SDO_LEVEL",
         NULL::numeric AS "SDO_NUMTILES", NULL::numeric AS "SDO_MAXLEVEL", NULL::numeric AS "SDO_COMMIT_INTERVAL",
         NULL::text AS "SDO_INDEX_TABLE", NULL::text AS "SDO_INDEX_NAME", NULL::numeric AS "SDO_INDEX_PRIMARY",
         NULL::text AS "SDO_TSNAME", NULL::text AS "SDO_COLUMN_NAME", NULL::numeric AS "SDO_RTREE_HEIGHT",
         NULL::numeric AS "SDO_RTREE_NUM_NODES", NULL::numeric AS "SDO_RTREE_DIMENSIONALITY",
         NULL::numeric AS "SDO_RTREE_FANOUT", NULL::bytea AS "SDO_RTREE_ROOT", NULL::text AS "SDO_RTREE_SEQ_NAME",
         NULL::numeric AS "SDO_FIXED_META", NULL::text AS "SDO_TABLESPACE", NULL::numeric AS "SDO_INITIAL_EXTENT",
         NULL::numeric AS "SDO_NEXT_EXTENT", NULL::numeric AS "SDO_PCTINCREASE", NULL::numeric AS "SDO_MIN_EXTENTS",
         NULL::numeric AS "SDO_MAX_EXTENTS", NULL::numeric AS "SDO_INDEX_DIMS", NULL::text AS "SDO_LAYER_GTYPE",
         NULL::numeric AS "SDO_RTREE_PCTFREE", NULL::text AS "SDO_INDEX_PARTITION", NULL::text AS "SDO_PARTITIONED",
         NULL::numeric AS "SDO_RTREE_QUALITY", NULL::text AS "SDO_INDEX_VERSION", NULL::text AS "SDO_INDEX_GEODETIC",
         NULL::text AS "SDO_INDEX_STATUS", NULL::text AS "SDO_NL_INDEX_TABLE", NULL::text AS "SDO_DML_BATCH_SIZE",
         NULL::numeric AS "SDO_RTREE_ENT_XPND", NULL::"MDSYS"."SDO_GEOMETRY" AS "SDO_ROOT_MBR"
   WHERE false;
