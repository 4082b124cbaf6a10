CREATE OR REPLACE PACKAGE archive_util AS
  -- Rows of QEL_ARCHIVES.
  C_package_release CONSTANT NUMBER := 1003;
  FUNCTION package_release RETURN NUMBER;
END archive_util;
/
