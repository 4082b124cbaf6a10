CREATE OR REPLACE PACKAGE st_domain_operators AS
  -- The functions behind ST_EnvIntersects, the operator the spatial index
  -- type serves: 1 when the envelope of a value meets a rectangle
  -- (minx, miny, maxx, maxy) or the envelope of another value, else 0; a
  -- NULL value or bound reads as NULL. The _Ord forms take an ordering hint
  -- for the index, which does not change the answer.
  C_package_release CONSTANT NUMBER := 1001;
  FUNCTION ST_EnvIntersects_Env_f (prim ST_GEOMETRY, minx NUMBER, miny NUMBER, maxx NUMBER,
                                   maxy NUMBER) RETURN NUMBER;
  FUNCTION ST_EnvIntersects_Shape_f (prim ST_GEOMETRY, other ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_EnvIntersects_Env_Ord_f (prim ST_GEOMETRY, minx NUMBER, miny NUMBER, maxx NUMBER,
                                       maxy NUMBER, ord VARCHAR2) RETURN NUMBER;
  FUNCTION ST_EnvIntersects_Shape_Ord_f (prim ST_GEOMETRY, other ST_GEOMETRY, ord VARCHAR2)
    RETURN NUMBER;
  FUNCTION package_release RETURN NUMBER;
END st_domain_operators;
/
