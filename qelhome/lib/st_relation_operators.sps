CREATE OR REPLACE PACKAGE st_relation_operators AS
  -- The functions behind the spatial relation operators of ST_GEOMETRY
  -- values (ST_Contains, ST_Within, ST_Intersects, ST_Overlaps, ST_Touches,
  -- ST_Crosses, ST_OrderingEquals, ST_Equals, ST_Relate,
  -- ST_Buffer_Intersects): 1 when the relation holds, else 0; a NULL value
  -- reads as NULL. Where the two envelopes alone decide (they do not meet,
  -- or one cannot hold the other) the answer comes from them; otherwise the
  -- shape codec of the library st_kvrlib compares the shapes (-20041 for a
  -- shape it does not read or values of two srids).
  C_package_release CONSTANT NUMBER := 1001;
  FUNCTION ST_Contains_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_Within_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_Intersects_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_Overlaps_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_Touches_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_Crosses_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_Orderingequals_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_Equals_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_Relate_f (a ST_GEOMETRY, b ST_GEOMETRY, matrix VARCHAR2) RETURN NUMBER;
  FUNCTION st_buffer_intersects_f (a ST_GEOMETRY, b ST_GEOMETRY, distance NUMBER) RETURN NUMBER;
  FUNCTION package_release RETURN NUMBER;
END st_relation_operators;
/
