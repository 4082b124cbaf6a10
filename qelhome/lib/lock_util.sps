CREATE OR REPLACE PACKAGE lock_util AS
  -- Layer, state, table and object locks.
  C_package_release CONSTANT NUMBER := 1010;
  FUNCTION package_release RETURN NUMBER;
END lock_util;
/
