CREATE OR REPLACE PACKAGE metadata_util AS
  -- Rows of the METADATA table.
  C_package_release CONSTANT NUMBER := 1005;
  FUNCTION package_release RETURN NUMBER;
END metadata_util;
/
