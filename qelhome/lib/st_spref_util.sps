CREATE OR REPLACE PACKAGE st_spref_util AS
  -- Rows of ST_SPATIAL_REFERENCES; the table's insert trigger assigns the
  -- srid from ST_SPREF_SEQ.
  C_package_release CONSTANT NUMBER := 1005;
  TYPE spatial_ref_record_t IS RECORD (
    sr_name         NVARCHAR2(128),
    srid            INTEGER,
    x_offset        FLOAT(126),
    y_offset        FLOAT(126),
    xyunits         FLOAT(126),
    z_offset        FLOAT(126),
    z_scale         FLOAT(126),
    m_offset        FLOAT(126),
    m_scale         FLOAT(126),
    min_x           FLOAT(126),
    max_x           FLOAT(126),
    min_y           FLOAT(126),
    max_y           FLOAT(126),
    min_z           FLOAT(126),
    max_z           FLOAT(126),
    min_m           FLOAT(126),
    max_m           FLOAT(126),
    cs_id           INTEGER,
    cs_name         NVARCHAR2(128),
    cs_type         NVARCHAR2(128),
    organization    NVARCHAR2(128),
    org_coordsys_id INTEGER,
    definition      VARCHAR2(2048),
    description     NVARCHAR2(256));
  -- The record's srid is kept unless the table's trigger is enabled.
  PROCEDURE insert_spref (spatial IN st_spref_util.spatial_ref_record_t);
  PROCEDURE insert_spref (spatial IN st_spref_util.spatial_ref_record_t, srid OUT INTEGER);
  FUNCTION package_release RETURN NUMBER;
END st_spref_util;
/
