CREATE OR REPLACE PACKAGE st_cref_util AS
  -- Rows of ST_COORDINATE_SYSTEMS, the coordinate systems the ST_Geometry
  -- schema knows.
  C_package_release CONSTANT NUMBER := 1001;
  SUBTYPE cref_name_t IS NVARCHAR2(128);
  SUBTYPE cref_def_t IS VARCHAR2(2048);
  TYPE cref_record_t IS RECORD (
    id           INTEGER,
    name         NVARCHAR2(128),
    organization NVARCHAR2(128),
    description  NVARCHAR2(256),
    definition   VARCHAR2(2048));
  PROCEDURE insert_cref (cref_r IN cref_record_t);
  -- The id of the coordinate system of that name and definition; raises
  -- -20006 when there is none.
  PROCEDURE get_cref_id (cref_name IN NVARCHAR2, cref_def IN VARCHAR2, cref_id OUT INTEGER);
  FUNCTION package_release RETURN NUMBER;
END st_cref_util;
/
