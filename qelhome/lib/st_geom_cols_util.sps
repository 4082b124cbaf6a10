CREATE OR REPLACE PACKAGE st_geom_cols_util AS
  -- Rows of ST_GEOMETRY_COLUMNS, the catalogue of the columns of type
  -- ST_GEOMETRY. Names are kept in upper case (the table's trigger).
  C_package_release CONSTANT NUMBER := 1010;
  SUBTYPE gc_owner_t IS NVARCHAR2(32);
  SUBTYPE gc_table_t IS NVARCHAR2(32);
  SUBTYPE gc_column_t IS NVARCHAR2(32);
  SUBTYPE gc_srid_t IS INTEGER;
  -- SE_SUCCESS when the column is catalogued, else
  -- st_type_util.ST_TABLE_NOEXIST (the type, properties and srid given are
  -- not read).
  FUNCTION select_gcol (owner_in IN NVARCHAR2,
                        table_in IN NVARCHAR2,
                        column_in IN NVARCHAR2, geom_type IN NVARCHAR2,
                        properties IN NUMBER, srid IN INTEGER)
    RETURN NUMBER;
  -- Raises -20001 when the column is catalogued already.
  PROCEDURE insert_gcol (owner_in IN NVARCHAR2,
                         table_in IN NVARCHAR2,
                         column_in IN NVARCHAR2, geom_type IN NVARCHAR2,
                         properties IN NUMBER, srid IN INTEGER);
  PROCEDURE insert_gcol (owner_in IN NVARCHAR2,
                         table_in IN NVARCHAR2,
                         column_in IN NVARCHAR2, geom_type IN NVARCHAR2,
                         srid IN INTEGER);
  -- Raises NO_DATA_FOUND when nothing was renamed.
  PROCEDURE update_gcol_table (owner_in IN NVARCHAR2,
                               old_table IN NVARCHAR2,
                               column_in IN NVARCHAR2,
                               new_table IN NVARCHAR2);
  PROCEDURE delete_st_geom_metadata (owner_in IN NVARCHAR2,
                                     table_in IN NVARCHAR2,
                                     column_in IN NVARCHAR2);
  FUNCTION package_release RETURN NUMBER;
END st_geom_cols_util;
/
