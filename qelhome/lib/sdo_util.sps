CREATE OR REPLACE PACKAGE sdo_util AS
  -- Helpers for SDO_GEOMETRY columns: a native column registered as a layer
  -- together with its table's registration.
  C_package_release CONSTANT NUMBER := 1004;
  FUNCTION package_release RETURN NUMBER;
  -- The LAYERS, GEOMETRY_COLUMNS and TABLE_REGISTRY rows of a discovered
  -- column, in the caller's transaction.
  PROCEDURE register_layer (layer IN layers_util.layer_record_t,
                            gcol IN layers_util.geocol_record_t,
                            registration IN registry_util.registration_record_t);
END sdo_util;
