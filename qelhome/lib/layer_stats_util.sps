CREATE OR REPLACE PACKAGE layer_stats_util AS
  -- Rows of QEL_LAYER_STATS: one per layer, and per layer and version.
  C_package_release CONSTANT NUMBER := 1001;
  TYPE layer_stats_record_t IS RECORD (layer_id INTEGER, version_id INTEGER,
                                       minx NUMBER, miny NUMBER, maxx NUMBER, maxy NUMBER,
                                       minz NUMBER, minm NUMBER, maxz NUMBER, maxm NUMBER,
                                       total_features INTEGER, total_points INTEGER,
                                       last_analyzed DATE);
  FUNCTION package_release RETURN NUMBER;
  PROCEDURE insert_layer_stats (layer_stats IN layer_stats_util.layer_stats_record_t);
  PROCEDURE update_layer_stats (layer_stats IN layer_stats_util.layer_stats_record_t);
  PROCEDURE delete_layer_stats (layer_id_in IN INTEGER, version_id_in IN INTEGER);
END layer_stats_util;
/
