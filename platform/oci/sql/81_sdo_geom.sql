-- Members of Oracle's SDO_GEOM package: SDO_MIN_MBR_ORDINATE and
-- SDO_MAX_MBR_ORDINATE, the least and greatest value of one ordinate
-- position (1 x, 2 y, 3 z or measure, as the gtype's dimensions lay them
-- out) over a geometry's ordinates, or over its SDO_POINT when it has no
-- ordinates. NULL for a NULL geometry, a position outside the gtype's
-- dimensions or a geometry without coordinates.
-- Each stands as "MDSYS"."SDO_GEOM.<member>", where the translator sends
-- MDSYS.SDO_GEOM.<member> and the public synonym's SDO_GEOM.<member> alike.
-- Members of SDO_UTIL: GETNUMVERTICES, the number of coordinate tuples (1
-- for a point held in SDO_POINT alone), and GETNUMELEM, the number of
-- elements: each exterior element counts once (its interior rings and the
-- parts of a compound element belong to it), each point of a point
-- cluster on its own. Both are NULL for a NULL geometry, under MDSYS as
-- SDO_GEOM's members are.
-- Not here: the other members of SDO_GEOM and SDO_UTIL.

CREATE FUNCTION "MDSYS".oci_mbr_ordinate(g "MDSYS"."SDO_GEOMETRY", pos numeric, greatest_wanted boolean)
  RETURNS numeric LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  dims integer;
  p integer;
  ords numeric[];
  result numeric;
  v numeric;
  i integer;
BEGIN
  IF g IS NULL OR pos IS NULL OR g."SDO_GTYPE" IS NULL THEN RETURN NULL; END IF;
  dims := greatest(trunc(g."SDO_GTYPE" / 1000)::integer, 2);
  p := trunc(pos)::integer;
  ords := g."SDO_ORDINATES";
  -- A row IS NOT NULL only when all its fields are: a point without z is
  -- tested as NOT (... IS NULL).
  IF (ords IS NULL OR cardinality(ords) = 0) AND NOT (g."SDO_POINT" IS NULL) THEN
    ords := ARRAY[(g."SDO_POINT")."X", (g."SDO_POINT")."Y", (g."SDO_POINT")."Z"];
    dims := 3;
  END IF;
  IF ords IS NULL OR p < 1 OR p > dims THEN RETURN NULL; END IF;
  i := p;
  WHILE i <= cardinality(ords) LOOP
    v := ords[i];
    IF v IS NOT NULL THEN
      result := CASE WHEN greatest_wanted THEN greatest(coalesce(result, v), v)
                     ELSE least(coalesce(result, v), v) END;
    END IF;
    i := i + dims;
  END LOOP;
  RETURN result;
END $$;

CREATE FUNCTION "MDSYS"."SDO_GEOM.SDO_MIN_MBR_ORDINATE"(geom "MDSYS"."SDO_GEOMETRY", ordinate_pos numeric)
  RETURNS numeric LANGUAGE sql IMMUTABLE
  AS $$ SELECT "MDSYS".oci_mbr_ordinate(geom, ordinate_pos, false) $$;
CREATE FUNCTION "MDSYS"."SDO_GEOM.SDO_MAX_MBR_ORDINATE"(geom "MDSYS"."SDO_GEOMETRY", ordinate_pos numeric)
  RETURNS numeric LANGUAGE sql IMMUTABLE
  AS $$ SELECT "MDSYS".oci_mbr_ordinate(geom, ordinate_pos, true) $$;

CREATE FUNCTION "MDSYS".oci_num_vertices(g "MDSYS"."SDO_GEOMETRY")
  RETURNS numeric LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  dims integer;
BEGIN
  IF g IS NULL THEN RETURN NULL; END IF;
  IF g."SDO_ORDINATES" IS NULL OR cardinality(g."SDO_ORDINATES") = 0 THEN
    RETURN CASE WHEN NOT (g."SDO_POINT" IS NULL) THEN 1 ELSE 0 END;
  END IF;
  dims := greatest(trunc(coalesce(g."SDO_GTYPE", 2000) / 1000)::integer, 2);
  RETURN cardinality(g."SDO_ORDINATES") / dims;
END $$;

CREATE FUNCTION "MDSYS".oci_num_elements(g "MDSYS"."SDO_GEOMETRY")
  RETURNS numeric LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  info numeric[];
  etype integer;
  interp integer;
  n integer := 0;
  skip integer := 0;
  i integer := 1;
BEGIN
  IF g IS NULL THEN RETURN NULL; END IF;
  info := g."SDO_ELEM_INFO";
  IF info IS NULL OR cardinality(info) < 3 THEN
    RETURN CASE WHEN NOT (g."SDO_POINT" IS NULL) THEN 1 ELSE 0 END;
  END IF;
  WHILE i + 2 <= cardinality(info) LOOP
    etype := info[i + 1]::integer;
    interp := info[i + 2]::integer;
    IF skip > 0 THEN
      skip := skip - 1;
    ELSIF etype = 1 THEN
      n := n + greatest(interp, 1);
    ELSIF etype IN (0, 2, 3, 1003) THEN
      n := n + 1;
    ELSIF etype IN (4, 1005) THEN
      n := n + 1;
      skip := interp;
    ELSIF etype = 2005 THEN
      skip := interp;
    END IF;
    i := i + 3;
  END LOOP;
  RETURN n;
END $$;

CREATE FUNCTION "MDSYS"."SDO_UTIL.GETNUMVERTICES"(geometry "MDSYS"."SDO_GEOMETRY")
  RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT "MDSYS".oci_num_vertices(geometry) $$;
CREATE FUNCTION "MDSYS"."SDO_UTIL.GETNUMELEM"(geometry "MDSYS"."SDO_GEOMETRY")
  RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT "MDSYS".oci_num_elements(geometry) $$;

GRANT EXECUTE ON FUNCTION
  "MDSYS".oci_num_vertices("MDSYS"."SDO_GEOMETRY"),
  "MDSYS".oci_num_elements("MDSYS"."SDO_GEOMETRY"),
  "MDSYS"."SDO_UTIL.GETNUMVERTICES"("MDSYS"."SDO_GEOMETRY"),
  "MDSYS"."SDO_UTIL.GETNUMELEM"("MDSYS"."SDO_GEOMETRY"),
  "MDSYS".oci_mbr_ordinate("MDSYS"."SDO_GEOMETRY", numeric, boolean),
  "MDSYS"."SDO_GEOM.SDO_MIN_MBR_ORDINATE"("MDSYS"."SDO_GEOMETRY", numeric),
  "MDSYS"."SDO_GEOM.SDO_MAX_MBR_ORDINATE"("MDSYS"."SDO_GEOMETRY", numeric)
  TO PUBLIC;
