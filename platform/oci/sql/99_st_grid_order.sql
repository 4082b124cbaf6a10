-- The envelope operator of ST_GEOMETRY values with its ordering argument:
-- <schema>.ST_EnvIntersects(shape, minx, miny, maxx, maxy, 'OrderByGrid')
-- (the translator sends it here as it sends the four-rectangle form). It
-- filters as that form does: 1 when the value's envelope attributes meet
-- the rectangle, else 0 (also for NULL and for a value without points).
-- The ordering argument is not read: a predicate cannot put the rows of a
-- scan in the order of their grid cells here.
-- Loaded after 99_grants.sql, which closes oci_sys's routines first: the
-- function is opened to everybody here.

CREATE FUNCTION oci_sys.st_envintersects(g anyelement, minx float8, miny float8, maxx float8,
                                         maxy float8, ordering text)
  RETURNS numeric LANGUAGE sql STABLE AS $$
  SELECT oci_sys.st_envintersects(g, minx, miny, maxx, maxy)
$$;

GRANT EXECUTE ON FUNCTION oci_sys.st_envintersects(anyelement, float8, float8, float8, float8, text)
  TO PUBLIC;
