CREATE OR REPLACE PACKAGE logfile_util AS
  -- Log-file pool and its tables: the QEL_logpool_<n> tables listed in
  -- qel_logfile_pool are lent to one connection at a time (its qel_id in
  -- the list), emptied and given back; and the temporary logs a
  -- connection left in a user's catalogue are purged.
  C_package_release CONSTANT NUMBER := 1004;
  FUNCTION package_release RETURN NUMBER;
  PROCEDURE logfile_pool_get_id (qel_id_in IN INTEGER, check_orphans_in IN INTEGER,
                                 table_id_out OUT INTEGER);
  PROCEDURE logfile_pool_rel_id (table_id_in IN INTEGER);
  PROCEDURE logpool_tab_trunc (table_name_in IN NVARCHAR2);
  PROCEDURE purge_tmp_logs (qel_id_in IN INTEGER, owner_in IN NVARCHAR2);
END logfile_util;
/
