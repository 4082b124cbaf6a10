-- The spatial index type of the ST_GEOMETRY family (ST_SPATIAL_INDEX):
-- CREATE INDEX ... INDEXTYPE IS [<schema>.]ST_SPATIAL_INDEX
-- PARAMETERS('ST_GRIDS = g1[:g2[:g3]] ST_SRID = n [ST_COMMIT_ROWS = n] ...')
-- on one ST_GEOMETRY column builds a GiST index over the value's envelope
-- attributes (oci_sys.st_index_key: minx, miny, maxx, maxy), records it as
-- a domain index of that type, and keeps the type schema's index catalogue
-- (ST_GEOMETRY_INDEX: owner, table, column, grid sizes, srid, index name)
-- as the type's index routines do: the column is catalogued in
-- ST_GEOMETRY_COLUMNS when it is not yet, and the catalogue row goes when
-- the index (or its table) is dropped. The catalogue is the one of the
-- schema that owns the column's ST_GEOMETRY type.
-- Not here: the translation of the statement (dialect/sql_ddl.cpp), the
-- type itself and its packages (the QELHOME tree).

-- Per ST index: the schema of its catalogue and the row it keeps there.
CREATE TABLE oci_sys.st_indexes (
  indexrelid  oid PRIMARY KEY,
  catalogue   text NOT NULL,
  owner       text NOT NULL,
  table_name  text NOT NULL,
  column_name text NOT NULL
);

-- The key of an ST index: the value's envelope attributes as one point of
-- four dimensions (minx, miny, maxx, maxy) in doubles, the conversion the
-- envelope operator (oci_sys.st_envintersects) compares them in. A window
-- (oci_sys.st_window_key) is the box of the points whose envelope meets it:
-- minx and miny at most its maxx and maxy, maxx and maxy at least its minx
-- and miny. The box holds a point exactly when the operator answers 1 (the
-- index compares doubles as they are, no rounding outward as a rectangle's
-- key of single floats has), so the key's test alone answers a window
-- search. A value the operator never finds has no key: NULL, with a NULL
-- envelope attribute, or empty (envelope attributes zeros that stand for
-- no place, NUMPTS 0, read from the value's JSON form as the operator
-- does). Not inlined (IMMUTABLE over the JSON form, which is STABLE): a
-- call per row written and per row of a lossy page rechecked.
CREATE FUNCTION oci_sys.st_index_key(g anyelement)
  RETURNS public.cube LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT CASE WHEN (g)."MINX" IS NULL OR (g)."MINY" IS NULL OR (g)."MAXX" IS NULL
                   OR (g)."MAXY" IS NULL
                   OR ((g)."MINX" = 0 AND (g)."MINY" = 0 AND (g)."MAXX" = 0 AND (g)."MAXY" = 0
                       AND (to_jsonb(g)->>'NUMPTS')::numeric = 0) THEN NULL
              ELSE public.cube(ARRAY[(g)."MINX"::float8, (g)."MINY"::float8, (g)."MAXX"::float8,
                                     (g)."MAXY"::float8]) END
$$;

-- The grid sizes of a parameter text: up to three numbers, NULL when the
-- text names none.
CREATE FUNCTION oci_sys.st_index_grids(params text) RETURNS numeric[]
  LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  m text[] := regexp_match(coalesce(params, ''),
    'st_grids\s*=\s*([-+]?[0-9.]+(?:[eE][-+]?[0-9]+)?)(?:\s*:\s*([-+]?[0-9.]+(?:[eE][-+]?[0-9]+)?))?(?:\s*:\s*([-+]?[0-9.]+(?:[eE][-+]?[0-9]+)?))?',
    'i');
BEGIN
  IF m IS NULL THEN
    RETURN NULL;
  END IF;
  RETURN ARRAY[m[1]::numeric, coalesce(m[2], '0')::numeric, coalesce(m[3], '0')::numeric];
END $$;

-- Records an ST index just built by st_index_create and writes its
-- catalogue row. Only for a GiST index over the envelope of a value of the
-- catalogue schema's type, by a caller who may index the table (its owner,
-- or holding CREATE ANY INDEX). ORA-29855 for a srid the catalogue lacks.
CREATE FUNCTION oci_sys.st_index_note(ind oid, col text, params text, catalogue text,
                                      grids numeric[], srid numeric)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  towner text;
  tname text;
  unknown_srid boolean;
BEGIN
  IF pg_get_indexdef(ind) NOT LIKE '%st_index_key(%' THEN
    PERFORM oci_sys.raise_ora(29855, 'error occurred in the execution of ODCIINDEXCREATE routine');
  END IF;
  PERFORM oci_sys.record_domain_index(ind, 'gist', catalogue, 'ST_SPATIAL_INDEX', params, col);
  SELECT s.owner, t.relname INTO towner, tname
    FROM pg_index x JOIN pg_class t ON t.oid = x.indrelid
    JOIN pg_class c ON c.oid = x.indexrelid
    JOIN oci_sys.user_schemas s ON s.nspoid = c.relnamespace
   WHERE x.indexrelid = ind;
  IF to_regclass(format('%I.%I', catalogue, 'ST_SPATIAL_REFERENCES')) IS NULL
     OR to_regclass(format('%I.%I', catalogue, 'ST_GEOMETRY_INDEX')) IS NULL THEN
    PERFORM oci_sys.raise_ora(29855, 'error occurred in the execution of ODCIINDEXCREATE routine');
  END IF;
  EXECUTE format('SELECT count(*) = 0 FROM %I.%I WHERE "SRID" = $1', catalogue,
                 'ST_SPATIAL_REFERENCES') USING srid INTO STRICT unknown_srid;
  IF unknown_srid THEN
    PERFORM oci_sys.raise_ora(29855, 'error occurred in the execution of ODCIINDEXCREATE routine');
  END IF;
  INSERT INTO oci_sys.st_indexes VALUES (ind, catalogue, towner, tname, col)
  ON CONFLICT (indexrelid) DO NOTHING;
  EXECUTE format('INSERT INTO %I.%I ("OWNER", "TABLE_NAME", "COLUMN_NAME", "GEOMETRY_TYPE", '
                 '"SRID") SELECT $1, $2, $3, ''ST_GEOMETRY'', $4 WHERE NOT EXISTS (SELECT 1 '
                 'FROM %I.%I WHERE "OWNER" = $1 AND "TABLE_NAME" = $2 AND "COLUMN_NAME" = $3)',
                 catalogue, 'ST_GEOMETRY_COLUMNS', catalogue, 'ST_GEOMETRY_COLUMNS')
    USING towner, tname, col, srid;
  EXECUTE format('DELETE FROM %I.%I WHERE "OWNER" = $1 AND "TABLE_NAME" = $2 '
                 'AND "COLUMN_NAME" = $3', catalogue, 'ST_GEOMETRY_INDEX')
    USING towner, tname, col;
  EXECUTE format('INSERT INTO %I.%I ("OWNER", "TABLE_NAME", "COLUMN_NAME", "INDEX_ID", "GRID", '
                 '"SRID", "INDEX_NAME") VALUES ($1, $2, $3, 0, ROW($4, $5, $6)::%I.%I, $7, $8)',
                 catalogue, 'ST_GEOMETRY_INDEX', catalogue, 'SP_GRID_INFO')
    USING towner, tname, col, grids[1], grids[2], grids[3], srid,
          (SELECT relname FROM pg_class WHERE oid = ind);
END $$;

-- CREATE INDEX idx ON tbl(col) INDEXTYPE IS ST_SPATIAL_INDEX: tbl is the
-- table as the translator names it, idx and col Oracle names. Runs with
-- the caller's rights, so the server checks that the caller may index the
-- table. The index is built buffered (so is its REBUILD): the key's own
-- split, which weighs a page by the volume of its box, sees no volume in
-- a row of envelopes of one size (points on a line of the four
-- dimensions) and leaves a layer of such shapes in pages that are long
-- strips; built buffered, a window of 3,600 of 10^5 squares reads about
-- 240 index pages instead of 410. ORA-942 no such table, ORA-904 no such column, ORA-29855 a column
-- of another type or parameters without grid sizes or srid (or a negative
-- grid size), ORA-29879 a column indexed so already, ORA-955 a name in use.
CREATE FUNCTION oci_sys.st_index_create(idx text, tbl text, col text, params text)
  RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  rel regclass;
  typ oid;
  catalogue text;
  ind oid;
  grids numeric[] := oci_sys.st_index_grids(params);
  srid text[] := regexp_match(coalesce(params, ''), 'st_srid\s*=\s*(-?[0-9]+)', 'i');
BEGIN
  SELECT * INTO rel, typ FROM oci_sys.domain_index_column(tbl, col);
  SELECT n.nspname INTO catalogue FROM pg_catalog.pg_type t
    JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace
   WHERE t.oid = typ AND t.typname = 'ST_GEOMETRY';
  IF catalogue IS NULL OR grids IS NULL OR srid IS NULL
     OR grids[1] < 0 OR grids[2] < 0 OR grids[3] < 0 THEN
    PERFORM oci_sys.raise_ora(29855, 'error occurred in the execution of ODCIINDEXCREATE routine');
  END IF;
  IF EXISTS (SELECT 1 FROM pg_catalog.pg_index x
               JOIN oci_sys.st_indexes s ON s.indexrelid = x.indexrelid
              WHERE x.indrelid = rel AND s.column_name = col) THEN
    PERFORM oci_sys.raise_ora(29879,
      'cannot create multiple domain indexes on a column list using same indextype');
  END IF;
  EXECUTE format('CREATE INDEX %I ON %s USING gist (oci_sys.st_index_key(%I)) '
                 'WITH (buffering = on)', idx, rel, col);
  ind := oci_sys.built_domain_index(idx, rel);
  PERFORM oci_sys.st_index_note(ind, col, params, catalogue, grids, srid[1]::numeric);
END $$;

-- A dropped ST index (or its table) takes its catalogue row along, unless
-- the catalogue goes in the same statement.
CREATE FUNCTION oci_sys.forget_st_indexes() RETURNS event_trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  r record;
BEGIN
  FOR r IN DELETE FROM oci_sys.st_indexes
            WHERE indexrelid IN (SELECT o.objid FROM pg_catalog.pg_event_trigger_dropped_objects() o
                                  WHERE o.classid = 'pg_catalog.pg_class'::regclass
                                    AND o.objsubid = 0)
           RETURNING * LOOP
    IF to_regclass(format('%I.%I', r.catalogue, 'ST_GEOMETRY_INDEX')) IS NOT NULL THEN
      EXECUTE format('DELETE FROM %I.%I WHERE "OWNER" = $1 AND "TABLE_NAME" = $2 '
                     'AND "COLUMN_NAME" = $3', r.catalogue, 'ST_GEOMETRY_INDEX')
        USING r.owner, r.table_name, r.column_name;
    END IF;
  END LOOP;
END $$;
CREATE EVENT TRIGGER oci_forget_st_indexes ON sql_drop
  EXECUTE FUNCTION oci_sys.forget_st_indexes();

-- A run of one object's attributes in one value (the stand-in's server
-- module liboci_server.so: each named NUMBER or bytes attribute in its
-- binary send form, from one deformation of the object), which the client
-- asks for in place of a query's selects of several attributes of one
-- ST_GEOMETRY column and splits into those columns' values. The form's
-- version is in the name, as for MDSYS.oci_sdo_wire_1: without the module
-- (or with one of other sources) the routine is not made and the client
-- reads each attribute's select. Opened to PUBLIC in 99_grants.sql.
DO $$
BEGIN
  CREATE FUNCTION oci_sys.oci_st_fields_1(record, text[]) RETURNS bytea
    LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE AS 'liboci_server', 'oci_st_fields_1';
EXCEPTION WHEN undefined_file OR undefined_function THEN
  NULL;
END $$;
