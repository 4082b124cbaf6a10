-- Oracle's topology data model, as far as feature tables of topology
-- geometries need it: the object type MDSYS.SDO_TOPO_GEOMETRY (TG_TYPE,
-- TG_ID, TG_LAYER_ID, TOPOLOGY_ID) with its member function
-- GET_GEOMETRY() (the translator writes tg.col.get_geometry() as
-- "MDSYS".oci_topo_get_geometry(tg.col)); the topologies, their
-- topology geometry layers and each feature's geometry; the procedures
-- that make them (SDO_TOPO.CREATE_TOPOLOGY, SDO_TOPO.DROP_TOPOLOGY,
-- SDO_TOPO.ADD_TOPO_GEOMETRY_LAYER, SDO_TOPO.DELETE_TOPO_GEOMETRY_LAYER,
-- SDO_TOPO_MAP.CREATE_FEATURE from a geometry); and the spatial operators
-- (SDO_FILTER, SDO_RELATE, SDO_ANYINTERACT) over a topology geometry.
-- A topology keeps each feature's geometry whole, keyed by topology,
-- layer and feature id: there are no nodes, edges or faces to edit (the
-- README lists what of the model is not here).
-- Not here: the operators on SDO_GEOMETRY values (81_spatial_relate.sql).

CREATE TYPE "MDSYS"."SDO_TOPO_GEOMETRY" AS (
  "TG_TYPE"     numeric,
  "TG_ID"       numeric,
  "TG_LAYER_ID" numeric,
  "TOPOLOGY_ID" numeric
);

CREATE FUNCTION "MDSYS"."SDO_TOPO_GEOMETRY"("TG_TYPE" numeric, "TG_ID" numeric,
                                            "TG_LAYER_ID" numeric, "TOPOLOGY_ID" numeric)
  RETURNS "MDSYS"."SDO_TOPO_GEOMETRY" LANGUAGE sql IMMUTABLE
  AS $$ SELECT ROW($1, $2, $3, $4)::"MDSYS"."SDO_TOPO_GEOMETRY" $$;

-- Topologies by owner and name (upper case, as Oracle keeps them).
CREATE TABLE oci_sys.sdo_topologies (
  topology_id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  owner       text NOT NULL,
  topology    text NOT NULL,
  tolerance   numeric NOT NULL,
  srid        numeric,
  CONSTRAINT sdo_topologies_uk UNIQUE (owner, topology)
);

-- The topology geometry layers: a feature table's column of topology
-- geometries, numbered within the topology.
CREATE TABLE oci_sys.sdo_topo_layers (
  topology_id integer NOT NULL REFERENCES oci_sys.sdo_topologies ON DELETE CASCADE,
  tg_layer_id integer NOT NULL,
  owner       text NOT NULL,
  table_name  text NOT NULL,
  column_name text NOT NULL,
  layer_type  text NOT NULL,
  PRIMARY KEY (topology_id, tg_layer_id),
  CONSTRAINT sdo_topo_layers_uk UNIQUE (owner, table_name, column_name)
);

-- Each feature's geometry.
CREATE TABLE oci_sys.sdo_topo_geometries (
  topology_id integer NOT NULL,
  tg_layer_id integer NOT NULL,
  tg_id       integer NOT NULL,
  geometry    "MDSYS"."SDO_GEOMETRY",
  PRIMARY KEY (topology_id, tg_layer_id, tg_id),
  FOREIGN KEY (topology_id, tg_layer_id) REFERENCES oci_sys.sdo_topo_layers ON DELETE CASCADE
);

-- The server role of the session's Oracle user (its SET ROLE, else the
-- session user): whose rights a topology procedure checks.
CREATE FUNCTION oci_sys.topo_caller_role() RETURNS text
  LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN coalesce(current_setting('role', true), 'none') = 'none' THEN session_user::text
              ELSE current_setting('role', true) END
$$;

-- The caller's topology of that name; ORA-13199 when there is none.
CREATE FUNCTION oci_sys.topo_id_of(topology text) RETURNS integer
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
#variable_conflict use_variable
DECLARE id integer;
BEGIN
  SELECT t.topology_id INTO id FROM oci_sys.sdo_topologies t
   WHERE t.owner = oci_sys.caller() AND t.topology = upper(topology);
  IF id IS NULL THEN
    PERFORM oci_sys.raise_ora(13199, format('topology %s does not exist', upper(topology)));
  END IF;
  RETURN id;
END $$;

-- SDO_TOPO.CREATE_TOPOLOGY(topology, tolerance [, srid]): a new, empty
-- topology of the caller (ORA-13199 when the name is taken or not a name).
CREATE PROCEDURE "MDSYS"."SDO_TOPO.CREATE_TOPOLOGY"(topology text, tolerance numeric,
                                                  srid numeric DEFAULT NULL)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
#variable_conflict use_variable
BEGIN
  IF topology IS NULL OR upper(topology) !~ '^[A-Z][A-Z0-9_$#]{0,19}$' THEN
    PERFORM oci_sys.raise_ora(13199, 'invalid topology name');
  END IF;
  IF tolerance IS NULL OR tolerance <= 0 THEN
    PERFORM oci_sys.raise_ora(13199, 'invalid tolerance');
  END IF;
  IF EXISTS (SELECT 1 FROM oci_sys.sdo_topologies t
              WHERE t.owner = oci_sys.caller() AND t.topology = upper(topology)) THEN
    PERFORM oci_sys.raise_ora(13199, format('topology %s already exists', upper(topology)));
  END IF;
  INSERT INTO oci_sys.sdo_topologies (owner, topology, tolerance, srid)
  VALUES (oci_sys.caller(), upper(topology), tolerance, srid);
END $$;

-- SDO_TOPO.DROP_TOPOLOGY(topology): the topology, its layers and their
-- features' geometries.
CREATE PROCEDURE "MDSYS"."SDO_TOPO.DROP_TOPOLOGY"(topology text)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
#variable_conflict use_variable
BEGIN
  DELETE FROM oci_sys.sdo_topologies WHERE topology_id = oci_sys.topo_id_of(topology);
END $$;

-- SDO_TOPO.ADD_TOPO_GEOMETRY_LAYER(topology, table, column, type): the
-- caller's table's column of SDO_TOPO_GEOMETRY values becomes the
-- topology's next layer; type is POINT, LINE, CURVE, POLYGON or
-- COLLECTION. ORA-13199 for another table, column or type.
CREATE PROCEDURE "MDSYS"."SDO_TOPO.ADD_TOPO_GEOMETRY_LAYER"(topology text, table_name text,
                                                          column_name text,
                                                          topo_geometry_layer_type text)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
#variable_conflict use_variable
DECLARE
  id integer := oci_sys.topo_id_of(topology);
  kind text := upper(topo_geometry_layer_type);
BEGIN
  IF kind IS NULL OR kind NOT IN ('POINT', 'LINE', 'CURVE', 'POLYGON', 'COLLECTION') THEN
    PERFORM oci_sys.raise_ora(13199, 'invalid topology geometry layer type');
  END IF;
  IF NOT EXISTS (
      SELECT 1 FROM oci_sys.user_schemas s
        JOIN pg_catalog.pg_class c ON c.relnamespace = s.nspoid
        JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid
       WHERE s.owner = oci_sys.caller() AND c.relname = upper(table_name)
         AND a.attname = upper(column_name) AND NOT a.attisdropped
         AND a.atttypid = '"MDSYS"."SDO_TOPO_GEOMETRY"'::regtype) THEN
    PERFORM oci_sys.raise_ora(13199, format('%s.%s is not a topology geometry column of the owner',
                                            upper(table_name), upper(column_name)));
  END IF;
  IF EXISTS (SELECT 1 FROM oci_sys.sdo_topo_layers l
              WHERE l.owner = oci_sys.caller() AND l.table_name = upper(table_name)
                AND l.column_name = upper(column_name)) THEN
    PERFORM oci_sys.raise_ora(13199, 'the column is a topology geometry layer already');
  END IF;
  INSERT INTO oci_sys.sdo_topo_layers
  SELECT id, coalesce(max(l.tg_layer_id), 0) + 1, oci_sys.caller(), upper(table_name),
         upper(column_name), kind
    FROM oci_sys.sdo_topo_layers l WHERE l.topology_id = id;
END $$;

-- SDO_TOPO.DELETE_TOPO_GEOMETRY_LAYER(topology, table, column): the layer
-- and its features' geometries.
CREATE PROCEDURE "MDSYS"."SDO_TOPO.DELETE_TOPO_GEOMETRY_LAYER"(topology text, table_name text,
                                                             column_name text)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
#variable_conflict use_variable
BEGIN
  DELETE FROM oci_sys.sdo_topo_layers l
   WHERE l.topology_id = oci_sys.topo_id_of(topology) AND l.table_name = upper(table_name)
     AND l.column_name = upper(column_name);
  IF NOT FOUND THEN PERFORM oci_sys.raise_ora(13199, 'no such topology geometry layer'); END IF;
END $$;

-- SDO_TOPO_MAP.CREATE_FEATURE(topology, table, column, geometry): a new
-- feature of the layer on that column, holding the geometry; its
-- SDO_TOPO_GEOMETRY (type 1 points, 2 lines, 3 polygons, 4 a collection,
-- by the geometry's gtype), which the caller stores in the table.
CREATE FUNCTION "MDSYS"."SDO_TOPO_MAP.CREATE_FEATURE"(topology text, table_name text,
                                                    column_name text, geom "MDSYS"."SDO_GEOMETRY")
  RETURNS "MDSYS"."SDO_TOPO_GEOMETRY"
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
#variable_conflict use_variable
DECLARE
  id integer := oci_sys.topo_id_of(topology);
  layer integer;
  tg integer;
  kind integer := CASE mod(coalesce(geom."SDO_GTYPE", 0)::integer, 10)
                    WHEN 1 THEN 1 WHEN 5 THEN 1 WHEN 2 THEN 2 WHEN 6 THEN 2
                    WHEN 3 THEN 3 WHEN 7 THEN 3 ELSE 4 END;
BEGIN
  IF geom IS NULL THEN PERFORM oci_sys.raise_ora(13199, 'the feature has no geometry'); END IF;
  SELECT l.tg_layer_id INTO layer FROM oci_sys.sdo_topo_layers l
   WHERE l.topology_id = id AND l.table_name = upper(table_name)
     AND l.column_name = upper(column_name);
  IF layer IS NULL THEN PERFORM oci_sys.raise_ora(13199, 'no such topology geometry layer'); END IF;
  -- One feature id at a time per layer.
  PERFORM 1 FROM oci_sys.sdo_topo_layers l
   WHERE l.topology_id = id AND l.tg_layer_id = layer FOR UPDATE;
  SELECT coalesce(max(g.tg_id), 0) + 1 INTO tg FROM oci_sys.sdo_topo_geometries g
   WHERE g.topology_id = id AND g.tg_layer_id = layer;
  INSERT INTO oci_sys.sdo_topo_geometries VALUES (id, layer, tg, geom);
  RETURN ROW(kind, tg, layer, id)::"MDSYS"."SDO_TOPO_GEOMETRY";
END $$;

-- GET_GEOMETRY() of a topology geometry: its feature's geometry, for a
-- caller who owns the topology or may read the layer's table; NULL for a
-- NULL value or a feature that is not (or no longer) there.
CREATE FUNCTION "MDSYS".oci_topo_get_geometry(tg "MDSYS"."SDO_TOPO_GEOMETRY")
  RETURNS "MDSYS"."SDO_GEOMETRY"
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT g.geometry
    FROM oci_sys.sdo_topo_geometries g
    JOIN oci_sys.sdo_topo_layers l USING (topology_id, tg_layer_id)
    JOIN oci_sys.sdo_topologies t USING (topology_id)
   WHERE g.topology_id = (tg)."TOPOLOGY_ID" AND g.tg_layer_id = (tg)."TG_LAYER_ID"
     AND g.tg_id = (tg)."TG_ID"
     AND (t.owner = oci_sys.caller()
          OR EXISTS (SELECT 1 FROM oci_sys.user_schemas s
                       JOIN pg_catalog.pg_class c ON c.relnamespace = s.nspoid
                      WHERE s.owner = l.owner AND c.relname = l.table_name
                        AND pg_catalog.has_table_privilege(oci_sys.topo_caller_role(), c.oid,
                                                           'SELECT')))
$$;

-- The rectangle of a topology geometry, the key of its spatial filters.
CREATE FUNCTION "MDSYS".oci_sdo_mbr(tg "MDSYS"."SDO_TOPO_GEOMETRY")
  RETURNS public.geometry LANGUAGE sql STABLE AS $$
  SELECT "MDSYS".oci_sdo_mbr("MDSYS".oci_topo_get_geometry(tg))
$$;

-- The operators with a topology geometry as the searched value, the
-- window a geometry or another topology geometry: as on the geometries.
CREATE FUNCTION "MDSYS"."SDO_FILTER"(g1 "MDSYS"."SDO_TOPO_GEOMETRY", g2 "MDSYS"."SDO_GEOMETRY", params text)
  RETURNS text LANGUAGE sql STABLE AS $$
  SELECT "MDSYS"."SDO_FILTER"("MDSYS".oci_topo_get_geometry(g1), g2, params)
$$;
CREATE FUNCTION "MDSYS"."SDO_RELATE"(g1 "MDSYS"."SDO_TOPO_GEOMETRY", g2 "MDSYS"."SDO_GEOMETRY", params text)
  RETURNS text LANGUAGE sql STABLE AS $$
  SELECT "MDSYS"."SDO_RELATE"("MDSYS".oci_topo_get_geometry(g1), g2, params)
$$;
CREATE FUNCTION "MDSYS"."SDO_RELATE"(g1 "MDSYS"."SDO_TOPO_GEOMETRY", g2 "MDSYS"."SDO_TOPO_GEOMETRY", params text)
  RETURNS text LANGUAGE sql STABLE AS $$
  SELECT "MDSYS"."SDO_RELATE"("MDSYS".oci_topo_get_geometry(g1), "MDSYS".oci_topo_get_geometry(g2), params)
$$;
CREATE FUNCTION "MDSYS"."SDO_ANYINTERACT"(g1 "MDSYS"."SDO_TOPO_GEOMETRY", g2 "MDSYS"."SDO_GEOMETRY")
  RETURNS text LANGUAGE sql STABLE AS $$
  SELECT "MDSYS"."SDO_ANYINTERACT"("MDSYS".oci_topo_get_geometry(g1), g2)
$$;
CREATE FUNCTION "MDSYS"."SDO_ANYINTERACT"(g1 "MDSYS"."SDO_TOPO_GEOMETRY", g2 "MDSYS"."SDO_TOPO_GEOMETRY")
  RETURNS text LANGUAGE sql STABLE AS $$
  SELECT "MDSYS"."SDO_ANYINTERACT"("MDSYS".oci_topo_get_geometry(g1), "MDSYS".oci_topo_get_geometry(g2))
$$;
CREATE FUNCTION "SYS"."SDO_FILTER"(g1 "MDSYS"."SDO_TOPO_GEOMETRY", g2 "MDSYS"."SDO_GEOMETRY", params text)
  RETURNS text LANGUAGE sql STABLE AS $$ SELECT "MDSYS"."SDO_FILTER"(g1, g2, params) $$;
CREATE FUNCTION "SYS"."SDO_RELATE"(g1 "MDSYS"."SDO_TOPO_GEOMETRY", g2 "MDSYS"."SDO_GEOMETRY", params text)
  RETURNS text LANGUAGE sql STABLE AS $$ SELECT "MDSYS"."SDO_RELATE"(g1, g2, params) $$;
CREATE FUNCTION "SYS"."SDO_RELATE"(g1 "MDSYS"."SDO_TOPO_GEOMETRY", g2 "MDSYS"."SDO_TOPO_GEOMETRY", params text)
  RETURNS text LANGUAGE sql STABLE AS $$ SELECT "MDSYS"."SDO_RELATE"(g1, g2, params) $$;
CREATE FUNCTION "SYS"."SDO_ANYINTERACT"(g1 "MDSYS"."SDO_TOPO_GEOMETRY", g2 "MDSYS"."SDO_GEOMETRY")
  RETURNS text LANGUAGE sql STABLE AS $$ SELECT "MDSYS"."SDO_ANYINTERACT"(g1, g2) $$;
CREATE FUNCTION "SYS"."SDO_ANYINTERACT"(g1 "MDSYS"."SDO_TOPO_GEOMETRY", g2 "MDSYS"."SDO_TOPO_GEOMETRY")
  RETURNS text LANGUAGE sql STABLE AS $$ SELECT "MDSYS"."SDO_ANYINTERACT"(g1, g2) $$;

-- Topology metadata as Oracle lists it: the caller's topologies' layers
-- (USER_SDO_TOPO_INFO) and those of every table the caller may see
-- (ALL_SDO_TOPO_INFO).
CREATE FUNCTION oci_sys.topo_info(all_visible boolean)
  RETURNS TABLE (owner text, topology text, topology_id numeric, tolerance numeric, srid numeric,
                 table_schema text, table_name text, column_name text, tg_layer_id numeric,
                 tg_layer_type text)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT t.owner, t.topology, t.topology_id, t.tolerance, t.srid, l.owner, l.table_name,
         l.column_name, l.tg_layer_id, l.layer_type
    FROM oci_sys.sdo_topologies t
    LEFT JOIN oci_sys.sdo_topo_layers l ON l.topology_id = t.topology_id
   WHERE t.owner = oci_sys.caller()
      OR (all_visible AND EXISTS (
            SELECT 1 FROM oci_sys.user_schemas s
              JOIN pg_catalog.pg_class c ON c.relnamespace = s.nspoid
             WHERE s.owner = l.owner AND c.relname = l.table_name
               AND pg_catalog.has_table_privilege(oci_sys.topo_caller_role(), c.oid, 'SELECT')))
$$;

CREATE VIEW "SYS"."USER_SDO_TOPO_INFO" AS
  SELECT topology AS "TOPOLOGY", topology_id AS "TOPOLOGY_ID", tolerance AS "TOLERANCE",
         srid AS "SRID", table_schema AS "TABLE_SCHEMA", table_name AS "TABLE_NAME",
         column_name AS "COLUMN_NAME", tg_layer_id AS "TG_LAYER_ID", tg_layer_type AS "TG_LAYER_TYPE"
    FROM oci_sys.topo_info(false);
CREATE VIEW "SYS"."ALL_SDO_TOPO_INFO" AS
  SELECT owner AS "OWNER", topology AS "TOPOLOGY", topology_id AS "TOPOLOGY_ID",
         tolerance AS "TOLERANCE", srid AS "SRID", table_schema AS "TABLE_SCHEMA",
         table_name AS "TABLE_NAME", column_name AS "COLUMN_NAME", tg_layer_id AS "TG_LAYER_ID",
         tg_layer_type AS "TG_LAYER_TYPE"
    FROM oci_sys.topo_info(true);

GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA "MDSYS" TO PUBLIC;
GRANT EXECUTE ON FUNCTION "MDSYS"."SDO_TOPO_MAP.CREATE_FEATURE"(text, text, text, "MDSYS"."SDO_GEOMETRY"),
  "SYS"."SDO_FILTER"("MDSYS"."SDO_TOPO_GEOMETRY", "MDSYS"."SDO_GEOMETRY", text),
  "SYS"."SDO_RELATE"("MDSYS"."SDO_TOPO_GEOMETRY", "MDSYS"."SDO_GEOMETRY", text),
  "SYS"."SDO_RELATE"("MDSYS"."SDO_TOPO_GEOMETRY", "MDSYS"."SDO_TOPO_GEOMETRY", text),
  "SYS"."SDO_ANYINTERACT"("MDSYS"."SDO_TOPO_GEOMETRY", "MDSYS"."SDO_GEOMETRY"),
  "SYS"."SDO_ANYINTERACT"("MDSYS"."SDO_TOPO_GEOMETRY", "MDSYS"."SDO_TOPO_GEOMETRY") TO PUBLIC;
GRANT EXECUTE ON PROCEDURE "MDSYS"."SDO_TOPO.CREATE_TOPOLOGY"(text, numeric, numeric),
  "MDSYS"."SDO_TOPO.DROP_TOPOLOGY"(text), "MDSYS"."SDO_TOPO.ADD_TOPO_GEOMETRY_LAYER"(text, text, text, text),
  "MDSYS"."SDO_TOPO.DELETE_TOPO_GEOMETRY_LAYER"(text, text, text) TO PUBLIC;
