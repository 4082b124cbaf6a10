CREATE OR REPLACE PACKAGE st_geometry_operators AS
  -- The functions behind the SQL operators of ST_GEOMETRY values that read
  -- what a value keeps: its entity, point count, envelope, z and measure
  -- ranges, area, length and srid, in the coordinates of its spatial
  -- reference. Each operator is created with
  -- CREATE OPERATOR <name> ... USING st_geometry_operators.<name>_f.
  -- A NULL value reads as NULL.
  C_package_release CONSTANT NUMBER := 1125;
  FUNCTION ST_Entity_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_Numpoints_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_MinX_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_MaxX_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_MinY_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_MaxY_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_MinZ_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_MaxZ_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_MinM_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_MaxM_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_Area_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_Length_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_Srid_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION package_release RETURN NUMBER;
END st_geometry_operators;
/
