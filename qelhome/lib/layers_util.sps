CREATE OR REPLACE PACKAGE layers_util AS
  -- Rows of LAYERS with their GEOMETRY_COLUMNS rows, and the spatial
  -- references the layers point to. The database layer writes these tables
  -- only through this package; it neither commits nor rolls back around
  -- the calls (update_layer_grids commits itself).
  C_package_release CONSTANT NUMBER := 1022;
  SUBTYPE spref_srid_t IS INTEGER;
  SUBTYPE spref_authname_t IS NVARCHAR2(256);
  SUBTYPE layer_id_t IS INTEGER;
  TYPE layer_record_t IS RECORD (layer_id INTEGER, description NVARCHAR2(65),
                                 database_name NVARCHAR2(32), table_name NVARCHAR2(160),
                                 owner NVARCHAR2(32), spatial_column NVARCHAR2(32),
                                 eflags INTEGER, layer_mask INTEGER, gsize1 FLOAT(64),
                                 gsize2 FLOAT(64), gsize3 FLOAT(64), minx FLOAT(64),
                                 miny FLOAT(64), maxx FLOAT(64), maxy FLOAT(64), cdate INTEGER,
                                 layer_config NVARCHAR2(32), optimal_array_size INTEGER,
                                 stats_date INTEGER, minimum_id INTEGER, srid INTEGER,
                                 base_layer_id INTEGER, minz FLOAT(64), minm FLOAT(64),
                                 maxz FLOAT(64), maxm FLOAT(64), secondary_srid INTEGER);
  TYPE geocol_record_t IS RECORD (f_table_catalog NVARCHAR2(32), f_table_schema NVARCHAR2(32),
                                  f_table_name NVARCHAR2(160), f_geometry_column NVARCHAR2(32),
                                  g_table_catalog NVARCHAR2(32), g_table_schema NVARCHAR2(32),
                                  g_table_name NVARCHAR2(160), storage_type INTEGER,
                                  geometry_type INTEGER, coord_dimension INTEGER,
                                  max_ppr INTEGER, srid INTEGER);
  TYPE spatial_record_t IS RECORD (srid INTEGER, falsex FLOAT(64), falsey FLOAT(64),
                                   xyunits FLOAT(64), falsez FLOAT(64), zunits FLOAT(64),
                                   falsem FLOAT(64), munits FLOAT(64), xycluster_tol FLOAT(64),
                                   zcluster_tol FLOAT(64), mcluster_tol FLOAT(64),
                                   srtext VARCHAR2(1024), object_flags INTEGER,
                                   auth_srid INTEGER, auth_name NVARCHAR2(256));
  FUNCTION package_release RETURN NUMBER;
  -- A new layer: its LAYERS row and its GEOMETRY_COLUMNS row, whose
  -- geometry table is g_table_name.
  PROCEDURE insert_layer (layer IN layers_util.layer_record_t,
                          gcol IN layers_util.geocol_record_t, g_table_name IN NVARCHAR2);
  -- Both rows of a layer; -20020 when there is no such layer.
  PROCEDURE delete_layer (layer_id_in IN INTEGER);
  -- The changeable columns of a LAYERS row; -20020 for no such layer.
  PROCEDURE update_layer (layer IN layers_util.layer_record_t);
  -- A layer's spatial column under its new name; GEOMETRY_COLUMNS follows
  -- unless either name is QEL_CONVERSION (a storage migration's temporary
  -- column, during which it keeps the former name). -20020 for no such layer.
  PROCEDURE change_layer_spatial_column (layer_id_in IN INTEGER, column_in IN NVARCHAR2);
  PROCEDURE update_spatial_references (layer_id_in IN INTEGER, srtext_in IN VARCHAR2,
                                       xycluster_tol_in IN BINARY_DOUBLE, zcluster_tol_in IN BINARY_DOUBLE,
                                       mcluster_tol_in IN BINARY_DOUBLE);
  -- Gives a layer a new repository srid.
  PROCEDURE update_layer_srid (layer_id_in IN INTEGER, srid_in IN INTEGER);
  -- Ties a repository srid to the srid of another catalogue (auth_name,
  -- auth_srid of SPATIAL_REFERENCES).
  PROCEDURE update_spref_auth_srid (srid_in IN INTEGER, auth_srid_in IN INTEGER,
                                    auth_name_in IN NVARCHAR2);
  PROCEDURE update_layer_extent (layer_id_in IN INTEGER, minx_in IN BINARY_DOUBLE, miny_in IN BINARY_DOUBLE,
                                 maxx_in IN BINARY_DOUBLE, maxy_in IN BINARY_DOUBLE, minz_in IN BINARY_DOUBLE,
                                 minm_in IN BINARY_DOUBLE, maxz_in IN BINARY_DOUBLE, maxm_in IN BINARY_DOUBLE);
  PROCEDURE change_layer_table_name (table_name_in IN NVARCHAR2, layer_id_in IN INTEGER);
  -- Serialises the hand-out of new srids until the caller's transaction ends.
  PROCEDURE lock_spatial_ref;
  PROCEDURE insert_spatial_ref (spatial IN layers_util.spatial_record_t);
  PROCEDURE update_layer_mask (layer_id_in IN INTEGER, layer_mask_in IN INTEGER);
  PROCEDURE update_layer_grids (owner_in IN NVARCHAR2, table_in IN NVARCHAR2,
                                column_in IN NVARCHAR2, gsize1_in IN BINARY_DOUBLE, gsize2_in IN BINARY_DOUBLE,
                                gsize3_in IN BINARY_DOUBLE);
END layers_util;
