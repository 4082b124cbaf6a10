CREATE OR REPLACE PACKAGE svr_config_util AS
  -- Rows of SERVER_CONFIG, one per server parameter. Values outside a
  -- parameter's range, and names that are no parameter, are refused with
  -- qel_util.SE_INVALID_PARAM_VALUE.
  C_package_release CONSTANT NUMBER := 1001;
  PROCEDURE insert_server_config (prop_name_in IN NVARCHAR2, char_value_in IN NVARCHAR2,
                                  num_value_in IN INTEGER);
  PROCEDURE update_server_config (prop_name_in IN NVARCHAR2, char_value_in IN NVARCHAR2,
                                  num_value_in IN INTEGER);
  PROCEDURE delete_server_config (prop_name_in IN NVARCHAR2);
END svr_config_util;
