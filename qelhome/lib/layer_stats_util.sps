CREATE OR REPLACE PACKAGE layer_stats_util AS
  -- Rows of QEL_LAYER_STATS.
  C_package_release CONSTANT NUMBER := 1000;
  FUNCTION package_release RETURN NUMBER;
END layer_stats_util;
/
