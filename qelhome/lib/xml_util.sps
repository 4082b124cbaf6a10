CREATE OR REPLACE PACKAGE xml_util AS
  -- The XML column and index catalogue: QEL_XML_INDEXES, QEL_XML_INDEX_TAGS
  -- and QEL_XML_COLUMNS.
  C_package_release CONSTANT NUMBER := 1009;
  SUBTYPE xml_indexes_index_id_t IS INTEGER;
  SUBTYPE xml_indexes_owner_t IS NVARCHAR2(32);
  SUBTYPE xml_indexes_name_t IS NVARCHAR2(32);
  SUBTYPE xml_indexes_description_t IS NVARCHAR2(64);
  SUBTYPE xml_index_tags_index_id_t IS INTEGER;
  SUBTYPE xml_columns_column_id_t IS INTEGER;
  TYPE xml_tag_id_list_t IS TABLE OF INTEGER INDEX BY BINARY_INTEGER;
  TYPE xml_indexes_record_t IS RECORD (index_id INTEGER, index_name NVARCHAR2(32),
                                       owner NVARCHAR2(32), index_type INTEGER,
                                       description NVARCHAR2(64));
  TYPE xml_index_tags_record_t IS RECORD (tag_id INTEGER, tag_name NVARCHAR2(1024),
                                          data_type INTEGER, alias INTEGER,
                                          description NVARCHAR2(64), is_excluded INTEGER);
  TYPE xml_columns_record_t IS RECORD (column_id INTEGER, registration_id INTEGER,
                                       column_name NVARCHAR2(32), index_id INTEGER,
                                       minimum_id INTEGER, config_keyword NVARCHAR2(32),
                                       xflags INTEGER);
  FUNCTION package_release RETURN NUMBER;
  PROCEDURE xml_indexes_def_insert (idx IN xml_util.xml_indexes_record_t);
  PROCEDURE xml_indexes_def_delete (owner_in IN xml_util.xml_indexes_owner_t,
                                    name_in IN xml_util.xml_indexes_name_t);
  PROCEDURE xml_indexes_def_update (id_in IN xml_util.xml_indexes_index_id_t,
                                    name_in IN xml_util.xml_indexes_name_t,
                                    description_in IN xml_util.xml_indexes_description_t);
  PROCEDURE xml_index_tags_def_insert (index_id_in IN xml_util.xml_index_tags_index_id_t,
                                       tag IN xml_util.xml_index_tags_record_t);
  PROCEDURE xml_index_tags_def_update (index_id_in IN xml_util.xml_index_tags_index_id_t,
                                       tag IN xml_util.xml_index_tags_record_t);
  PROCEDURE xml_index_tags_def_delete (index_id_in IN xml_util.xml_index_tags_index_id_t,
                                       tag_list IN xml_util.xml_tag_id_list_t);
  PROCEDURE xml_columns_def_insert (col IN xml_util.xml_columns_record_t);
  PROCEDURE xml_columns_def_delete (id_in IN xml_util.xml_columns_column_id_t);
  PROCEDURE xml_columns_def_update (col IN xml_util.xml_columns_record_t);
END xml_util;
/
