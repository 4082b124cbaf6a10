CREATE OR REPLACE PACKAGE st_geometry_operators AS
  -- The functions behind the SQL operators of ST_GEOMETRY values. Those
  -- that read what a value keeps (its entity, point count, envelope, z and
  -- measure ranges, area, length and srid, in the coordinates of its
  -- spatial reference) answer here; ST_Disjoint answers where the envelopes
  -- do not meet. Those that read or make a shape's points (WKB and text in
  -- and out, the coordinates of a point, the parts, boundary, centroid,
  -- hull, envelope and buffer of a shape, the overlays, ST_Distance,
  -- ST_Verify, ST_Disjoint of meeting envelopes, ST_Area in units and
  -- ST_Transform) go through the shape codec of the library st_kvrlib and
  -- raise -20041 for a shape it does not read, values of two srids, or a
  -- reference without the coordinate system the operator needs, or a
  -- geographic transformation id that does not join the datums of
  -- ST_Transform's two references.
  -- Each operator is created with CREATE OPERATOR <name> ...
  -- USING st_geometry_operators.<name>_f. A NULL value reads as NULL.
  C_package_release CONSTANT NUMBER := 1126;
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
  FUNCTION ST_AsText_f (prim ST_GEOMETRY) RETURN CLOB;
  FUNCTION ST_AsBinary_f (prim ST_GEOMETRY) RETURN BLOB;
  FUNCTION ST_GeomFromText_f (wkt CLOB, srid NUMBER) RETURN ST_GEOMETRY;
  FUNCTION ST_GeomFromWkb_f (wkb BLOB, srid NUMBER) RETURN ST_GEOMETRY;
  FUNCTION ST_PointFromWkb_f (wkb BLOB, srid NUMBER) RETURN ST_GEOMETRY;
  FUNCTION ST_LineFromWkb_f (wkb BLOB, srid NUMBER) RETURN ST_GEOMETRY;
  FUNCTION ST_PolyFromWkb_f (wkb BLOB, srid NUMBER) RETURN ST_GEOMETRY;
  FUNCTION ST_MPointFromWkb_f (wkb BLOB, srid NUMBER) RETURN ST_GEOMETRY;
  FUNCTION ST_MLineFromWkb_f (wkb BLOB, srid NUMBER) RETURN ST_GEOMETRY;
  FUNCTION ST_MPolyFromWkb_f (wkb BLOB, srid NUMBER) RETURN ST_GEOMETRY;
  FUNCTION ST_Boundary_f (prim ST_GEOMETRY) RETURN ST_GEOMETRY;
  FUNCTION ST_Centroid_f (prim ST_GEOMETRY) RETURN ST_GEOMETRY;
  FUNCTION ST_ConvexHull_f (prim ST_GEOMETRY) RETURN ST_GEOMETRY;
  FUNCTION ST_Verify_f (prim ST_GEOMETRY) RETURN ST_GEOMETRY;
  FUNCTION ST_Dimension_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_IsClosed_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_IsRing_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_IsSimple_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_NumInteriorRing_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_NumGeometries_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_x_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_y_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_z_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_m_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_GeometryType_f (prim ST_GEOMETRY) RETURN VARCHAR2;
  FUNCTION ST_Envelope_f (prim ST_GEOMETRY) RETURN ST_POLYGON;
  FUNCTION ST_StartPoint_f (prim ST_GEOMETRY) RETURN ST_POINT;
  FUNCTION ST_EndPoint_f (prim ST_GEOMETRY) RETURN ST_POINT;
  FUNCTION ST_PointOnSurface_f (prim ST_GEOMETRY) RETURN ST_POINT;
  FUNCTION ST_PointN_f (prim ST_GEOMETRY, n NUMBER) RETURN ST_POINT;
  FUNCTION ST_ExteriorRing_f (prim ST_GEOMETRY) RETURN ST_LINESTRING;
  FUNCTION ST_InteriorRingN_f (prim ST_GEOMETRY, n NUMBER) RETURN ST_LINESTRING;
  FUNCTION ST_Buffer_f (prim ST_GEOMETRY, distance NUMBER) RETURN ST_GEOMETRY;
  FUNCTION ST_GeometryN_f (prim ST_GEOMETRY, n NUMBER) RETURN ST_GEOMETRY;
  FUNCTION ST_Transform_f (prim ST_GEOMETRY, srid NUMBER) RETURN ST_GEOMETRY;
  FUNCTION ST_Transform_geotranid_f (prim ST_GEOMETRY, srid NUMBER, geotranid NUMBER) RETURN ST_GEOMETRY;
  FUNCTION ST_Difference_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN ST_GEOMETRY;
  FUNCTION ST_Union_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN ST_GEOMETRY;
  FUNCTION ST_SymmetricDiff_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN ST_GEOMETRY;
  FUNCTION ST_Intersection_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN ST_GEOMETRY;
  FUNCTION st_distance_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER;
  FUNCTION st_areaunits_f (prim ST_GEOMETRY, units VARCHAR2) RETURN NUMBER;
  FUNCTION ST_Is3D_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_IsMeasured_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_CoordDim_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION ST_IsEmpty_f (prim ST_GEOMETRY) RETURN NUMBER;
  FUNCTION st_disjoint_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER;
  FUNCTION package_release RETURN NUMBER;
END st_geometry_operators;
/
