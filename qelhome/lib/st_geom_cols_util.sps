CREATE OR REPLACE PACKAGE st_geom_cols_util AS
  -- Rows of ST_GEOMETRY_COLUMNS, the catalogue of the columns of type
  -- ST_GEOMETRY. Names are kept in upper case (the table's trigger).
  C_package_release CONSTANT NUMBER := 1001;
  SUBTYPE gc_owner_t IS NVARCHAR2(32);
  SUBTYPE gc_table_t IS NVARCHAR2(32);
  SUBTYPE gc_column_t IS NVARCHAR2(32);
  SUBTYPE gc_srid_t IS INTEGER;
  -- SE_SUCCESS with the column's type, properties and srid, or
  -- st_type_util.ST_TABLE_NOEXIST when the column is not catalogued.
  FUNCTION select_gcol (owner IN st_geom_cols_util.gc_owner_t, table_name IN st_geom_cols_util.gc_table_t,
                        column_name IN st_geom_cols_util.gc_column_t, geom_type IN OUT NVARCHAR2,
                        properties IN OUT NUMBER, srid IN OUT st_geom_cols_util.gc_srid_t) RETURN NUMBER;
  -- Raises -20001 when the column is catalogued already.
  PROCEDURE insert_gcol (owner IN st_geom_cols_util.gc_owner_t, table_name IN st_geom_cols_util.gc_table_t,
                         column_name IN st_geom_cols_util.gc_column_t, geom_type IN NVARCHAR2,
                         properties IN NUMBER, srid IN st_geom_cols_util.gc_srid_t);
  PROCEDURE insert_gcol (owner IN st_geom_cols_util.gc_owner_t, table_name IN st_geom_cols_util.gc_table_t,
                         column_name IN st_geom_cols_util.gc_column_t, geom_type IN NVARCHAR2,
                         srid IN st_geom_cols_util.gc_srid_t);
  -- Raises NO_DATA_FOUND when nothing was renamed.
  PROCEDURE update_gcol_table (owner IN st_geom_cols_util.gc_owner_t, old_table IN st_geom_cols_util.gc_table_t,
                               column_name IN st_geom_cols_util.gc_column_t, new_table IN st_geom_cols_util.gc_table_t);
  PROCEDURE delete_st_geom_metadata (owner IN st_geom_cols_util.gc_owner_t, table_name IN st_geom_cols_util.gc_table_t,
                                     column_name IN st_geom_cols_util.gc_column_t);
  FUNCTION package_release RETURN NUMBER;
END st_geom_cols_util;
/
