CREATE OR REPLACE PACKAGE instances_util AS
  -- Rows of the master schema's INSTANCES table, one per repository
  -- instance of the database.
  C_package_release CONSTANT NUMBER := 1003;
  PROCEDURE insert_instances (instance_id_in IN INTEGER, instance_name_in IN NVARCHAR2, status_in IN INTEGER);
  PROCEDURE delete_instances (instance_id_in IN INTEGER);
  PROCEDURE check_instance_table_conflicts (table_name_in IN NVARCHAR2, owner_in IN NVARCHAR2,
                                            schema_in IN NVARCHAR2);
END instances_util;
