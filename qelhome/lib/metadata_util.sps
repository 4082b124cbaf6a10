CREATE OR REPLACE PACKAGE metadata_util AS
  -- Rows of the METADATA table.
  C_package_release CONSTANT NUMBER := 1005;
  C_metadata_object_type_table CONSTANT INTEGER := 1;
  C_metadata_object_type_locator CONSTANT INTEGER := 2;
  TYPE metadata_record_t IS RECORD (record_id INTEGER, object_name NVARCHAR2(160),
                                    object_owner NVARCHAR2(32), object_type INTEGER,
                                    class_name NVARCHAR2(32), property NVARCHAR2(32),
                                    prop_value NVARCHAR2(255), description NVARCHAR2(65),
                                    creation_date DATE);
  TYPE record_id_list_t IS TABLE OF INTEGER INDEX BY BINARY_INTEGER;
  FUNCTION package_release RETURN NUMBER;
  PROCEDURE insert_metadata (md_record IN metadata_util.metadata_record_t);
  PROCEDURE update_metadata (md_record IN metadata_util.metadata_record_t);
  PROCEDURE delete_metadata (record_list IN metadata_util.record_id_list_t);
END metadata_util;
/
