CREATE OR REPLACE PACKAGE archive_util AS
  -- Rows of QEL_ARCHIVES.
  C_package_release CONSTANT NUMBER := 1004;
  TYPE archive_record_t IS RECORD (archiving_regid INTEGER, history_regid INTEGER,
                                   from_date NVARCHAR2(32), to_date NVARCHAR2(32),
                                   archive_date INTEGER, archive_flags INTEGER);
  FUNCTION package_release RETURN NUMBER;
  PROCEDURE insert_archive (archive IN archive_util.archive_record_t);
  PROCEDURE delete_archive (archiving_regid_in IN INTEGER);
END archive_util;
/
