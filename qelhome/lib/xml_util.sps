CREATE OR REPLACE PACKAGE xml_util AS
  -- The XML column and index catalogue.
  C_package_release CONSTANT NUMBER := 1007;
  FUNCTION package_release RETURN NUMBER;
END xml_util;
/
