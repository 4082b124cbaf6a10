CREATE OR REPLACE PACKAGE pinfo_util AS
  -- The registry of live connections in process_information. A live
  -- connection's database session holds the user lock named
  -- C_connection_lock_prefix || TO_CHAR (qel_id) from insert_pinfo until
  -- delete_pinfo or the end of the session; a connection whose lock can be
  -- taken is gone, and logoff removes its rows.
  C_package_release CONSTANT NUMBER := 1016;
  C_connection_lock_prefix CONSTANT VARCHAR2(30) := 'QEL_Connection_ID#';
  C_is_direct_connection CONSTANT VARCHAR2(1) := 'Y';
  TYPE pinfo_record_t IS RECORD (
    qel_id INTEGER, rcount INTEGER, wcount INTEGER, opcount INTEGER, numlocks INTEGER,
    fb_partial INTEGER, fb_count INTEGER, fb_fcount INTEGER, fb_kbytes INTEGER);
  FUNCTION get_qel_id RETURN INTEGER;
  FUNCTION get_current_qel_id RETURN INTEGER;
  PROCEDURE insert_pinfo (qel_id_in IN INTEGER, server_id_in IN INTEGER,
                          direct_connect_in IN VARCHAR2, sysname_in IN NVARCHAR2,
                          nodename_in IN NVARCHAR2, xdr_needed_in IN VARCHAR2);
  PROCEDURE insert_pinfo_for_proxy (qel_id_in IN INTEGER, server_id_in IN INTEGER,
                                    direct_connect_in IN VARCHAR2, sysname_in IN NVARCHAR2,
                                    nodename_in IN NVARCHAR2, xdr_needed_in IN VARCHAR2,
                                    proxy_yn_in IN VARCHAR2, parent_qel_id_in IN INTEGER);
  PROCEDURE delete_pinfo (qel_id_in IN INTEGER);
  PROCEDURE delete_pinfo_by_pid (pid_in IN INTEGER);
  PROCEDURE update_pinfo (pinfo IN pinfo_util.pinfo_record_t);
  PROCEDURE logoff (qel_id_in IN INTEGER, direct_connect_in IN VARCHAR2);
  PROCEDURE purge_unused (new_count OUT INTEGER);
  PROCEDURE cleanup (start_token IN VARCHAR2);
END pinfo_util;
