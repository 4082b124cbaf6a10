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
END qel_util;
