CREATE OR REPLACE PACKAGE layers_util AS
  -- Rows of LAYERS.
  C_package_release CONSTANT NUMBER := 1020;
  FUNCTION package_release RETURN NUMBER;
END layers_util;
/
