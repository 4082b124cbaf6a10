CREATE OR REPLACE PACKAGE st_type_user AS
  -- Status codes shared by the ST_Geometry packages.
  C_package_release CONSTANT NUMBER := 1001;
  SE_SUCCESS CONSTANT INTEGER := 0;
  SE_FAILURE CONSTANT INTEGER := -20001;
  FUNCTION package_release RETURN NUMBER;
END st_type_user;
/
