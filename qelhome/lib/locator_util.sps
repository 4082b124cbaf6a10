CREATE OR REPLACE PACKAGE locator_util AS
  -- Rows of LOCATORS and the METADATA rows of their properties.
  C_package_release CONSTANT NUMBER := 1007;
  TYPE locator_record_t IS RECORD (locator_id INTEGER, name NVARCHAR2(32), owner NVARCHAR2(32),
                                   category NVARCHAR2(32), type INTEGER,
                                   description NVARCHAR2(64));
  TYPE record_id_list_t IS TABLE OF INTEGER INDEX BY BINARY_INTEGER;
  TYPE property_list_t IS TABLE OF NVARCHAR2(32) INDEX BY BINARY_INTEGER;
  TYPE value_list_t IS TABLE OF NVARCHAR2(255) INDEX BY BINARY_INTEGER;
  FUNCTION package_release RETURN NUMBER;
  PROCEDURE insert_locator (locator IN locator_util.locator_record_t,
                            num_properties IN INTEGER,
                            record_id_list IN locator_util.record_id_list_t,
                            property_list IN locator_util.property_list_t,
                            value_list IN locator_util.value_list_t);
  PROCEDURE update_locator (locator IN locator_util.locator_record_t,
                            num_properties IN INTEGER,
                            record_id_list IN locator_util.record_id_list_t,
                            property_list IN locator_util.property_list_t,
                            value_list IN locator_util.value_list_t);
  PROCEDURE delete_locator (locator_id_in IN INTEGER);
END locator_util;
/
