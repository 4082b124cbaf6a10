CREATE OR REPLACE PACKAGE locator_util AS
  -- Rows of LOCATORS.
  C_package_release CONSTANT NUMBER := 1007;
  FUNCTION package_release RETURN NUMBER;
END locator_util;
/
