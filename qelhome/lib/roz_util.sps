CREATE OR REPLACE PACKAGE roz_util AS
  -- Procedures of the ROZ metadata tables.
  C_package_release CONSTANT NUMBER := 1005;
  FUNCTION package_release RETURN NUMBER;
END roz_util;
/
