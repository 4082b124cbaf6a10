CREATE OR REPLACE PACKAGE st_type_util AS
  -- Status codes of the ST_Geometry catalogue packages.
  C_package_release CONSTANT NUMBER := 1113;
  SE_SUCCESS CONSTANT INTEGER := 0;
  ST_TABLE_NOEXIST CONSTANT INTEGER := -20002;
  FUNCTION package_release RETURN NUMBER;
END st_type_util;
/
