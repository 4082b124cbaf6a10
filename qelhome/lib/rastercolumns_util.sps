CREATE OR REPLACE PACKAGE rastercolumns_util AS
  -- Rows of RASTER_COLUMNS. The database layer writes the catalogue only
  -- through this package and neither commits nor rolls back around the
  -- calls. A missing raster column raises -20226.
  C_package_release CONSTANT NUMBER := 1006;
  TYPE rastercolumn_record_t IS RECORD (rastercolumn_id INTEGER, description NVARCHAR2(65),
                                        database_name NVARCHAR2(32), owner NVARCHAR2(32),
                                        table_name NVARCHAR2(160), raster_column NVARCHAR2(32),
                                        cdate INTEGER, config_keyword NVARCHAR2(32),
                                        minimum_id INTEGER, base_rastercolumn_id INTEGER,
                                        rastercolumn_mask INTEGER, srid INTEGER);
  FUNCTION package_release RETURN NUMBER;
  PROCEDURE insert_rastercolumn (r IN rastercolumns_util.rastercolumn_record_t);
  PROCEDURE delete_rastercolumn (rastercolumn_id_in IN INTEGER);
  -- Description, keyword, minimum id and mask of the row.
  PROCEDURE update_rastercolumn (r IN rastercolumns_util.rastercolumn_record_t);
  -- During a storage migration: description, column name and mask.
  PROCEDURE update_rastercolumn (r IN rastercolumns_util.rastercolumn_record_t,
                                 migration_in IN INTEGER);
  PROCEDURE rename_rastercolumn (name_in IN NVARCHAR2, rastercolumn_id_in IN INTEGER);
  PROCEDURE update_rastercolumn_srid (rastercolumn_id_in IN INTEGER, srid_in IN INTEGER);
  -- The column's own spatial reference row takes the new text.
  PROCEDURE update_spatial_references (rastercolumn_id_in IN INTEGER, srtext_in IN NVARCHAR2);
END rastercolumns_util;
/
