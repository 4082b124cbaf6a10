-- Oracle's secondary filters on SDO_GEOMETRY values: SDO_RELATE with its
-- masks and the ANYINTERACT operator (SDO_ANYINTERACT), in schema "MDSYS"
-- and, as Oracle's public synonyms resolve them, unqualified ("SYS", on
-- every session's path; SDO_FILTER there too). Two values are compared as
-- PostGIS geometries built from their elements (x and y only: like
-- Oracle's operators on 2D layers, z and measures are not compared).
-- The translator adds the window's rectangle test on the index key beside
-- each call (dialect/sql_expr.cpp), so that a search reads the column's
-- spatial index; the call itself decides.
-- Not here: the primary filter (81_spatial_filters.sql); topology values
-- (81_topology.sql).

-- The points of one element's ordinates first .. last (1-based, dims per
-- vertex) as a line, by interpretation: 1 straight segments, 2 circular
-- arcs through every three points, 3 an optimized rectangle (its lower
-- left and upper right corners) as a closed ring, 4 the circle through
-- three points as a closed ring. Arcs and circles are densified.
CREATE FUNCTION "MDSYS".oci_sdo_piece(ords numeric[], first integer, last integer, dims integer,
                                      interp integer)
  RETURNS public.geometry LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  xs float8[] := '{}';
  ys float8[] := '{}';
  i integer := first;
  d float8;
  ux float8;
  uy float8;
  wkt text := '';
BEGIN
  WHILE i + 1 <= last LOOP
    xs := xs || ords[i]::float8;
    ys := ys || ords[i + 1]::float8;
    i := i + dims;
  END LOOP;
  IF cardinality(xs) = 0 THEN RETURN NULL; END IF;
  IF interp = 3 AND cardinality(xs) = 2 THEN
    RETURN public.ST_ExteriorRing(public.ST_MakeEnvelope(least(xs[1], xs[2]), least(ys[1], ys[2]),
                                                         greatest(xs[1], xs[2]), greatest(ys[1], ys[2])));
  END IF;
  IF interp = 4 AND cardinality(xs) = 3 THEN
    -- The circle's centre; the ring runs from the first point through the
    -- opposite one and back.
    d := 2 * (xs[1] * (ys[2] - ys[3]) + xs[2] * (ys[3] - ys[1]) + xs[3] * (ys[1] - ys[2]));
    IF d = 0 THEN RETURN NULL; END IF;
    ux := ((xs[1] ^ 2 + ys[1] ^ 2) * (ys[2] - ys[3]) + (xs[2] ^ 2 + ys[2] ^ 2) * (ys[3] - ys[1])
           + (xs[3] ^ 2 + ys[3] ^ 2) * (ys[1] - ys[2])) / d;
    uy := ((xs[1] ^ 2 + ys[1] ^ 2) * (xs[3] - xs[2]) + (xs[2] ^ 2 + ys[2] ^ 2) * (xs[1] - xs[3])
           + (xs[3] ^ 2 + ys[3] ^ 2) * (xs[2] - xs[1])) / d;
    RETURN public.ST_CurveToLine(public.ST_GeomFromText(format(
      'CIRCULARSTRING(%s %s, %s %s, %s %s)', xs[1], ys[1], 2 * ux - xs[1], 2 * uy - ys[1], xs[1], ys[1])));
  END IF;
  IF cardinality(xs) = 1 THEN RETURN public.ST_MakePoint(xs[1], ys[1]); END IF;
  FOR i IN 1 .. cardinality(xs) LOOP
    wkt := wkt || CASE WHEN i > 1 THEN ', ' ELSE '' END || xs[i] || ' ' || ys[i];
  END LOOP;
  IF interp = 2 AND cardinality(xs) >= 3 AND cardinality(xs) % 2 = 1 THEN
    RETURN public.ST_CurveToLine(public.ST_GeomFromText('CIRCULARSTRING(' || wkt || ')'));
  END IF;
  RETURN public.ST_GeomFromText('LINESTRING(' || wkt || ')');
END $$;

-- A closed ring of a line (its first point added at its end when missing).
CREATE FUNCTION "MDSYS".oci_sdo_ring(line public.geometry)
  RETURNS public.geometry LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN line IS NULL OR public.ST_NPoints(line) < 3 THEN NULL
              WHEN public.ST_IsClosed(line) THEN line
              ELSE public.ST_AddPoint(line, public.ST_StartPoint(line)) END
$$;

-- An SDO_GEOMETRY as a PostGIS geometry: its point (SDO_POINT without
-- elements), else its elements: points and point clusters (etype 1),
-- lines (2) and compound lines (4), polygons as exterior rings (1003, 3,
-- and compound 1005, 5) each followed by its interior rings (2003, 2005).
-- One element gives its geometry, several their collection. NULL for a
-- NULL value and for one without coordinates.
CREATE FUNCTION "MDSYS".oci_sdo_geom(g "MDSYS"."SDO_GEOMETRY")
  RETURNS public.geometry LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  info numeric[];
  ords numeric[];
  dims integer;
  n integer;
  k integer := 1;
  j integer;
  etype integer;
  interp integer;
  first integer;
  last integer;
  pieces public.geometry[];
  piece public.geometry;
  parts public.geometry[] := '{}';
  shell public.geometry;
  holes public.geometry[] := '{}';
BEGIN
  IF g IS NULL THEN RETURN NULL; END IF;
  info := g."SDO_ELEM_INFO";
  ords := g."SDO_ORDINATES";
  IF info IS NULL OR cardinality(info) < 3 OR ords IS NULL THEN
    IF (g."SDO_POINT")."X" IS NULL OR (g."SDO_POINT")."Y" IS NULL THEN RETURN NULL; END IF;
    RETURN public.ST_MakePoint((g."SDO_POINT")."X"::float8, (g."SDO_POINT")."Y"::float8);
  END IF;
  dims := greatest(trunc(coalesce(g."SDO_GTYPE", 0) / 1000)::integer, 2);
  n := cardinality(info) / 3;
  WHILE k <= n LOOP
    first := info[3 * k - 2];
    etype := info[3 * k - 1];
    interp := info[3 * k];
    IF etype IN (4, 5, 1005, 2005) THEN
      -- A compound element: the interp pieces after it, each sharing its
      -- last vertex with the next.
      pieces := '{}';
      FOR j IN k + 1 .. least(k + interp, n) LOOP
        last := CASE WHEN j < n THEN info[3 * j + 1] + dims - 1 ELSE cardinality(ords) END;
        IF j = k + interp AND j < n THEN last := info[3 * j + 1] - 1; END IF;
        pieces := pieces || "MDSYS".oci_sdo_piece(ords, info[3 * j - 2]::integer, last, dims,
                                                   info[3 * j]::integer);
      END LOOP;
      piece := public.ST_RemoveRepeatedPoints(public.ST_MakeLine(pieces));
      k := k + interp + 1;
    ELSE
      last := CASE WHEN k < n THEN info[3 * k + 1] - 1 ELSE cardinality(ords) END;
      piece := "MDSYS".oci_sdo_piece(ords, first, last, dims, interp);
      k := k + 1;
    END IF;
    IF piece IS NULL OR etype = 0 THEN CONTINUE; END IF;
    IF etype = 1 THEN
      parts := parts || ARRAY(SELECT (d).geom FROM public.ST_DumpPoints(piece) d);
    ELSIF etype IN (2, 4) THEN
      parts := parts || piece;
    ELSIF etype IN (3, 5, 1003, 1005) THEN
      IF shell IS NOT NULL THEN parts := parts || public.ST_MakePolygon(shell, holes); END IF;
      shell := "MDSYS".oci_sdo_ring(piece);
      holes := '{}';
    ELSIF etype IN (2003, 2005) AND shell IS NOT NULL AND "MDSYS".oci_sdo_ring(piece) IS NOT NULL THEN
      holes := holes || "MDSYS".oci_sdo_ring(piece);
    END IF;
  END LOOP;
  IF shell IS NOT NULL THEN parts := parts || public.ST_MakePolygon(shell, holes); END IF;
  IF cardinality(parts) = 0 THEN RETURN NULL; END IF;
  IF cardinality(parts) = 1 THEN RETURN parts[1]; END IF;
  RETURN public.ST_Collect(parts);
END $$;

-- Whether the nine-intersection matrix im of a and b shows the relation
-- an Oracle mask keyword names; NULL for a word that names none. The
-- relations are those of Oracle's nine-intersection model, each keyword
-- its own (EQUAL values neither cover nor are covered by each other).
CREATE FUNCTION "MDSYS".oci_sdo_relation(im text, keyword text)
  RETURNS boolean LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE keyword
    WHEN 'ANYINTERACT' THEN NOT public.ST_RelateMatch(im, 'FF*FF****')
    WHEN 'DISJOINT' THEN public.ST_RelateMatch(im, 'FF*FF****')
    WHEN 'TOUCH' THEN public.ST_RelateMatch(im, 'F********') AND NOT public.ST_RelateMatch(im, 'FF*FF****')
    WHEN 'EQUAL' THEN public.ST_RelateMatch(im, 'T*F**FFF*')
    WHEN 'CONTAINS' THEN public.ST_RelateMatch(im, 'T**FF*FF*')
    WHEN 'COVERS' THEN public.ST_RelateMatch(im, 'T***T*FF*') AND NOT public.ST_RelateMatch(im, 'T*F**FFF*')
    WHEN 'INSIDE' THEN public.ST_RelateMatch(im, 'TFF*FF***')
    WHEN 'COVEREDBY' THEN public.ST_RelateMatch(im, 'T*F*TF***') AND NOT public.ST_RelateMatch(im, 'T*F**FFF*')
    WHEN 'ON' THEN public.ST_RelateMatch(im, 'FTFF*F***')
    WHEN 'OVERLAPBDYINTERSECT' THEN public.ST_RelateMatch(im, 'T*T*T*T**')
    WHEN 'OVERLAPBDYDISJOINT' THEN public.ST_RelateMatch(im, 'T*T*F*T**')
                                   AND (public.ST_RelateMatch(im, '*T*******') OR public.ST_RelateMatch(im, '***T*****'))
  END
$$;

-- The mask of an operator's parameter text ("mask=TOUCH",
-- "mask=CONTAINS+COVERS querytype=WINDOW", any case) as its keywords;
-- a text without a mask is refused (ORA-13207).
CREATE FUNCTION "MDSYS".oci_sdo_mask(params text)
  RETURNS text[] LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  m text[] := regexp_match(upper(coalesce(params, '')), 'MASK\s*=\s*([A-Z+ ]*[A-Z])');
BEGIN
  IF m IS NULL THEN
    PERFORM oci_sys.raise_ora(13207, 'incorrect use of the [SDO_RELATE] operator');
  END IF;
  RETURN ARRAY(SELECT btrim(k) FROM unnest(string_to_array(m[1], '+')) k);
END $$;

-- Whether a and b stand in any relation of the keywords; an unknown
-- keyword is refused (ORA-13207). A NULL value stands in none.
CREATE FUNCTION "MDSYS".oci_sdo_holds(a public.geometry, b public.geometry, keywords text[])
  RETURNS boolean LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  im text;
  k text;
  r boolean;
  found boolean := false;
BEGIN
  IF a IS NOT NULL AND b IS NOT NULL THEN im := public.ST_Relate(a, b); END IF;
  FOREACH k IN ARRAY keywords LOOP
    r := "MDSYS".oci_sdo_relation(coalesce(im, 'FFFFFFFFF'), k);
    IF r IS NULL THEN
      PERFORM oci_sys.raise_ora(13207, 'incorrect use of the [SDO_RELATE] operator');
    END IF;
    found := found OR (r AND im IS NOT NULL);
  END LOOP;
  RETURN found;
END $$;

-- SDO_RELATE(geometry, window, 'mask=...'): 'TRUE' when the two values
-- stand in a relation of the mask, else 'FALSE'.
CREATE FUNCTION "MDSYS"."SDO_RELATE"(g1 "MDSYS"."SDO_GEOMETRY", g2 "MDSYS"."SDO_GEOMETRY", params text)
  RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN "MDSYS".oci_sdo_holds("MDSYS".oci_sdo_geom(g1), "MDSYS".oci_sdo_geom(g2),
                                         "MDSYS".oci_sdo_mask(params))
              THEN 'TRUE' ELSE 'FALSE' END
$$;

-- SDO_ANYINTERACT(geometry, window): SDO_RELATE with mask ANYINTERACT.
CREATE FUNCTION "MDSYS"."SDO_ANYINTERACT"(g1 "MDSYS"."SDO_GEOMETRY", g2 "MDSYS"."SDO_GEOMETRY")
  RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN public.ST_Intersects("MDSYS".oci_sdo_geom(g1), "MDSYS".oci_sdo_geom(g2))
              THEN 'TRUE' ELSE 'FALSE' END
$$;

-- The operators' public synonyms: the unqualified names.
CREATE FUNCTION "SYS"."SDO_RELATE"(g1 "MDSYS"."SDO_GEOMETRY", g2 "MDSYS"."SDO_GEOMETRY", params text)
  RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT "MDSYS"."SDO_RELATE"(g1, g2, params) $$;
CREATE FUNCTION "SYS"."SDO_ANYINTERACT"(g1 "MDSYS"."SDO_GEOMETRY", g2 "MDSYS"."SDO_GEOMETRY")
  RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT "MDSYS"."SDO_ANYINTERACT"(g1, g2) $$;
CREATE FUNCTION "SYS"."SDO_FILTER"(g1 "MDSYS"."SDO_GEOMETRY", g2 "MDSYS"."SDO_GEOMETRY", params text)
  RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT "MDSYS"."SDO_FILTER"(g1, g2, params) $$;

-- The value as OGC WKB (little-endian), as SDO_GEOMETRY.get_wkb(g) asks
-- for it: the geometry the comparisons build (x and y only, arcs
-- densified, several polygons a collection of them); NULL for a NULL
-- value and for one without coordinates. Under the type's name in MDSYS
-- and, as the public synonym resolves it, unqualified.
CREATE FUNCTION "MDSYS"."SDO_GEOMETRY.GET_WKB"(g "MDSYS"."SDO_GEOMETRY")
  RETURNS bytea LANGUAGE sql IMMUTABLE AS $$
  SELECT public.ST_AsBinary("MDSYS".oci_sdo_geom(g), 'NDR')
$$;
CREATE FUNCTION "SYS"."SDO_GEOMETRY.GET_WKB"(g "MDSYS"."SDO_GEOMETRY")
  RETURNS bytea LANGUAGE sql IMMUTABLE AS $$ SELECT "MDSYS"."SDO_GEOMETRY.GET_WKB"(g) $$;

GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA "MDSYS" TO PUBLIC;
GRANT EXECUTE ON FUNCTION "SYS"."SDO_RELATE"("MDSYS"."SDO_GEOMETRY", "MDSYS"."SDO_GEOMETRY", text),
  "SYS"."SDO_ANYINTERACT"("MDSYS"."SDO_GEOMETRY", "MDSYS"."SDO_GEOMETRY"),
  "SYS"."SDO_FILTER"("MDSYS"."SDO_GEOMETRY", "MDSYS"."SDO_GEOMETRY", text),
  "SYS"."SDO_GEOMETRY.GET_WKB"("MDSYS"."SDO_GEOMETRY") TO PUBLIC;
