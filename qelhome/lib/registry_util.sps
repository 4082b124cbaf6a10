CREATE OR REPLACE PACKAGE registry_util AS
  -- Rows of TABLE_REGISTRY and COLUMN_REGISTRY.
  C_package_release CONSTANT NUMBER := 1018;
  TYPE registration_record_t IS RECORD (registration_id INTEGER, table_name NVARCHAR2(160),
                                        owner NVARCHAR2(32), rowid_column NVARCHAR2(32),
                                        description NVARCHAR2(65), object_flags INTEGER,
                                        registration_date INTEGER, config_keyword NVARCHAR2(32),
                                        minimum_id INTEGER, imv_view_name NVARCHAR2(32));
  TYPE registered_column_record_t IS RECORD (table_name NVARCHAR2(160), owner NVARCHAR2(32),
                                             column_name NVARCHAR2(32), qel_type INTEGER,
                                             column_size INTEGER, decimal_digits INTEGER,
                                             description NVARCHAR2(65), object_flags INTEGER,
                                             object_id INTEGER);
  FUNCTION package_release RETURN NUMBER;
  PROCEDURE insert_registration (registration IN registry_util.registration_record_t);
  PROCEDURE update_registration (registration IN registry_util.registration_record_t);
  PROCEDURE delete_registration (registration_id_in IN INTEGER);
  PROCEDURE change_registration_table_name (new_table_name IN NVARCHAR2,
                                            registration_id_in IN INTEGER);
  PROCEDURE clear_registration_modified (registration_id_in IN INTEGER);
  PROCEDURE insert_registered_column (reg_column IN registry_util.registered_column_record_t);
  PROCEDURE update_registered_column (reg_column IN registry_util.registered_column_record_t);
  -- The row registered as old_column_name takes the record's name and
  -- values (a storage migration's temporary column and back, a renamed
  -- column); -20038 when the old name is not registered.
  PROCEDURE update_registered_column (reg_column IN registry_util.registered_column_record_t,
                                      old_column_name IN NVARCHAR2);
  PROCEDURE delete_registered_column (reg_column IN registry_util.registered_column_record_t);
END registry_util;
