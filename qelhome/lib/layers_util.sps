CREATE OR REPLACE PACKAGE layers_util AS
  -- Rows of LAYERS.
  C_package_release CONSTANT NUMBER := 1021;
  SUBTYPE spref_srid_t IS INTEGER;
  SUBTYPE spref_authname_t IS NVARCHAR2(256);
  -- Ties a repository srid to the srid of another catalogue (auth_name,
  -- auth_srid of SPATIAL_REFERENCES).
  PROCEDURE update_spref_auth_srid (srid_in IN INTEGER, auth_srid_in IN INTEGER,
                                    auth_name_in IN NVARCHAR2);
  -- Gives a layer a new repository srid.
  PROCEDURE update_layer_srid (layer_id_in IN INTEGER, srid_in IN INTEGER);
  FUNCTION package_release RETURN NUMBER;
END layers_util;
/
