-- Oracle GeoRaster, as the database layer uses it, in schema MDSYS (types,
-- the DML trigger maker, the SDO_GEOR package): SDO_RASTER, one
-- block of a raster data table; SDO_GEORASTER, a raster (type, spatial
-- extent, raster data table, raster id, metadata document); the trigger
-- that deletes a raster's blocks with the last row naming it; pyramids
-- made and removed; and the XPath functions over documents whose elements
-- lie in a namespace declared by the call (EXTRACTVALUE, EXISTSNODE,
-- EXTRACT, XMLSEQUENCE with a namespace argument).
-- Pyramid levels are made by halving: each pixel of level L is the pixel
-- at twice its row and column in level L - 1 (nearest neighbour), or for
-- BILINEAR, CUBIC and AVERAGE resampling of 8-bit cells the rounded mean
-- of the four pixels it covers. Blocks are uncompressed, band sequential,
-- cells of 1, 2, 4 or 8 bytes (1BIT and 4BIT cells take a byte each).
-- Loaded after 99_grants.sql, which closes oci_sys's routines first: the
-- helpers here are opened to everybody.

-- ---- XPath with namespace declarations ----------------------------------------

-- The namespaces of an Oracle namespace argument ('xmlns="uri"
-- xmlns:p="uri2"'): the default one under the prefix oci_d.
CREATE FUNCTION oci_sys.xml_ns_array(ns text) RETURNS text[]
  LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(array_agg(ARRAY[coalesce(m[1], 'oci_d'), m[2]]), '{}'::text[])
    FROM regexp_matches(coalesce(ns, ''), 'xmlns(?::([A-Za-z_][A-Za-z0-9_.-]*))?\s*=\s*"([^"]*)"',
                        'g') m
$$;

-- The path with every unprefixed element name prefixed oci_d: (when the
-- namespace argument declares a default namespace): names read token by
-- token, outside quotes, not after "@", not functions or axes.
CREATE FUNCTION oci_sys.xml_ns_path(path text, ns text) RETURNS text
  LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  out text := '';
  i integer := 1;
  n integer := length(path);
  c text;
  quote text;
  j integer;
  k integer;
  name text;
  before text;
  after text;
BEGIN
  IF path IS NULL OR NOT EXISTS (SELECT 1 FROM unnest(oci_sys.xml_ns_array(ns)) WITH ORDINALITY a(v, o)
                                  WHERE v = 'oci_d' AND o % 2 = 1) THEN
    RETURN path;
  END IF;
  WHILE i <= n LOOP
    c := substr(path, i, 1);
    IF quote IS NOT NULL THEN
      out := out || c;
      IF c = quote THEN quote := NULL; END IF;
      i := i + 1;
    ELSIF c = '''' OR c = '"' THEN
      quote := c;
      out := out || c;
      i := i + 1;
    ELSIF c ~ '[A-Za-z_]' THEN
      j := i;
      WHILE j <= n AND substr(path, j, 1) ~ '[A-Za-z0-9_.-]' LOOP j := j + 1; END LOOP;
      name := substr(path, i, j - i);
      before := right(rtrim(out), 1);
      k := j;
      WHILE k <= n AND substr(path, k, 1) = ' ' LOOP k := k + 1; END LOOP;
      after := substr(path, k, 1);
      IF before IN ('', '/', '[', '(', '|', ',') AND after NOT IN ('(', ':') THEN
        name := 'oci_d:' || name;
      END IF;
      out := out || name;
      i := j;
    ELSE
      out := out || c;
      i := i + 1;
    END IF;
  END LOOP;
  RETURN out;
END $$;

-- EXTRACTVALUE(doc, path, ns): the text of the one node the path selects,
-- NULL when it selects none.
CREATE FUNCTION oci_sys.xml_extract_value(doc xml, path text, ns text) RETURNS text
  LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  p text := oci_sys.xml_ns_path(path, ns);
  a text[] := oci_sys.xml_ns_array(ns);
BEGIN
  IF doc IS NULL OR cardinality(xpath(p, doc, a)) = 0 THEN RETURN NULL; END IF;
  RETURN nullif((xpath('string(' || p || ')', doc, a))[1]::text, '');
END $$;

CREATE FUNCTION oci_sys.xml_extract_value(doc xml, path text) RETURNS text
  LANGUAGE sql IMMUTABLE AS 'SELECT oci_sys.xml_extract_value(doc, path, NULL)';

-- EXISTSNODE(doc, path, ns): 1 when the path selects a node, else 0.
CREATE FUNCTION oci_sys.xml_exists_node(doc xml, path text, ns text) RETURNS integer
  LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN xpath_exists(oci_sys.xml_ns_path(path, ns), doc, oci_sys.xml_ns_array(ns))
              THEN 1 ELSE 0 END
$$;

-- EXTRACT(doc, path, ns): the nodes the path selects, as one fragment.
CREATE FUNCTION oci_sys.xml_extract(doc xml, path text, ns text) RETURNS xml
  LANGUAGE sql IMMUTABLE AS $$
  SELECT xmlagg(x) FROM unnest(xpath(oci_sys.xml_ns_path(path, ns), doc, oci_sys.xml_ns_array(ns))) x
$$;

-- XMLSEQUENCE(EXTRACT(doc, path, ns)): the selected nodes one by one.
CREATE FUNCTION oci_sys.xml_sequence(doc xml, path text, ns text) RETURNS xml[]
  LANGUAGE sql IMMUTABLE AS $$
  SELECT xpath(oci_sys.xml_ns_path(path, ns), doc, oci_sys.xml_ns_array(ns))
$$;

CREATE FUNCTION oci_sys.xml_sequence(doc xml, path text) RETURNS xml[]
  LANGUAGE sql IMMUTABLE AS 'SELECT oci_sys.xml_sequence(doc, path, NULL)';

-- XMLSEQUENCE(fragment): its top-level nodes.
CREATE FUNCTION oci_sys.xml_sequence(frag xml) RETURNS xml[]
  LANGUAGE sql IMMUTABLE AS $$
  SELECT xpath('/oci_w/node()', ('<oci_w>' || frag::text || '</oci_w>')::xml)
$$;

GRANT EXECUTE ON FUNCTION oci_sys.xml_ns_array(text), oci_sys.xml_ns_path(text, text),
  oci_sys.xml_extract_value(xml, text, text), oci_sys.xml_extract_value(xml, text),
  oci_sys.xml_exists_node(xml, text, text), oci_sys.xml_extract(xml, text, text),
  oci_sys.xml_sequence(xml, text, text), oci_sys.xml_sequence(xml, text),
  oci_sys.xml_sequence(xml) TO PUBLIC;

-- ---- Types -------------------------------------------------------------------

CREATE TYPE "MDSYS"."SDO_RASTER" AS (
  "RASTERID"          numeric,
  "PYRAMIDLEVEL"      numeric,
  "BANDBLOCKNUMBER"   numeric,
  "ROWBLOCKNUMBER"    numeric,
  "COLUMNBLOCKNUMBER" numeric,
  "BLOCKMBR"          "MDSYS"."SDO_GEOMETRY",
  "RASTERBLOCK"       "SYS"."BLOB"
);

CREATE TYPE "MDSYS"."SDO_GEORASTER" AS (
  "RASTERTYPE"      numeric,
  "SPATIALEXTENT"   "MDSYS"."SDO_GEOMETRY",
  "RASTERDATATABLE" oracle.varchar2(32),
  "RASTERID"        numeric,
  "METADATA"        xml
);

CREATE FUNCTION "MDSYS"."SDO_RASTER"(numeric, numeric, numeric, numeric, numeric,
                                     "MDSYS"."SDO_GEOMETRY", "SYS"."BLOB")
  RETURNS "MDSYS"."SDO_RASTER" LANGUAGE sql IMMUTABLE
  AS $$ SELECT ROW($1, $2, $3, $4, $5, $6, $7)::"MDSYS"."SDO_RASTER" $$;
CREATE FUNCTION "MDSYS"."SDO_GEORASTER"(numeric, "MDSYS"."SDO_GEOMETRY", oracle.varchar2, numeric,
                                        xml)
  RETURNS "MDSYS"."SDO_GEORASTER" LANGUAGE sql IMMUTABLE
  AS $$ SELECT ROW($1, $2, $3, $4, $5)::"MDSYS"."SDO_GEORASTER" $$;
GRANT USAGE ON TYPE "MDSYS"."SDO_RASTER", "MDSYS"."SDO_GEORASTER" TO PUBLIC;

-- ---- The DML trigger ------------------------------------------------------------

-- Row trigger of a GeoRaster column (TG_ARGV[0]): a raster the row gives up
-- (deleted, set to NULL or to another raster) loses its blocks in its raster
-- data table once no other row of a GeoRaster column of the schema names it.
CREATE FUNCTION "MDSYS".oci_geor_dml() RETURNS trigger
  LANGUAGE plpgsql AS $$
DECLARE
  old_v jsonb := to_jsonb(OLD) -> TG_ARGV[0];
  new_v jsonb;
  id numeric;
  rdt text;
  uses bigint := 0;
  n bigint;
  c record;
BEGIN
  IF old_v IS NULL OR jsonb_typeof(old_v) <> 'object' OR old_v ->> 'RASTERID' IS NULL THEN
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
  END IF;
  id := (old_v ->> 'RASTERID')::numeric;
  rdt := upper(old_v ->> 'RASTERDATATABLE');
  IF TG_OP = 'UPDATE' THEN
    new_v := to_jsonb(NEW) -> TG_ARGV[0];
    IF new_v IS NOT NULL AND jsonb_typeof(new_v) = 'object' AND
       (new_v ->> 'RASTERID')::numeric = id AND upper(new_v ->> 'RASTERDATATABLE') = rdt THEN
      RETURN NEW;
    END IF;
  END IF;
  FOR c IN SELECT k.relname::text AS tab, a.attname::text AS col
             FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class k ON k.oid = a.attrelid
            WHERE k.relkind = 'r'
              AND k.relnamespace = (SELECT relnamespace FROM pg_catalog.pg_class WHERE oid = TG_RELID)
              AND a.atttypid = '"MDSYS"."SDO_GEORASTER"'::regtype AND a.attnum > 0
              AND NOT a.attisdropped LOOP
    EXECUTE format('SELECT count(*) FROM %I.%I x WHERE (x.%I)."RASTERID" = $1 AND '
                   'upper((x.%I)."RASTERDATATABLE") = $2', TG_TABLE_SCHEMA, c.tab, c.col, c.col)
      INTO n USING id, rdt;
    uses := uses + n;
  END LOOP;
  IF uses <= 1 AND to_regclass(format('%I.%I', TG_TABLE_SCHEMA, rdt)) IS NOT NULL THEN
    EXECUTE format('DELETE FROM %I.%I WHERE "RASTERID" = $1', TG_TABLE_SCHEMA, rdt) USING id;
  END IF;
  RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
END $$;

-- SDO_GEOR_UTL.createDMLTrigger(table, column): the trigger GRDMLTR_<table>
-- on the caller's table. Each name is read as SQL writes it: in double
-- quotes as it stands ('"Gs q"' is the table Gs q), else upper-cased.
CREATE PROCEDURE "MDSYS"."SDO_GEOR_UTL.CREATEDMLTRIGGER"(table_name text, column_name text)
  LANGUAGE plpgsql AS $$
DECLARE
  t text := oci_sys.stats_name(table_name);
  c text := oci_sys.stats_name(column_name);
BEGIN
  IF to_regclass(format('%I.%I', current_schema(), t)) IS NULL THEN
    PERFORM oci_sys.raise_ora(942, 'table or view does not exist');
  END IF;
  EXECUTE format('DROP TRIGGER IF EXISTS %I ON %I.%I', 'GRDMLTR_' || t, current_schema(), t);
  -- On every update, not on updates of the column: the column can be
  -- dropped with the trigger in place (it then has nothing to do).
  EXECUTE format('CREATE TRIGGER %I BEFORE DELETE OR UPDATE ON %I.%I FOR EACH ROW '
                 'EXECUTE FUNCTION "MDSYS".oci_geor_dml(%L)',
                 'GRDMLTR_' || t, current_schema(), t, c);
END $$;
GRANT EXECUTE ON PROCEDURE "MDSYS"."SDO_GEOR_UTL.CREATEDMLTRIGGER"(text, text) TO PUBLIC;

-- ---- Pyramids ------------------------------------------------------------------------

-- The text of one element of the metadata (namespace of GeoRaster).
CREATE FUNCTION "MDSYS".oci_geor_value(gr "MDSYS"."SDO_GEORASTER", path text) RETURNS text
  LANGUAGE sql IMMUTABLE AS $$
  SELECT oci_sys.xml_extract_value(gr."METADATA", path,
                                   'xmlns="http://xmlns.oracle.com/spatial/georaster"')
$$;

-- The metadata with its pyramid element replaced.
CREATE FUNCTION "MDSYS".oci_geor_pyramid(doc xml, pyramid text) RETURNS xml
  LANGUAGE sql IMMUTABLE AS $$
  SELECT regexp_replace(doc::text, '<pyramid>.*?</pyramid>|<pyramid/>', pyramid)::xml
$$;

-- Bytes a cell of the metadata's cellDepth takes.
CREATE FUNCTION "MDSYS".oci_geor_cell_bytes(depth text) RETURNS integer
  LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN depth LIKE '16BIT%' THEN 2 WHEN depth LIKE '32BIT%' THEN 4
              WHEN depth LIKE '64BIT%' THEN 8 ELSE 1 END
$$;

-- SDO_GEOR.deletePyramid(gr): the blocks above level 0 go, the metadata
-- says no pyramid.
CREATE PROCEDURE "MDSYS"."SDO_GEOR.DELETEPYRAMID"(INOUT gr "MDSYS"."SDO_GEORASTER")
  LANGUAGE plpgsql AS $$
BEGIN
  IF gr IS NULL OR gr."RASTERID" IS NULL THEN
    PERFORM oci_sys.raise_ora(13415, 'invalid or out of scope GeoRaster object');
  END IF;
  EXECUTE format('DELETE FROM %I WHERE "RASTERID" = $1 AND "PYRAMIDLEVEL" > 0',
                 upper(gr."RASTERDATATABLE")) USING gr."RASTERID";
  gr."METADATA" := "MDSYS".oci_geor_pyramid(gr."METADATA", '<pyramid><type>NONE</type></pyramid>');
END $$;

-- SDO_GEOR.generatePyramid(gr, 'rLevel=n, resampling=NN|BILINEAR|CUBIC|
-- AVERAGE'): levels 1 to n made anew from level 0.
CREATE PROCEDURE "MDSYS"."SDO_GEOR.GENERATEPYRAMID"(INOUT gr "MDSYS"."SDO_GEORASTER", params text)
  LANGUAGE plpgsql AS $$
DECLARE
  levels integer := (substring(params from 'rLevel\s*=\s*(\d+)'))::integer;
  resampling text := upper(coalesce(substring(params from 'resampling\s*=\s*([A-Za-z]+)'), 'NN'));
  rdt text := upper(gr."RASTERDATATABLE");
  cols integer := "MDSYS".oci_geor_value(gr, '/georasterMetadata/rasterInfo/dimensionSize[@type="COLUMN"]/size')::integer;
  rows_ integer := "MDSYS".oci_geor_value(gr, '/georasterMetadata/rasterInfo/dimensionSize[@type="ROW"]/size')::integer;
  bands integer := coalesce("MDSYS".oci_geor_value(gr, '/georasterMetadata/rasterInfo/dimensionSize[@type="BAND"]/size')::integer, 1);
  bw integer := "MDSYS".oci_geor_value(gr, '/georasterMetadata/rasterInfo/blocking/columnBlockSize')::integer;
  bh integer := "MDSYS".oci_geor_value(gr, '/georasterMetadata/rasterInfo/blocking/rowBlockSize')::integer;
  cell integer := "MDSYS".oci_geor_cell_bytes("MDSYS".oci_geor_value(gr, '/georasterMetadata/rasterInfo/cellDepth'));
  mean boolean;
  lw integer;
  lh integer;
  src bytea[];
  blk bytea;
  v integer;
  sx integer;
  sy integer;
BEGIN
  IF gr IS NULL OR gr."RASTERID" IS NULL OR cols IS NULL OR rows_ IS NULL OR bw IS NULL OR bh IS NULL THEN
    PERFORM oci_sys.raise_ora(13415, 'invalid or out of scope GeoRaster object');
  END IF;
  IF levels IS NULL OR levels < 1 OR resampling NOT IN ('NN', 'BILINEAR', 'CUBIC', 'AVERAGE') THEN
    PERFORM oci_sys.raise_ora(13454, 'GeoRaster metadata is invalid');
  END IF;
  mean := resampling <> 'NN' AND cell = 1;
  EXECUTE format('DELETE FROM %I WHERE "RASTERID" = $1 AND "PYRAMIDLEVEL" > 0', rdt) USING gr."RASTERID";
  lw := cols;
  lh := rows_;
  FOR lvl IN 1 .. levels LOOP
    lw := (lw + 1) / 2;
    lh := (lh + 1) / 2;
    FOR b IN 0 .. bands - 1 LOOP
      FOR r IN 0 .. (lh + bh - 1) / bh - 1 LOOP
        FOR c IN 0 .. (lw + bw - 1) / bw - 1 LOOP
          -- The four blocks of level lvl - 1 this block covers.
          EXECUTE format('SELECT array_agg(coalesce(s."RASTERBLOCK", ''\x''::bytea) ORDER BY g.o) '
                         'FROM (VALUES (0, $1, $2), (1, $1, $2 + 1), (2, $1 + 1, $2), (3, $1 + 1, $2 + 1)) g(o, br, bc) '
                         'LEFT JOIN %I s ON s."RASTERID" = $3 AND s."PYRAMIDLEVEL" = $4 AND '
                         's."BANDBLOCKNUMBER" = $5 AND s."ROWBLOCKNUMBER" = g.br AND s."COLUMNBLOCKNUMBER" = g.bc',
                         rdt)
            INTO src USING 2 * r, 2 * c, gr."RASTERID", lvl - 1, b;
          blk := decode(repeat('00', bw * bh * cell), 'hex');
          FOR y IN 0 .. bh - 1 LOOP
            FOR x IN 0 .. bw - 1 LOOP
              sy := 2 * y;
              sx := 2 * x;
              FOR k IN 0 .. cell - 1 LOOP
                IF mean THEN
                  v := (coalesce("MDSYS".oci_geor_byte(src, bw, bh, sy, sx, k, cell), 0) +
                        coalesce("MDSYS".oci_geor_byte(src, bw, bh, sy, sx + 1, k, cell), 0) +
                        coalesce("MDSYS".oci_geor_byte(src, bw, bh, sy + 1, sx, k, cell), 0) +
                        coalesce("MDSYS".oci_geor_byte(src, bw, bh, sy + 1, sx + 1, k, cell), 0) + 2) / 4;
                ELSE
                  v := coalesce("MDSYS".oci_geor_byte(src, bw, bh, sy, sx, k, cell), 0);
                END IF;
                blk := set_byte(blk, (y * bw + x) * cell + k, v);
              END LOOP;
            END LOOP;
          END LOOP;
          EXECUTE format('INSERT INTO %I ("RASTERID", "PYRAMIDLEVEL", "BANDBLOCKNUMBER", "ROWBLOCKNUMBER", '
                         '"COLUMNBLOCKNUMBER", "RASTERBLOCK") VALUES ($1, $2, $3, $4, $5, $6)', rdt)
            USING gr."RASTERID", lvl, b, r, c, blk;
        END LOOP;
      END LOOP;
    END LOOP;
  END LOOP;
  gr."METADATA" := "MDSYS".oci_geor_pyramid(gr."METADATA",
    format('<pyramid><type>DECREASE</type><resampling>%s</resampling><maxLevel>%s</maxLevel></pyramid>',
           resampling, levels));
END $$;

-- Byte k of the cell at (y, x) of the 2 x 2 blocks src (row-major, each
-- bw x bh cells); NULL outside a block that exists.
CREATE FUNCTION "MDSYS".oci_geor_byte(src bytea[], bw integer, bh integer, y integer, x integer,
                                      k integer, cell integer) RETURNS integer
  LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  b bytea := src[(y / bh) * 2 + (x / bw) + 1];
  at integer := ((y % bh) * bw + (x % bw)) * cell + k;
BEGIN
  IF b IS NULL OR at >= length(b) THEN RETURN NULL; END IF;
  RETURN get_byte(b, at);
END $$;

GRANT EXECUTE ON PROCEDURE "MDSYS"."SDO_GEOR.DELETEPYRAMID"("MDSYS"."SDO_GEORASTER"),
  "MDSYS"."SDO_GEOR.GENERATEPYRAMID"("MDSYS"."SDO_GEORASTER", text) TO PUBLIC;
GRANT EXECUTE ON FUNCTION "MDSYS".oci_geor_dml(), "MDSYS".oci_geor_value("MDSYS"."SDO_GEORASTER", text),
  "MDSYS".oci_geor_pyramid(xml, text), "MDSYS".oci_geor_cell_bytes(text),
  "MDSYS".oci_geor_byte(bytea[], integer, integer, integer, integer, integer, integer) TO PUBLIC;
