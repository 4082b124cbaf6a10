CREATE OR REPLACE PACKAGE spx_util AS
  -- The spatial index's utility package of the family: its release. The
  -- index itself is kept by the server's spatial index over each value's
  -- envelope (st_domain_methods).
  C_package_release CONSTANT NUMBER := 1158;
  FUNCTION package_release RETURN NUMBER;
END spx_util;
/
