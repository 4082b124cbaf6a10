-- Member of Oracle's SDO_TUNE package: EXTENT_OF(table_name, column_name),
-- the bounding rectangle of the column's geometries as an optimised
-- rectangle of gtype 2003 (two dimensions: a z range is not given), NULL
-- for a column without usable values. The table name is "TABLE" or
-- "OWNER.TABLE" as Oracle stores names; each part is quoted as a name, so
-- no text of the caller reaches the statement as SQL. The caller's
-- privileges apply (an unknown table raises the server's error).
-- It stands as "MDSYS"."SDO_TUNE.EXTENT_OF", as SDO_GEOM's members do.

CREATE FUNCTION "MDSYS"."SDO_TUNE.EXTENT_OF"(table_name text, column_name text)
  RETURNS "MDSYS"."SDO_GEOMETRY" LANGUAGE plpgsql STABLE AS $$
DECLARE
  target text;
  mbr "MDSYS"."SDO_GEOMETRY";
  ords numeric[];
BEGIN
  IF table_name IS NULL OR column_name IS NULL THEN RETURN NULL; END IF;
  IF array_length(string_to_array(table_name, '.'), 1) > 2 THEN
    RAISE EXCEPTION 'ORA-13226: interface not supported without a spatial index';
  END IF;
  target := CASE WHEN position('.' IN table_name) > 0
                 THEN format('%I.%I', split_part(table_name, '.', 1), split_part(table_name, '.', 2))
                 ELSE format('%I', table_name) END;
  -- The aggregate's fields, which INTO assigns one by one.
  EXECUTE format('SELECT ("MDSYS"."SDO_AGGR_MBR"(%I)).* FROM %s', column_name, target) INTO mbr;
  IF mbr."SDO_GTYPE" IS NULL THEN RETURN NULL; END IF;
  ords := mbr."SDO_ORDINATES";
  IF cardinality(ords) = 6 THEN
    ords := ARRAY[ords[1], ords[2], ords[4], ords[5]];
  END IF;
  RETURN ROW(2003::numeric, mbr."SDO_SRID", NULL::"MDSYS"."SDO_POINT_TYPE",
             ARRAY[1, 1003, 3]::numeric[], ords)::"MDSYS"."SDO_GEOMETRY";
END $$;

GRANT EXECUTE ON FUNCTION "MDSYS"."SDO_TUNE.EXTENT_OF"(text, text) TO PUBLIC;
