CREATE OR REPLACE PACKAGE version_util AS
  -- Versions, states and their lineages.
  C_package_release CONSTANT NUMBER := 1077;
  FUNCTION package_release RETURN NUMBER;
END version_util;
/
