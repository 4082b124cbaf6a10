CREATE OR REPLACE PACKAGE keyset_util AS
  -- Keyset tables of a session, made in the schema owner's schema for a
  -- user who cannot make one: created, emptied of one keyset, dropped.
  -- Only tables named keyset_<digits> are touched.
  C_package_release CONSTANT NUMBER := 1012;
  FUNCTION package_release RETURN NUMBER;
  PROCEDURE create_keyset_table (table_name_in IN NVARCHAR2, user_in IN NVARCHAR2,
                                 storage_in IN NCLOB);
  PROCEDURE delete_keyset (table_name_in IN NVARCHAR2, keyset_id_in IN INTEGER);
  PROCEDURE remove_keyset_table (table_name_in IN NVARCHAR2);
END keyset_util;
/
