CREATE OR REPLACE PACKAGE logfile_util AS
  -- Log-file pool and its tables.
  C_package_release CONSTANT NUMBER := 1003;
  FUNCTION package_release RETURN NUMBER;
END logfile_util;
/
