CREATE OR REPLACE PACKAGE rastercolumns_util AS
  -- Rows of RASTER_COLUMNS.
  C_package_release CONSTANT NUMBER := 1006;
  FUNCTION package_release RETURN NUMBER;
END rastercolumns_util;
/
