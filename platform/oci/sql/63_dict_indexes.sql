-- Data dictionary: INDEXES, IND_COLUMNS, CONSTRAINTS, CONS_COLUMNS.
-- Indexes of access methods other than btree and hash read as DOMAIN
-- indexes; their index type (ITYP_OWNER, ITYP_NAME, PARAMETERS) comes from
-- oci_sys.domain_indexes, which whoever builds such an index fills (with
-- the column it indexes when its key is an expression over that column).
-- NOT NULL columns are not listed as check constraints (the server keeps
-- them as column flags; NULLABLE in TAB_COLUMNS shows them).
-- Not here: tables and columns (61_..).

CREATE TABLE oci_sys.domain_indexes (
  indexrelid oid PRIMARY KEY,
  ityp_owner text NOT NULL,
  ityp_name  text NOT NULL,
  parameters text,
  key_column text
);

-- Records index ind (of access method am) as a domain index of the index
-- type ityp_owner.ityp_name, for a caller who may index the index's table
-- (its owner, or holding CREATE ANY INDEX): ORA-29855 for another index,
-- ORA-01031 for another caller. Called by the record functions of the
-- index types, which run as their definer.
CREATE FUNCTION oci_sys.record_domain_index(ind oid, am text, ityp_owner text, ityp_name text,
                                            params text, col text)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.caller();
  owner text;
BEGIN
  SELECT s.owner INTO owner
    FROM pg_class c JOIN pg_am a ON a.oid = c.relam
    JOIN oci_sys.user_schemas s ON s.nspoid = c.relnamespace
   WHERE c.oid = ind AND c.relkind = 'i' AND a.amname = am;
  IF owner IS NULL THEN
    PERFORM oci_sys.raise_ora(29855, 'error occurred in the execution of ODCIINDEXCREATE routine');
  END IF;
  IF who IS DISTINCT FROM owner AND who IS DISTINCT FROM 'SYS'
     AND NOT oci_sys.has_sys_priv(who, 'CREATE ANY INDEX') THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  INSERT INTO oci_sys.domain_indexes (indexrelid, ityp_owner, ityp_name, parameters, key_column)
  VALUES (ind, ityp_owner, ityp_name, params, col)
  ON CONFLICT (indexrelid) DO UPDATE
     SET ityp_owner = EXCLUDED.ityp_owner, ityp_name = EXCLUDED.ityp_name,
         parameters = EXCLUDED.parameters, key_column = EXCLUDED.key_column;
END $$;

-- The table a CREATE INDEX ... INDEXTYPE IS names (tbl as the translator
-- names it) and the type of its column col (an Oracle name), for the
-- creation functions of the index types. Runs with the caller's rights.
-- ORA-942 no such table, ORA-904 no such column.
CREATE FUNCTION oci_sys.domain_index_column(tbl text, col text, OUT rel regclass, OUT typ oid)
  LANGUAGE plpgsql AS $$
BEGIN
  rel := to_regclass(tbl);
  IF rel IS NULL THEN PERFORM oci_sys.raise_ora(942, 'table or view does not exist'); END IF;
  SELECT a.atttypid INTO typ FROM pg_catalog.pg_attribute a
   WHERE a.attrelid = rel AND a.attname = col AND a.attnum > 0 AND NOT a.attisdropped;
  IF NOT FOUND THEN PERFORM oci_sys.raise_ora(904, 'invalid identifier'); END IF;
END $$;

-- The index idx a creation function has just built on rel: the one of that
-- name in rel's schema.
CREATE FUNCTION oci_sys.built_domain_index(idx text, rel regclass) RETURNS oid
  LANGUAGE sql AS $$
  SELECT c.oid FROM pg_catalog.pg_class c
   WHERE c.relname = idx AND c.relkind = 'i'
     AND c.relnamespace = (SELECT t.relnamespace FROM pg_catalog.pg_class t WHERE t.oid = rel)
$$;

-- ORA-01408 when another B-tree index of rel has the key of columns cols
-- (in that order, descending where descs says), as Oracle refuses it
-- before it builds anything.
CREATE FUNCTION oci_sys.refuse_indexed_columns(rel regclass, cols text[], descs boolean[])
  RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_catalog.pg_index o
               JOIN pg_catalog.pg_class oc ON oc.oid = o.indexrelid
               JOIN pg_catalog.pg_am am ON am.oid = oc.relam
              WHERE o.indrelid = rel AND am.amname = 'btree' AND o.indexprs IS NULL
                AND o.indpred IS NULL AND o.indnatts = coalesce(array_length(cols, 1), 0)
                AND ARRAY(SELECT a.attname::text
                            FROM unnest(o.indkey::int2[]) WITH ORDINALITY k(n, i)
                            JOIN pg_catalog.pg_attribute a ON a.attrelid = rel AND a.attnum = k.n
                           ORDER BY k.i) = cols
                AND ARRAY(SELECT (q.opt & 1) = 1
                            FROM unnest(o.indoption::int2[]) WITH ORDINALITY q(opt, i)
                           ORDER BY q.i) = descs) THEN
    PERFORM oci_sys.raise_ora(1408, 'such column list already indexed');
  END IF;
END $$;

-- CREATE [UNIQUE] INDEX as the translator writes it (sql_ddl.cpp): stmt,
-- the server's own statement, runs with the caller's rights, except for a
-- caller who may not index the table itself: with a key of plain columns
-- (cols, their DESC flags in descs) oci_sys.create_index_any makes it for
-- a holder of CREATE ANY INDEX, as Oracle does. As in Oracle, an index
-- whose key repeats that of another index of the table of the same kind is
-- ORA-01408: a key of columns before anything is built, an expression key
-- once built (the statement's work is undone with the error).
CREATE FUNCTION oci_sys.create_index(idx text, tbl text, stmt text, is_unique boolean, cols text[],
                                     descs boolean[])
  RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  rel regclass := pg_catalog.to_regclass(tbl);
BEGIN
  IF rel IS NOT NULL AND cols IS NOT NULL AND NOT oci_sys.invoker_may_alter(rel) THEN
    PERFORM oci_sys.create_index_any(idx, rel, is_unique, cols, descs);
  ELSE
    IF rel IS NOT NULL AND cols IS NOT NULL THEN
      PERFORM oci_sys.refuse_indexed_columns(rel, cols, descs);
    END IF;
    EXECUTE stmt;
    rel := pg_catalog.to_regclass(tbl);
  END IF;
  IF cols IS NULL AND EXISTS (
       SELECT 1 FROM pg_catalog.pg_index x
         JOIN pg_catalog.pg_class xc ON xc.oid = x.indexrelid
         JOIN pg_catalog.pg_index o ON o.indrelid = x.indrelid AND o.indexrelid <> x.indexrelid
         JOIN pg_catalog.pg_class oc ON oc.oid = o.indexrelid
        WHERE x.indexrelid = oci_sys.built_domain_index(idx, rel) AND oc.relam = xc.relam
          AND o.indkey::text = x.indkey::text AND o.indoption::text = x.indoption::text
          AND pg_catalog.pg_get_expr(o.indexprs, o.indrelid)
              IS NOT DISTINCT FROM pg_catalog.pg_get_expr(x.indexprs, x.indrelid)
          AND o.indpred IS NULL) THEN
    PERFORM oci_sys.raise_ora(1408, 'such column list already indexed');
  END IF;
END $$;

-- An index of columns cols of rel, another user's table, for a caller
-- holding CREATE ANY INDEX (ORA-01031 for another caller or a table outside
-- the users' schemas but SYS's). The statement is made here from the names
-- alone (ORA-00904 for a name that is no column of rel); the server
-- computes the key as the table's owner.
CREATE FUNCTION oci_sys.create_index_any(idx text, rel regclass, is_unique boolean, cols text[],
                                         descs boolean[])
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.caller();
  keys text[] := '{}';
  k integer;
BEGIN
  IF who IS NULL OR NOT oci_sys.has_sys_priv(who, 'CREATE ANY INDEX')
     OR NOT EXISTS (SELECT 1 FROM pg_catalog.pg_class c
                      JOIN oci_sys.user_schemas s ON s.nspoid = c.relnamespace
                     WHERE c.oid = rel AND s.owner <> 'SYS') THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  FOR k IN 1 .. coalesce(array_length(cols, 1), 0) LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a
                    WHERE a.attrelid = rel AND a.attname = cols[k] AND a.attnum > 0
                      AND NOT a.attisdropped) THEN
      PERFORM oci_sys.raise_ora(904, format('"%s": invalid identifier', cols[k]));
    END IF;
    keys := keys || (quote_ident(cols[k]) || CASE WHEN descs[k] THEN ' DESC' ELSE '' END);
  END LOOP;
  PERFORM oci_sys.refuse_indexed_columns(rel, cols, descs);
  EXECUTE format('CREATE %sINDEX %I ON %s (%s)', CASE WHEN is_unique THEN 'UNIQUE ' ELSE '' END,
                 idx, rel, array_to_string(keys, ', '));
END $$;

-- Index names of Oracle's that the server does not carry: the server
-- renames a key's index with its constraint (and the constraint with its
-- index), where Oracle keeps the two names apart. A constraint renamed
-- keeps its index's name here; an index of a constraint renamed takes its
-- new name here only.
CREATE TABLE oci_sys.index_names (
  indexrelid oid PRIMARY KEY,
  name       text NOT NULL
);

-- An index's name as Oracle knows it.
CREATE FUNCTION oci_sys.index_name(ind oid) RETURNS text
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT coalesce((SELECT n.name FROM oci_sys.index_names n WHERE n.indexrelid = ind),
                  (SELECT c.relname::text FROM pg_catalog.pg_class c WHERE c.oid = ind))
$$;

-- The index of schema sch that Oracle knows as `name`, or NULL.
CREATE FUNCTION oci_sys.find_index(sch oid, name text) RETURNS oid
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT coalesce((SELECT n.indexrelid FROM oci_sys.index_names n
                     JOIN pg_catalog.pg_class c ON c.oid = n.indexrelid
                    WHERE n.name = find_index.name AND c.relnamespace = sch),
                  (SELECT c.oid FROM pg_catalog.pg_class c
                    WHERE c.relname = find_index.name AND c.relkind = 'i' AND c.relnamespace = sch
                      AND NOT EXISTS (SELECT 1 FROM oci_sys.index_names n WHERE n.indexrelid = c.oid)))
$$;

-- Gives index ind the Oracle name `name` (none of its own when that is the
-- server's name), for the index's owner or SYS.
CREATE FUNCTION oci_sys.keep_index_name(ind oid, name text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who   text := oci_sys.caller();
  owner text;
  rel   text;
BEGIN
  SELECT s.owner, c.relname INTO owner, rel FROM pg_catalog.pg_class c
    JOIN oci_sys.user_schemas s ON s.nspoid = c.relnamespace WHERE c.oid = ind AND c.relkind = 'i';
  IF owner IS NULL THEN RETURN; END IF;
  IF who IS NULL OR (who <> owner AND who <> 'SYS') THEN PERFORM oci_sys.deny(); END IF;
  IF name = rel THEN
    DELETE FROM oci_sys.index_names n WHERE n.indexrelid = ind;
  ELSE
    INSERT INTO oci_sys.index_names VALUES (ind, name)
      ON CONFLICT (indexrelid) DO UPDATE SET name = excluded.name;
  END IF;
END $$;

-- ALTER TABLE rel RENAME CONSTRAINT old TO new: the key's index keeps the
-- name it had.
CREATE FUNCTION oci_sys.rename_constraint(rel regclass, old text, new text) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  ind  oid;
  name text;
BEGIN
  SELECT c.conindid INTO ind FROM pg_catalog.pg_constraint c
   WHERE c.conrelid = rel AND c.conname = old AND c.contype IN ('p', 'u') AND c.conindid <> 0;
  IF ind IS NOT NULL THEN name := oci_sys.index_name(ind); END IF;
  EXECUTE format('ALTER TABLE %s RENAME CONSTRAINT %I TO %I', rel, old, new);
  IF ind IS NOT NULL THEN PERFORM oci_sys.keep_index_name(ind, name); END IF;
END $$;

-- ALTER INDEX [owner.]old RENAME TO new, by the index's Oracle name: the
-- index of a constraint takes the new name as its own (the constraint keeps
-- its name), any other is renamed. ORA-01418 when there is no such index.
CREATE FUNCTION oci_sys.rename_index(owner text, old text, new text) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  ind oid;
  sch oid := CASE WHEN owner IS NULL THEN (SELECT n.oid FROM pg_catalog.pg_namespace n
                                            WHERE n.nspname = current_schema())
                  ELSE (SELECT n.oid FROM pg_catalog.pg_namespace n WHERE n.nspname = owner) END;
BEGIN
  ind := oci_sys.find_index(sch, old);
  IF ind IS NULL THEN PERFORM oci_sys.raise_ora(1418, 'specified index does not exist'); END IF;
  IF EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k WHERE k.conindid = ind AND k.contype IN ('p', 'u', 'x')) THEN
    IF NOT pg_catalog.pg_has_role((SELECT c.relowner FROM pg_catalog.pg_class c WHERE c.oid = ind), 'USAGE') THEN
      PERFORM oci_sys.deny();
    END IF;
    PERFORM oci_sys.keep_index_name(ind, new);
  ELSE
    EXECUTE format('ALTER INDEX %s RENAME TO %I', ind::regclass, new);
    PERFORM oci_sys.keep_index_name(ind, new);
  END IF;
END $$;

-- The index [owner.]name by its Oracle name (the current schema's without
-- an owner); ORA-01418 when there is no such index.
CREATE FUNCTION oci_sys.index_named(owner text, name text) RETURNS oid
  LANGUAGE plpgsql STABLE AS $$
DECLARE
  ind oid := oci_sys.find_index((SELECT n.oid FROM pg_catalog.pg_namespace n
                                  WHERE n.nspname = coalesce(owner, current_schema())), name);
BEGIN
  IF ind IS NULL THEN PERFORM oci_sys.raise_ora(1418, 'specified index does not exist'); END IF;
  RETURN ind;
END $$;

-- ALTER INDEX [owner.]name REBUILD (rebuild true) or a storage maintenance
-- form that changes nothing here (false), by the index's Oracle name: the
-- index is rebuilt with the caller's rights.
CREATE FUNCTION oci_sys.alter_index(owner text, name text, rebuild boolean) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  ind oid := oci_sys.index_named(owner, name);
BEGIN
  IF rebuild THEN EXECUTE format('REINDEX INDEX %s', ind::regclass); END IF;
END $$;

-- DROP INDEX [owner.]name by the index's Oracle name, with the caller's
-- rights.
CREATE FUNCTION oci_sys.drop_index(owner text, name text) RETURNS void
  LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE format('DROP INDEX %s', oci_sys.index_named(owner, name)::regclass);
END $$;

-- ALTER INDEX [owner.]name PARAMETERS('...') of a domain index. The index
-- types here keep their indexes valid and up to date at every change, so
-- 'validate' (after a change of the index type) has nothing to do; other
-- parameters replace the ones the dictionary shows. ORA-01418 when there is
-- no such index, ORA-02243 for an index that is no domain index; the
-- caller must be the index's owner (ORA-01031).
CREATE FUNCTION oci_sys.alter_index_parameters(owner text, name text, params text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.caller();
  sch text := owner;
  ind oid;
BEGIN
  SELECT c.oid INTO ind FROM pg_catalog.pg_class c JOIN oci_sys.user_schemas s ON s.nspoid = c.relnamespace
   WHERE s.owner = sch AND c.relkind = 'i'
     AND coalesce((SELECT n.name FROM oci_sys.index_names n WHERE n.indexrelid = c.oid), c.relname) = name;
  IF ind IS NULL THEN PERFORM oci_sys.raise_ora(1418, 'specified index does not exist'); END IF;
  IF NOT EXISTS (SELECT 1 FROM oci_sys.domain_indexes d WHERE d.indexrelid = ind) THEN
    PERFORM oci_sys.raise_ora(2243, 'invalid ALTER INDEX or ALTER MATERIALIZED VIEW option');
  END IF;
  IF who IS NULL OR (who <> sch AND who <> 'SYS') THEN PERFORM oci_sys.deny(); END IF;
  IF lower(btrim(params)) <> 'validate' THEN
    UPDATE oci_sys.domain_indexes SET parameters = params WHERE indexrelid = ind;
  END IF;
END $$;

-- A dropped index takes its Oracle name along.
CREATE FUNCTION oci_sys.forget_index_names() RETURNS event_trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  DELETE FROM oci_sys.index_names
   WHERE indexrelid IN (SELECT o.objid FROM pg_catalog.pg_event_trigger_dropped_objects() o
                         WHERE o.classid = 'pg_catalog.pg_class'::regclass AND o.objsubid = 0);
END $$;
CREATE EVENT TRIGGER oci_forget_index_names ON sql_drop EXECUTE FUNCTION oci_sys.forget_index_names();

CREATE VIEW oci_sys.dict_indexes AS
  SELECT t.owner AS "OWNER", coalesce(nm.name, i.name) AS "INDEX_NAME",
         CASE WHEN am.amname NOT IN ('btree', 'hash') THEN 'DOMAIN'
              WHEN x.indexprs IS NOT NULL THEN 'FUNCTION-BASED NORMAL' ELSE 'NORMAL' END AS "INDEX_TYPE",
         t.owner AS "TABLE_OWNER", t.name AS "TABLE_NAME", 'TABLE'::text AS "TABLE_TYPE",
         CASE WHEN x.indisunique THEN 'UNIQUE' ELSE 'NONUNIQUE' END AS "UNIQUENESS",
         'DISABLED'::text AS "COMPRESSION", NULL::numeric AS "PREFIX_LENGTH",
         oci_sys.tablespace_of(c.reltablespace) AS "TABLESPACE_NAME",
         2::numeric AS "INI_TRANS", 255::numeric AS "MAX_TRANS", 65536::numeric AS "INITIAL_EXTENT",
         1048576::numeric AS "NEXT_EXTENT", 1::numeric AS "MIN_EXTENTS", 2147483645::numeric AS "MAX_EXTENTS",
         NULL::numeric AS "PCT_INCREASE", NULL::numeric AS "PCT_THRESHOLD", NULL::numeric AS "INCLUDE_COLUMN",
         NULL::numeric AS "FREELISTS", NULL::numeric AS "FREELIST_GROUPS", 10::numeric AS "PCT_FREE",
         'YES'::text AS "LOGGING",
         CASE WHEN a.t IS NOT NULL THEN 1::numeric END AS "BLEVEL",
         CASE WHEN a.t IS NOT NULL THEN c.relpages::numeric END AS "LEAF_BLOCKS",
         CASE WHEN a.t IS NOT NULL THEN greatest(c.reltuples, 0)::numeric END AS "DISTINCT_KEYS",
         CASE WHEN a.t IS NOT NULL THEN 1::numeric END AS "AVG_LEAF_BLOCKS_PER_KEY",
         CASE WHEN a.t IS NOT NULL THEN 1::numeric END AS "AVG_DATA_BLOCKS_PER_KEY",
         CASE WHEN a.t IS NOT NULL THEN t.relpages::numeric END AS "CLUSTERING_FACTOR",
         CASE WHEN x.indisvalid THEN 'VALID' ELSE 'UNUSABLE' END AS "STATUS",
         CASE WHEN a.t IS NOT NULL THEN greatest(c.reltuples, 0)::numeric END AS "NUM_ROWS",
         CASE WHEN a.t IS NOT NULL THEN greatest(c.reltuples, 0)::numeric END AS "SAMPLE_SIZE",
         a.t::oracle.date AS "LAST_ANALYZED", '1'::text AS "DEGREE", '1'::text AS "INSTANCES",
         'NO'::text AS "PARTITIONED", 'N'::text AS "TEMPORARY", 'N'::text AS "GENERATED", 'N'::text AS "SECONDARY",
         'DEFAULT'::text AS "BUFFER_POOL", 'NO'::text AS "USER_STATS", NULL::text AS "DURATION",
         NULL::numeric AS "PCT_DIRECT_ACCESS", d.ityp_owner AS "ITYP_OWNER", d.ityp_name AS "ITYP_NAME",
         d.parameters AS "PARAMETERS", CASE WHEN a.t IS NOT NULL THEN 'YES' ELSE 'NO' END AS "GLOBAL_STATS",
         CASE WHEN am.amname NOT IN ('btree', 'hash') THEN 'VALID' END AS "DOMIDX_STATUS",
         CASE WHEN am.amname NOT IN ('btree', 'hash') THEN 'VALID' END AS "DOMIDX_OPSTATUS",
         CASE WHEN x.indexprs IS NOT NULL THEN 'ENABLED' END AS "FUNCIDX_STATUS",
         'NO'::text AS "JOIN_INDEX", 'NO'::text AS "IOT_REDUNDANT_PKEY_ELIM", 'NO'::text AS "DROPPED",
         'VISIBLE'::text AS "VISIBILITY", NULL::text AS "DOMIDX_MANAGEMENT", 'YES'::text AS "SEGMENT_CREATED",
         i.own, t.visible OR i.own AS visible
    FROM oci_sys.relations i
    JOIN pg_catalog.pg_index x ON x.indexrelid = i.oid
    JOIN pg_catalog.pg_class c ON c.oid = i.oid
    JOIN pg_catalog.pg_am am ON am.oid = c.relam
    JOIN oci_sys.relations t ON t.oid = x.indrelid
    LEFT JOIN oci_sys.domain_indexes d ON d.indexrelid = i.oid
    LEFT JOIN oci_sys.index_names nm ON nm.indexrelid = i.oid
    LEFT JOIN LATERAL (SELECT oci_sys.last_analyzed(x.indrelid) AS t) a ON true
   WHERE i.relkind = 'i';

CREATE VIEW "SYS"."DBA_INDEXES" AS
  SELECT "OWNER", "INDEX_NAME", "INDEX_TYPE", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "UNIQUENESS",
         "COMPRESSION", "PREFIX_LENGTH", "TABLESPACE_NAME", "INI_TRANS", "MAX_TRANS", "INITIAL_EXTENT",
         "NEXT_EXTENT", "MIN_EXTENTS", "MAX_EXTENTS", "PCT_INCREASE", "PCT_THRESHOLD", "INCLUDE_COLUMN",
         "FREELISTS", "FREELIST_GROUPS", "PCT_FREE", "LOGGING", "BLEVEL", "LEAF_BLOCKS", "DISTINCT_KEYS",
         "AVG_LEAF_BLOCKS_PER_KEY", "AVG_DATA_BLOCKS_PER_KEY", "CLUSTERING_FACTOR", "STATUS", "NUM_ROWS",
         "SAMPLE_SIZE", "LAST_ANALYZED", "DEGREE", "INSTANCES", "PARTITIONED", "TEMPORARY", "GENERATED",
         "SECONDARY", "BUFFER_POOL", "USER_STATS", "DURATION", "PCT_DIRECT_ACCESS", "ITYP_OWNER",
         "ITYP_NAME", "PARAMETERS", "GLOBAL_STATS", "DOMIDX_STATUS", "DOMIDX_OPSTATUS", "FUNCIDX_STATUS",
         "JOIN_INDEX", "IOT_REDUNDANT_PKEY_ELIM", "DROPPED", "VISIBILITY", "DOMIDX_MANAGEMENT",
         "SEGMENT_CREATED"
    FROM oci_sys.dict_indexes;
CREATE VIEW "SYS"."ALL_INDEXES" AS
  SELECT "OWNER", "INDEX_NAME", "INDEX_TYPE", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "UNIQUENESS",
         "COMPRESSION", "PREFIX_LENGTH", "TABLESPACE_NAME", "INI_TRANS", "MAX_TRANS", "INITIAL_EXTENT",
         "NEXT_EXTENT", "MIN_EXTENTS", "MAX_EXTENTS", "PCT_INCREASE", "PCT_THRESHOLD", "INCLUDE_COLUMN",
         "FREELISTS", "FREELIST_GROUPS", "PCT_FREE", "LOGGING", "BLEVEL", "LEAF_BLOCKS", "DISTINCT_KEYS",
         "AVG_LEAF_BLOCKS_PER_KEY", "AVG_DATA_BLOCKS_PER_KEY", "CLUSTERING_FACTOR", "STATUS", "NUM_ROWS",
         "SAMPLE_SIZE", "LAST_ANALYZED", "DEGREE", "INSTANCES", "PARTITIONED", "TEMPORARY", "GENERATED",
         "SECONDARY", "BUFFER_POOL", "USER_STATS", "DURATION", "PCT_DIRECT_ACCESS", "ITYP_OWNER",
         "ITYP_NAME", "PARAMETERS", "GLOBAL_STATS", "DOMIDX_STATUS", "DOMIDX_OPSTATUS", "FUNCIDX_STATUS",
         "JOIN_INDEX", "IOT_REDUNDANT_PKEY_ELIM", "DROPPED", "VISIBILITY", "DOMIDX_MANAGEMENT",
         "SEGMENT_CREATED"
    FROM oci_sys.dict_indexes WHERE visible;
CREATE VIEW "SYS"."USER_INDEXES" AS
  SELECT "INDEX_NAME", "INDEX_TYPE", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "UNIQUENESS",
         "COMPRESSION", "PREFIX_LENGTH", "TABLESPACE_NAME", "INI_TRANS", "MAX_TRANS", "INITIAL_EXTENT",
         "NEXT_EXTENT", "MIN_EXTENTS", "MAX_EXTENTS", "PCT_INCREASE", "PCT_THRESHOLD", "INCLUDE_COLUMN",
         "FREELISTS", "FREELIST_GROUPS", "PCT_FREE", "LOGGING", "BLEVEL", "LEAF_BLOCKS", "DISTINCT_KEYS",
         "AVG_LEAF_BLOCKS_PER_KEY", "AVG_DATA_BLOCKS_PER_KEY", "CLUSTERING_FACTOR", "STATUS", "NUM_ROWS",
         "SAMPLE_SIZE", "LAST_ANALYZED", "DEGREE", "INSTANCES", "PARTITIONED", "TEMPORARY", "GENERATED",
         "SECONDARY", "BUFFER_POOL", "USER_STATS", "DURATION", "PCT_DIRECT_ACCESS", "ITYP_OWNER",
         "ITYP_NAME", "PARAMETERS", "GLOBAL_STATS", "DOMIDX_STATUS", "DOMIDX_OPSTATUS", "FUNCIDX_STATUS",
         "JOIN_INDEX", "IOT_REDUNDANT_PKEY_ELIM", "DROPPED", "VISIBILITY", "DOMIDX_MANAGEMENT",
         "SEGMENT_CREATED"
    FROM oci_sys.dict_indexes WHERE own;

-- Key columns of each index; an expression key reads as SYS_NCnnnnn$, or
-- as its column for a domain index.
CREATE VIEW oci_sys.dict_ind_columns AS
  SELECT i.owner AS index_owner, coalesce(nm.name, i.name) AS index_name, t.owner AS table_owner,
         t.name AS table_name,
         coalesce(a.attname::text, d.key_column, 'SYS_NC' || lpad(k.pos::text, 5, '0') || '$') AS column_name,
         k.pos::numeric AS column_position,
         coalesce(ty.data_length, 22) AS column_length, coalesce(ty.char_length, 0) AS char_length,
         CASE WHEN (x.indoption[k.pos - 1] & 1) = 1 THEN 'DESC' ELSE 'ASC' END AS descend,
         i.own, t.visible OR i.own AS visible
    FROM oci_sys.relations i
    JOIN pg_catalog.pg_index x ON x.indexrelid = i.oid
    JOIN oci_sys.relations t ON t.oid = x.indrelid
    CROSS JOIN LATERAL unnest(x.indkey::int2[]) WITH ORDINALITY AS k(attnum, pos)
    LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = k.attnum AND k.attnum > 0
    LEFT JOIN LATERAL oci_sys.ora_type(a.atttypid, a.atttypmod) ty ON a.attnum IS NOT NULL
    LEFT JOIN oci_sys.domain_indexes d ON d.indexrelid = i.oid
    LEFT JOIN oci_sys.index_names nm ON nm.indexrelid = i.oid
   WHERE i.relkind = 'i' AND k.pos <= x.indnkeyatts;

CREATE VIEW "SYS"."ALL_IND_COLUMNS" AS
  SELECT index_owner AS "INDEX_OWNER", index_name AS "INDEX_NAME", table_owner AS "TABLE_OWNER",
         table_name AS "TABLE_NAME", column_name AS "COLUMN_NAME", column_position AS "COLUMN_POSITION",
         column_length AS "COLUMN_LENGTH", char_length AS "CHAR_LENGTH", descend AS "DESCEND"
    FROM oci_sys.dict_ind_columns WHERE visible;
CREATE VIEW "SYS"."DBA_IND_COLUMNS" AS
  SELECT index_owner AS "INDEX_OWNER", index_name AS "INDEX_NAME", table_owner AS "TABLE_OWNER",
         table_name AS "TABLE_NAME", column_name AS "COLUMN_NAME", column_position AS "COLUMN_POSITION",
         column_length AS "COLUMN_LENGTH", char_length AS "CHAR_LENGTH", descend AS "DESCEND"
    FROM oci_sys.dict_ind_columns;
CREATE VIEW "SYS"."USER_IND_COLUMNS" AS
  SELECT index_name AS "INDEX_NAME", table_name AS "TABLE_NAME", column_name AS "COLUMN_NAME",
         column_position AS "COLUMN_POSITION", column_length AS "COLUMN_LENGTH",
         char_length AS "CHAR_LENGTH", descend AS "DESCEND"
    FROM oci_sys.dict_ind_columns WHERE own;

-- A check condition as Oracle would show it: the server's type casts of
-- literals and columns dropped, the rest as the server prints it.
CREATE FUNCTION oci_sys.ora_condition(expr text) RETURNS text
  LANGUAGE sql IMMUTABLE AS $$
  SELECT regexp_replace(expr,
    '::(character varying|double precision|timestamp without time zone|[a-z_][a-z_0-9."]*)(\([0-9, ]+\))?(\[\])?',
    '', 'g')
$$;

CREATE VIEW oci_sys.dict_constraints AS
  SELECT t.owner, con.conname::text AS name,
         CASE con.contype WHEN 'p' THEN 'P' WHEN 'u' THEN 'U' WHEN 'f' THEN 'R' ELSE 'C' END AS type,
         t.name AS table_name,
         CASE WHEN con.contype <> 'c' THEN NULL
              WHEN kt.text IS NOT NULL AND kt.server = oci_sys.server_check(con.oid) THEN kt.text
              ELSE oci_sys.ora_condition(substring(pg_catalog.pg_get_constraintdef(con.oid)
                                                   FROM '^CHECK \((.*)\)( NOT VALID)?$')) END AS search_condition,
         rt.owner AS r_owner, rc.conname::text AS r_constraint_name,
         CASE WHEN con.contype = 'f' THEN
           CASE con.confdeltype WHEN 'c' THEN 'CASCADE' WHEN 'n' THEN 'SET NULL' ELSE 'NO ACTION' END END AS delete_rule,
         CASE WHEN con.condeferrable THEN 'DEFERRABLE' ELSE 'NOT DEFERRABLE' END AS deferrable_,
         CASE WHEN con.condeferred THEN 'DEFERRED' ELSE 'IMMEDIATE' END AS deferred_,
         CASE WHEN con.convalidated THEN 'VALIDATED' ELSE 'NOT VALIDATED' END AS validated,
         CASE WHEN con.contype IN ('p', 'u') THEN t.owner END AS index_owner,
         CASE WHEN con.contype IN ('p', 'u')
              THEN coalesce((SELECT n.name FROM oci_sys.index_names n WHERE n.indexrelid = con.conindid),
                            (SELECT ic.relname::text FROM pg_catalog.pg_class ic WHERE ic.oid = con.conindid))
         END AS index_name,
         con.oid AS conoid, con.conrelid,
         ARRAY(SELECT a.attname::text FROM unnest(con.conkey) WITH ORDINALITY k(n, i)
                 JOIN pg_catalog.pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.n ORDER BY k.i) AS cols,
         'ENABLED'::text AS status, t.own, t.visible
    FROM pg_catalog.pg_constraint con
    JOIN oci_sys.relations t ON t.oid = con.conrelid
    LEFT JOIN oci_sys.oracle_texts kt ON kt.relid = con.conrelid AND kt.kind = 'C' AND kt.objid = con.oid
    LEFT JOIN pg_catalog.pg_constraint rc
      ON con.contype = 'f' AND rc.conrelid = con.confrelid AND rc.conindid = con.conindid AND rc.contype IN ('p', 'u')
    LEFT JOIN oci_sys.relations rt ON rt.oid = con.confrelid
   WHERE con.contype IN ('p', 'u', 'f', 'c')
  UNION ALL
  -- Disabled constraints (45_constraint_state.sql), by their kept definition.
  SELECT t.owner, d.name, CASE d.contype WHEN 'p' THEN 'P' WHEN 'u' THEN 'U' WHEN 'f' THEN 'R' ELSE 'C' END,
         t.name, CASE WHEN d.contype = 'c' THEN substring(d.def FROM '^CHECK \((.*)\)$') END,
         rt.owner, CASE WHEN rt.oid IS NOT NULL THEN oci_sys.constraint_on(rt.oid, NULL) END,
         CASE WHEN d.contype = 'f' THEN
           CASE WHEN d.def LIKE '%ON DELETE CASCADE%' THEN 'CASCADE' WHEN d.def LIKE '%ON DELETE SET NULL%' THEN 'SET NULL'
                ELSE 'NO ACTION' END END,
         'NOT DEFERRABLE', 'IMMEDIATE', 'NOT VALIDATED', NULL, NULL, NULL::oid, d.relid, d.cols,
         'DISABLED', t.own, t.visible
    FROM oci_sys.disabled_constraints d
    JOIN oci_sys.relations t ON t.oid = d.relid
    LEFT JOIN oci_sys.relations rt
      ON d.contype = 'f' AND rt.oid = to_regclass(substring(d.def FROM 'REFERENCES ([^(]+)\('));

CREATE VIEW "SYS"."ALL_CONSTRAINTS" AS
  SELECT owner AS "OWNER", name AS "CONSTRAINT_NAME", type AS "CONSTRAINT_TYPE", table_name AS "TABLE_NAME",
         search_condition AS "SEARCH_CONDITION", r_owner AS "R_OWNER", r_constraint_name AS "R_CONSTRAINT_NAME",
         delete_rule AS "DELETE_RULE", status AS "STATUS", deferrable_ AS "DEFERRABLE",
         deferred_ AS "DEFERRED", validated AS "VALIDATED", 'USER NAME'::text AS "GENERATED",
         NULL::text AS "BAD", NULL::text AS "RELY", NULL::oracle.date AS "LAST_CHANGE",
         index_owner AS "INDEX_OWNER", index_name AS "INDEX_NAME", NULL::text AS "INVALID",
         NULL::text AS "VIEW_RELATED"
    FROM oci_sys.dict_constraints WHERE visible;
CREATE VIEW "SYS"."USER_CONSTRAINTS" AS
  SELECT owner AS "OWNER", name AS "CONSTRAINT_NAME", type AS "CONSTRAINT_TYPE", table_name AS "TABLE_NAME",
         search_condition AS "SEARCH_CONDITION", r_owner AS "R_OWNER", r_constraint_name AS "R_CONSTRAINT_NAME",
         delete_rule AS "DELETE_RULE", status AS "STATUS", deferrable_ AS "DEFERRABLE",
         deferred_ AS "DEFERRED", validated AS "VALIDATED", 'USER NAME'::text AS "GENERATED",
         NULL::text AS "BAD", NULL::text AS "RELY", NULL::oracle.date AS "LAST_CHANGE",
         index_owner AS "INDEX_OWNER", index_name AS "INDEX_NAME", NULL::text AS "INVALID",
         NULL::text AS "VIEW_RELATED"
    FROM oci_sys.dict_constraints WHERE own;

CREATE VIEW oci_sys.dict_cons_columns AS
  SELECT c.owner, c.name, c.table_name, k.column_name,
         CASE WHEN c.type <> 'C' THEN k.pos::numeric END AS position, c.own, c.visible
    FROM oci_sys.dict_constraints c
    CROSS JOIN LATERAL unnest(c.cols) WITH ORDINALITY AS k(column_name, pos);

CREATE VIEW "SYS"."ALL_CONS_COLUMNS" AS
  SELECT owner AS "OWNER", name AS "CONSTRAINT_NAME", table_name AS "TABLE_NAME",
         column_name AS "COLUMN_NAME", position AS "POSITION"
    FROM oci_sys.dict_cons_columns WHERE visible;
CREATE VIEW "SYS"."USER_CONS_COLUMNS" AS
  SELECT owner AS "OWNER", name AS "CONSTRAINT_NAME", table_name AS "TABLE_NAME",
         column_name AS "COLUMN_NAME", position AS "POSITION"
    FROM oci_sys.dict_cons_columns WHERE own;
