CREATE OR REPLACE PACKAGE keyset_util AS
  -- Keyset tables of a session.
  C_package_release CONSTANT NUMBER := 1010;
  FUNCTION package_release RETURN NUMBER;
END keyset_util;
/
