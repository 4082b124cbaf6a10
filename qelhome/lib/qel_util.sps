CREATE OR REPLACE PACKAGE qel_util AS
  -- Status codes and helpers shared by the repository packages.
  C_package_release CONSTANT NUMBER := 1028;
  SE_SUCCESS CONSTANT INTEGER := 0;
  SE_INVALID_PARAM_VALUE CONSTANT INTEGER := -20066;
  SE_DBTUNE_UNKNOWN_PARAMETER CONSTANT INTEGER := -20429;
  SE_FAILURE CONSTANT INTEGER := -20001;
  SE_LOCK_CONFLICT CONSTANT INTEGER := -20049;
  FUNCTION package_release RETURN NUMBER;
  -- The database user of the calling session.
  FUNCTION qel_user RETURN NVARCHAR2;
  -- The change time of a watched system table (qel_tables_modified).
  TYPE tlm_record_t IS RECORD (table_name NVARCHAR2(32), time_last_modified DATE);
  PROCEDURE set_table_last_modified (tlm IN qel_util.tlm_record_t);
END qel_util;
