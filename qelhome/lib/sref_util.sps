CREATE OR REPLACE PACKAGE sref_util AS
  -- Rows of SPATIAL_REFERENCES. The database layer takes the exclusive
  -- table lock before it hands out a new srid and commits after the write.
  C_package_release CONSTANT NUMBER := 1001;
  TYPE sref_record_t IS RECORD (srid INTEGER, description NVARCHAR2(64), auth_name NVARCHAR2(256),
                                auth_srid INTEGER, falsex FLOAT(64), falsey FLOAT(64),
                                xyunits FLOAT(64), falsez FLOAT(64), zunits FLOAT(64),
                                falsem FLOAT(64), munits FLOAT(64), xycluster_tol FLOAT(64),
                                zcluster_tol FLOAT(64), mcluster_tol FLOAT(64),
                                object_flags INTEGER, srtext VARCHAR2(1024));
  PROCEDURE insert_spatial_references (spref IN sref_util.sref_record_t);
  PROCEDURE alter_spatial_references (spref IN sref_util.sref_record_t);
  PROCEDURE delete_spatial_references (srid_in IN INTEGER);
  PROCEDURE lock_spatial_references;
END sref_util;
