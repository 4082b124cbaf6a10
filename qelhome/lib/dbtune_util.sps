CREATE OR REPLACE PACKAGE dbtune_util AS
  -- Rows of DBTUNE: one configuration string per keyword and parameter.
  -- The database layer checks names against its catalogue before writing.
  C_package_release CONSTANT NUMBER := 1006;
  PROCEDURE insert_dbtune (keyword_in IN NVARCHAR2, parameter_in IN NVARCHAR2, config_in IN NCLOB);
  PROCEDURE update_dbtune (keyword_in IN NVARCHAR2, parameter_in IN NVARCHAR2, config_in IN NCLOB);
  PROCEDURE delete_dbtune (keyword_in IN NVARCHAR2, parameter_in IN NVARCHAR2);
  PROCEDURE truncate_dbtune;
END dbtune_util;
