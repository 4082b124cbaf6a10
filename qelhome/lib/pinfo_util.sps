CREATE OR REPLACE PACKAGE pinfo_util AS
  -- Rows of PROCESS_INFORMATION, one per live server process.
  C_package_release CONSTANT NUMBER := 1016;
  FUNCTION package_release RETURN NUMBER;
END pinfo_util;
/
