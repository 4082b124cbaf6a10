CREATE OR REPLACE PACKAGE version_user_ddl AS
  -- Edits of multiversioned views.
  C_package_release CONSTANT NUMBER := 1023;
  FUNCTION package_release RETURN NUMBER;
END version_user_ddl;
/
