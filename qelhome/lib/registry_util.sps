CREATE OR REPLACE PACKAGE registry_util AS
  -- Rows of TABLE_REGISTRY and COLUMN_REGISTRY.
  C_package_release CONSTANT NUMBER := 1015;
  FUNCTION package_release RETURN NUMBER;
END registry_util;
/
