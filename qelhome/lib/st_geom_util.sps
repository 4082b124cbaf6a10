CREATE OR REPLACE PACKAGE st_geom_util AS
  -- Checks on the values of an ST_GEOMETRY column.
  C_package_release CONSTANT NUMBER := 1118;
  -- The one ST srid the column's values carry; -1 when they carry several,
  -- none, or one the catalogue does not know. Names are plain identifiers
  -- (letters, digits, _, $, #), else -20007 is raised.
  PROCEDURE validate_geom_srid (owner_in IN NVARCHAR2, table_in IN NVARCHAR2,
                                column_in IN NVARCHAR2, srid_out OUT INTEGER);
  -- The text of a document an XML column stores (compressed or not): the
  -- function of the operator qelxmltotext.
  FUNCTION qelxml_to_text_f (doc IN BLOB) RETURN CLOB;
  FUNCTION package_release RETURN NUMBER;
END st_geom_util;
/
