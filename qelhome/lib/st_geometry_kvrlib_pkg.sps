CREATE OR REPLACE PACKAGE st_geometry_kvrlib_pkg AS
  -- The package of the family's shape-codec library (LIBRARY st_kvrlib):
  -- its release. The operators that run the codec declare their external
  -- routines themselves (st_geometry_operators).
  C_package_release CONSTANT NUMBER := 1112;
  FUNCTION package_release RETURN NUMBER;
END st_geometry_kvrlib_pkg;
/
