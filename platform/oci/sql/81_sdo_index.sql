-- The spatial index type of the SDO_GEOMETRY family (MDSYS.SPATIAL_INDEX):
-- CREATE INDEX ... INDEXTYPE IS MDSYS.SPATIAL_INDEX [PARAMETERS('...')] on
-- one SDO_GEOMETRY column builds a GiST index over the value's bounding
-- rectangle as a PostGIS geometry ("MDSYS".oci_sdo_mbr), the key Oracle's
-- R-tree keeps, and records it as a domain index of that type with its
-- column and dimensions. An operator that wants the index compares
-- "MDSYS".oci_sdo_mbr(<column>) with its window's rectangle (&&).
-- Rebuilding is the server's REINDEX, dropping its DROP INDEX (the records
-- go with the index).
-- Not here: the operators themselves; the translation of the statement
-- (dialect/sql_ddl.cpp).

-- The rectangle of a value: its x and y range over the ordinates (or the
-- SDO_POINT), NULL for a NULL value or one without coordinates.
CREATE FUNCTION "MDSYS".oci_sdo_mbr(g "MDSYS"."SDO_GEOMETRY")
  RETURNS public.geometry LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT CASE WHEN s[8] = 1 THEN
           public.ST_MakeEnvelope(s[1]::float8, s[2]::float8, s[3]::float8, s[4]::float8)
         END
    FROM (SELECT "MDSYS".oci_aggr_mbr_step(NULL, g) AS s) r
$$;
GRANT EXECUTE ON FUNCTION "MDSYS".oci_sdo_mbr("MDSYS"."SDO_GEOMETRY") TO PUBLIC;

-- Per spatial index: its column (as Oracle names it), the dimensions it
-- covers (sdo_indx_dims, 2 unless the parameters say otherwise), the layer
-- gtype and the parameter text as given.
CREATE TABLE oci_sys.sdo_indexes (
  indexrelid  oid PRIMARY KEY,
  column_name text NOT NULL,
  dims        integer NOT NULL,
  layer_gtype text,
  parameters  text
);

-- Records a spatial index just built by sdo_index_create. Only for a GiST
-- index over the rectangle of a value, by a caller who may index the
-- index's table (its owner, or holding CREATE ANY INDEX).
CREATE FUNCTION oci_sys.sdo_index_note(ind oid, col text, params text, dims integer, gtype text)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF pg_get_indexdef(ind) NOT LIKE '%oci_sdo_mbr(%' THEN
    PERFORM oci_sys.raise_ora(29855, 'error occurred in the execution of ODCIINDEXCREATE routine');
  END IF;
  PERFORM oci_sys.record_domain_index(ind, 'gist', 'MDSYS', 'SPATIAL_INDEX', params, col);
  INSERT INTO oci_sys.sdo_indexes VALUES (ind, col, dims, gtype, params)
  ON CONFLICT (indexrelid) DO UPDATE
     SET column_name = EXCLUDED.column_name, dims = EXCLUDED.dims,
         layer_gtype = EXCLUDED.layer_gtype, parameters = EXCLUDED.parameters;
END $$;

-- CREATE INDEX idx ON tbl(col) INDEXTYPE IS MDSYS.SPATIAL_INDEX: tbl is the
-- table as the translator names it, idx and col Oracle names. Runs with
-- the caller's rights, so the server checks that the caller may index the
-- table. ORA-942 no such table, ORA-904 no such column, ORA-29855 a column
-- of another type, ORA-29879 a column indexed so already, ORA-955 a name in
-- use.
CREATE FUNCTION oci_sys.sdo_index_create(idx text, tbl text, col text, params text)
  RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  rel regclass;
  typ oid;
  ind oid;
  dims integer := 2;
  m text[];
BEGIN
  SELECT * INTO rel, typ FROM oci_sys.domain_index_column(tbl, col);
  IF typ IS DISTINCT FROM '"MDSYS"."SDO_GEOMETRY"'::regtype THEN
    PERFORM oci_sys.raise_ora(29855, 'error occurred in the execution of ODCIINDEXCREATE routine');
  END IF;
  IF EXISTS (SELECT 1 FROM pg_catalog.pg_index x
               JOIN oci_sys.sdo_indexes s ON s.indexrelid = x.indexrelid
              WHERE x.indrelid = rel AND s.column_name = col) THEN
    PERFORM oci_sys.raise_ora(29879,
      'cannot create multiple domain indexes on a column list using same indextype');
  END IF;
  m := regexp_match(coalesce(params, ''), 'sdo_indx_dims\s*=\s*([0-9]+)', 'i');
  IF m IS NOT NULL THEN dims := m[1]::integer; END IF;
  IF dims < 2 OR dims > 4 THEN
    PERFORM oci_sys.raise_ora(29855, 'error occurred in the execution of ODCIINDEXCREATE routine');
  END IF;
  EXECUTE format('CREATE INDEX %I ON %s USING gist ("MDSYS".oci_sdo_mbr(%I))', idx, rel, col);
  ind := oci_sys.built_domain_index(idx, rel);
  m := regexp_match(coalesce(params, ''), 'layer_gtype\s*=\s*([A-Za-z_]+)', 'i');
  PERFORM oci_sys.sdo_index_note(ind, col, params, dims, upper(m[1]));
END $$;

-- A dropped index (or its table) takes its records along.
CREATE FUNCTION oci_sys.forget_domain_indexes() RETURNS event_trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  WITH gone AS (SELECT o.objid FROM pg_catalog.pg_event_trigger_dropped_objects() o
                 WHERE o.classid = 'pg_catalog.pg_class'::regclass AND o.objsubid = 0),
       spatial AS (DELETE FROM oci_sys.sdo_indexes WHERE indexrelid IN (SELECT objid FROM gone))
  DELETE FROM oci_sys.domain_indexes WHERE indexrelid IN (SELECT objid FROM gone);
END $$;
CREATE EVENT TRIGGER oci_forget_domain_indexes ON sql_drop
  EXECUTE FUNCTION oci_sys.forget_domain_indexes();

-- Spatial index metadata as Oracle lists it: one row per spatial index the
-- reader may see; the index table is named MDRT_<index object>$.
CREATE VIEW oci_sys.dict_sdo_indexes AS
  SELECT i.owner, i.name AS index_name, t.owner AS table_owner, t.name AS table_name,
         s.column_name, s.dims, s.layer_gtype, s.parameters,
         'MDRT_' || upper(to_hex(s.indexrelid::bigint)) || '$' AS index_table,
         i.own, t.visible OR i.own AS visible
    FROM oci_sys.sdo_indexes s
    JOIN oci_sys.relations i ON i.oid = s.indexrelid
    JOIN pg_catalog.pg_index x ON x.indexrelid = s.indexrelid
    JOIN oci_sys.relations t ON t.oid = x.indrelid;

CREATE VIEW "SYS"."ALL_SDO_INDEX_METADATA" AS
  SELECT owner AS "SDO_INDEX_OWNER", 'RTREE'::text AS "SDO_INDEX_TYPE", NULL::numeric AS "SDO_LEVEL",
         NULL::numeric AS "SDO_NUMTILES", NULL::numeric AS "SDO_MAXLEVEL",
         (regexp_match(coalesce(parameters, ''), 'sdo_commit_interval\s*=\s*([0-9]+)', 'i'))[1]::numeric
           AS "SDO_COMMIT_INTERVAL",
         index_table AS "SDO_INDEX_TABLE", index_name AS "SDO_INDEX_NAME", 1::numeric AS "SDO_INDEX_PRIMARY",
         NULL::text AS "SDO_TSNAME", '"' || column_name || '"' AS "SDO_COLUMN_NAME",
         NULL::numeric AS "SDO_RTREE_HEIGHT", NULL::numeric AS "SDO_RTREE_NUM_NODES",
         dims::numeric AS "SDO_RTREE_DIMENSIONALITY", NULL::numeric AS "SDO_RTREE_FANOUT",
         NULL::bytea AS "SDO_RTREE_ROOT", NULL::text AS "SDO_RTREE_SEQ_NAME", NULL::numeric AS "SDO_FIXED_META",
         NULL::text AS "SDO_TABLESPACE", NULL::numeric AS "SDO_INITIAL_EXTENT", NULL::numeric AS "SDO_NEXT_EXTENT",
         NULL::numeric AS "SDO_PCTINCREASE", NULL::numeric AS "SDO_MIN_EXTENTS", NULL::numeric AS "SDO_MAX_EXTENTS",
         dims::numeric AS "SDO_INDEX_DIMS", coalesce(layer_gtype, 'COLLECTION') AS "SDO_LAYER_GTYPE",
         NULL::numeric AS "SDO_RTREE_PCTFREE", NULL::text AS "SDO_INDEX_PARTITION", 'NO'::text AS "SDO_PARTITIONED",
         NULL::numeric AS "SDO_RTREE_QUALITY", '1.0'::text AS "SDO_INDEX_VERSION", 'FALSE'::text AS "SDO_INDEX_GEODETIC",
         'VALID'::text AS "SDO_INDEX_STATUS", NULL::text AS "SDO_NL_INDEX_TABLE", NULL::text AS "SDO_DML_BATCH_SIZE",
         NULL::numeric AS "SDO_RTREE_ENT_XPND", NULL::"MDSYS"."SDO_GEOMETRY" AS "SDO_ROOT_MBR"
    FROM oci_sys.dict_sdo_indexes WHERE visible;

CREATE VIEW "SYS"."USER_SDO_INDEX_METADATA" AS
  SELECT * FROM "SYS"."ALL_SDO_INDEX_METADATA" WHERE "SDO_INDEX_OWNER" = oci_sys.ora_user();

CREATE VIEW "SYS"."ALL_SDO_INDEX_INFO" AS
  SELECT owner AS "SDO_INDEX_OWNER", index_name AS "INDEX_NAME", table_owner AS "TABLE_OWNER",
         table_name AS "TABLE_NAME", column_name AS "COLUMN_NAME", 'RTREE'::text AS "SDO_INDEX_TYPE",
         index_table AS "SDO_INDEX_TABLE", 'VALID'::text AS "SDO_INDEX_STATUS"
    FROM oci_sys.dict_sdo_indexes WHERE visible;

CREATE VIEW "SYS"."USER_SDO_INDEX_INFO" AS
  SELECT index_name AS "INDEX_NAME", table_owner AS "TABLE_OWNER",
         table_name AS "TABLE_NAME", column_name AS "COLUMN_NAME", 'RTREE'::text AS "SDO_INDEX_TYPE",
         index_table AS "SDO_INDEX_TABLE", 'VALID'::text AS "SDO_INDEX_STATUS"
    FROM oci_sys.dict_sdo_indexes WHERE own;
