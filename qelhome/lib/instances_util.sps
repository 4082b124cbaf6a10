CREATE OR REPLACE PACKAGE instances_util AS
  -- Rows of the master schema's INSTANCES table, one per repository
  -- instance of the database.
  C_package_release CONSTANT NUMBER := 1000;
  PROCEDURE insert_instances (instance_id_in IN INTEGER, instance_name_in IN NVARCHAR2, status_in IN INTEGER);
  PROCEDURE delete_instances (instance_id_in IN INTEGER);
END instances_util;
