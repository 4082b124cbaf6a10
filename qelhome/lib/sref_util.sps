CREATE OR REPLACE PACKAGE sref_util AS
  -- Rows of SPATIAL_REFERENCES.
  C_package_release CONSTANT NUMBER := 1003;
  FUNCTION package_release RETURN NUMBER;
END sref_util;
/
