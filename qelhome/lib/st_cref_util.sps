CREATE OR REPLACE PACKAGE st_cref_util AS
  -- Rows of ST_COORDINATE_SYSTEMS, the coordinate systems the ST_Geometry
  -- schema knows.
  C_package_release CONSTANT NUMBER := 1001;
  TYPE cref_record_t IS RECORD (
    id           INTEGER,
    name         NVARCHAR2(128),
    organization NVARCHAR2(128),
    description  NVARCHAR2(256),
    definition   VARCHAR2(2048));
  PROCEDURE insert_cref (cref_r IN cref_record_t);
  FUNCTION package_release RETURN NUMBER;
END st_cref_util;
/
