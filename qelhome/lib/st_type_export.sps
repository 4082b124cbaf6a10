CREATE OR REPLACE PACKAGE st_type_export AS
  -- The export package of the family: its release. The library exports
  -- no ST_GEOMETRY values through the server.
  C_package_release CONSTANT NUMBER := 1011;
  FUNCTION package_release RETURN NUMBER;
END st_type_export;
/
