-- The primary filters of the spatial searches: Oracle's SDO_FILTER on
-- SDO_GEOMETRY values, and the envelope operator of ST_GEOMETRY values
-- (the translator sends <schema>.ST_EnvIntersects(...) of any schema here).
-- Both compare bounding rectangles only; touching rectangles meet.
-- Not here: the geometry types themselves (80_mdsys.sql for SDO_GEOMETRY,
-- the repository's installer for ST_GEOMETRY).

-- 'TRUE' when the bounding rectangles of the two geometries meet, else
-- 'FALSE' (a NULL geometry meets nothing). The parameter text
-- ('querytype=window') is not read.
CREATE FUNCTION "MDSYS"."SDO_FILTER"(g1 "MDSYS"."SDO_GEOMETRY", g2 "MDSYS"."SDO_GEOMETRY", params text)
  RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN a[8] = 1 AND b[8] = 1 AND a[1] <= b[3] AND b[1] <= a[3] AND a[2] <= b[4] AND b[2] <= a[4]
              THEN 'TRUE' ELSE 'FALSE' END
    FROM (SELECT "MDSYS".oci_aggr_mbr_step(NULL, g1) AS a, "MDSYS".oci_aggr_mbr_step(NULL, g2) AS b) m
$$;
GRANT EXECUTE ON FUNCTION "MDSYS"."SDO_FILTER"("MDSYS"."SDO_GEOMETRY", "MDSYS"."SDO_GEOMETRY", text) TO PUBLIC;

-- MDSYS.SDO_CS.VIEWPORT_TRANSFORM: an optimized rectangle of the viewport
-- (its corners longitudes and latitudes) as a geometry of the geodetic
-- srid to_srid. The corners stand as given (the rectangle is not densified
-- into a polygon: the window filters read its bounding rectangle alone);
-- a NULL geometry gives NULL.
CREATE FUNCTION "MDSYS"."SDO_CS.VIEWPORT_TRANSFORM"(g "MDSYS"."SDO_GEOMETRY", to_srid numeric)
  RETURNS "MDSYS"."SDO_GEOMETRY" LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN g IS NULL THEN NULL::"MDSYS"."SDO_GEOMETRY"
              ELSE ROW((g)."SDO_GTYPE", to_srid, (g)."SDO_POINT", (g)."SDO_ELEM_INFO",
                       (g)."SDO_ORDINATES")::"MDSYS"."SDO_GEOMETRY" END
$$;
GRANT EXECUTE ON FUNCTION "MDSYS"."SDO_CS.VIEWPORT_TRANSFORM"("MDSYS"."SDO_GEOMETRY", numeric) TO PUBLIC;

-- 1 when the envelope attributes (MINX, MINY, MAXX, MAXY) of an
-- ST_GEOMETRY value meet the rectangle, else 0 (also for NULL, and for an
-- empty value: one whose envelope attributes are zeros that stand for no
-- place and whose NUMPTS attribute, where the type has one, is 0). One
-- expression, which the server puts in place of the call, so that a search
-- over many rows pays no call per row; the NUMPTS attribute is read (from
-- the value's JSON form, which every type has) only for an all-zero
-- envelope. STABLE as that JSON form is. Opened to PUBLIC with the other
-- routines of oci_sys (99_grants.sql).
CREATE FUNCTION oci_sys.st_envintersects(g anyelement, minx float8, miny float8, maxx float8, maxy float8)
  RETURNS numeric LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN (g)."MINX" <= maxx AND (g)."MINY" <= maxy AND (g)."MAXX" >= minx
                   AND (g)."MAXY" >= miny
                   AND NOT ((g)."MINX" = 0 AND (g)."MINY" = 0 AND (g)."MAXX" = 0 AND (g)."MAXY" = 0
                            AND (to_jsonb(g)->>'NUMPTS')::numeric = 0)
              THEN 1 ELSE 0 END::numeric
$$;

-- The window of ST_EnvIntersects as an ST index's key (oci_sys.st_index_key,
-- 83_st_index.sql) is tested: the box of the four-dimensional points
-- (minx, miny, maxx, maxy) whose envelope meets the rectangle, touching
-- ones included. The translator puts "<key of the value> <@
-- st_window_key(<window>)" in place of the operator's call where the
-- call's NULL would answer as its 0 (else beside it), so that a search
-- reads the column's index and nothing else per row. STRICT: a NULL
-- corner meets nothing, as in the operator.
CREATE FUNCTION oci_sys.st_window_key(minx float8, miny float8, maxx float8, maxy float8)
  RETURNS public.cube LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
  SELECT public.cube(ARRAY['-Infinity'::float8, '-Infinity'::float8, minx, miny],
                     ARRAY[maxx, maxy, 'Infinity'::float8, 'Infinity'::float8])
$$;
