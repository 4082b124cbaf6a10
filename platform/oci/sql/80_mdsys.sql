-- Oracle object types of the spatial option, in schema "MDSYS": the
-- SDO_GEOMETRY family and SDO_DIM_ARRAY, with their constructor functions,
-- the SDO_AGGR_MBR aggregate,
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

-- The compact wire form of an SDO_GEOMETRY that the client asks for in
-- place of the composite's generic binary form (the stand-in's server
-- module liboci_server.so: each number's digits as stored, in one buffer).
-- The form's version is in the name (here _1, in the module's symbol and
-- in the client's call): a module built from other sources either writes
-- this form or lacks the symbol, and then, as where no module is
-- installed, the routine is not made and the client reads the generic form.
DO $$
BEGIN
  CREATE FUNCTION "MDSYS".oci_sdo_wire_1("MDSYS"."SDO_GEOMETRY") RETURNS bytea
    LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE AS 'liboci_server', 'oci_sdo_wire_1';
EXCEPTION WHEN undefined_file OR undefined_function THEN
  NULL;
END $$;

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

-- SDO_AGGR_MBR: the bounding rectangle of a set of geometries, as Oracle
-- gives it: an optimised rectangle (etype 1003, interpretation 3) of
-- gtype 2003, or 3003 when the values carry z (the third ordinate of a
-- 3-dimensional value without measure, or of a 4-dimensional one whose
-- measure is the fourth); NULL when every value is NULL. The srid is the
-- first value's. The state: minx, miny, maxx, maxy, minz, maxz, srid, seen.
CREATE FUNCTION "MDSYS".oci_aggr_mbr_step(state numeric[], g "MDSYS"."SDO_GEOMETRY")
  RETURNS numeric[] LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  dims integer;
  lrs integer;
  zpos integer := 0;
  ords numeric[];
  i integer;
  x numeric; y numeric; z numeric;
BEGIN
  IF g IS NULL OR g."SDO_GTYPE" IS NULL THEN RETURN state; END IF;
  dims := greatest(trunc(g."SDO_GTYPE" / 1000)::integer, 2);
  lrs := (trunc(g."SDO_GTYPE" / 100)::integer) % 10;
  IF (dims = 3 AND lrs = 0) OR (dims = 4 AND lrs <> 3) THEN zpos := 3; END IF;
  IF state IS NULL THEN
    state := ARRAY[NULL, NULL, NULL, NULL, NULL, NULL, g."SDO_SRID", 0]::numeric[];
  END IF;
  ords := g."SDO_ORDINATES";
  -- A row IS NOT NULL only when all its fields are: a point without z is
  -- tested as NOT (... IS NULL).
  IF (ords IS NULL OR cardinality(ords) = 0) AND NOT (g."SDO_POINT" IS NULL) THEN
    ords := ARRAY[(g."SDO_POINT")."X", (g."SDO_POINT")."Y", (g."SDO_POINT")."Z"];
    dims := 3;
    zpos := CASE WHEN (g."SDO_POINT")."Z" IS NULL THEN 0 ELSE 3 END;
  END IF;
  IF ords IS NULL THEN RETURN state; END IF;
  i := 1;
  WHILE i + 1 <= cardinality(ords) LOOP
    x := ords[i]; y := ords[i + 1];
    IF x IS NOT NULL AND y IS NOT NULL THEN
      state[1] := least(coalesce(state[1], x), x);
      state[2] := least(coalesce(state[2], y), y);
      state[3] := greatest(coalesce(state[3], x), x);
      state[4] := greatest(coalesce(state[4], y), y);
      state[8] := 1;
    END IF;
    IF zpos > 0 AND i + zpos - 1 <= cardinality(ords) THEN
      z := ords[i + zpos - 1];
      IF z IS NOT NULL THEN
        state[5] := least(coalesce(state[5], z), z);
        state[6] := greatest(coalesce(state[6], z), z);
      END IF;
    END IF;
    i := i + dims;
  END LOOP;
  RETURN state;
END $$;

CREATE FUNCTION "MDSYS".oci_aggr_mbr_final(state numeric[])
  RETURNS "MDSYS"."SDO_GEOMETRY" LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
    WHEN state IS NULL OR state[8] = 0 THEN NULL
    WHEN state[5] IS NULL THEN
      ROW(2003::numeric, state[7], NULL::"MDSYS"."SDO_POINT_TYPE", ARRAY[1, 1003, 3]::numeric[],
          ARRAY[state[1], state[2], state[3], state[4]])::"MDSYS"."SDO_GEOMETRY"
    ELSE
      ROW(3003::numeric, state[7], NULL::"MDSYS"."SDO_POINT_TYPE", ARRAY[1, 1003, 3]::numeric[],
          ARRAY[state[1], state[2], state[5], state[3], state[4], state[6]])::"MDSYS"."SDO_GEOMETRY"
  END $$;

CREATE AGGREGATE "MDSYS"."SDO_AGGR_MBR"("MDSYS"."SDO_GEOMETRY") (
  SFUNC = "MDSYS".oci_aggr_mbr_step,
  STYPE = numeric[],
  FINALFUNC = "MDSYS".oci_aggr_mbr_final
);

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
