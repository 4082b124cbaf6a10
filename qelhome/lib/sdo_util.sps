CREATE OR REPLACE PACKAGE sdo_util AS
  -- Helpers for SDO_GEOMETRY columns.
  C_package_release CONSTANT NUMBER := 1004;
  FUNCTION package_release RETURN NUMBER;
END sdo_util;
/
