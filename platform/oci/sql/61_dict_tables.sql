-- Data dictionary: tables and columns. DBA_ views list every Oracle user's
-- objects, ALL_ those the session may see, USER_ its own (without OWNER).
-- Views TABLES, TAB_COLUMNS, TAB_COLS, TAB_COMMENTS, COL_COMMENTS, CATALOG,
-- SEGMENTS. TAB_COLS is TAB_COLUMNS with the hidden and virtual columns
-- marked: the server has no hidden columns; a generated column is virtual.
-- Not here: indexes and constraints (63_..), objects (62_..).

CREATE FUNCTION oci_sys.tablespace_of(spc oid) RETURNS text
  LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN spc = 0 THEN 'USERS'
              ELSE (SELECT upper(t.spcname) FROM pg_catalog.pg_tablespace t WHERE t.oid = spc) END
$$;

CREATE VIEW oci_sys.dict_tables AS
  SELECT r.owner AS "OWNER", r.name AS "TABLE_NAME",
         oci_sys.tablespace_of(c.reltablespace) AS "TABLESPACE_NAME",
         NULL::text AS "CLUSTER_NAME", NULL::text AS "IOT_NAME", 'VALID'::text AS "STATUS",
         10::numeric AS "PCT_FREE", NULL::numeric AS "PCT_USED", 1::numeric AS "INI_TRANS",
         255::numeric AS "MAX_TRANS", 65536::numeric AS "INITIAL_EXTENT", 1048576::numeric AS "NEXT_EXTENT",
         1::numeric AS "MIN_EXTENTS", 2147483645::numeric AS "MAX_EXTENTS", NULL::numeric AS "PCT_INCREASE",
         NULL::numeric AS "FREELISTS", NULL::numeric AS "FREELIST_GROUPS",
         CASE WHEN r.relpersistence = 'u' THEN 'NO' ELSE 'YES' END AS "LOGGING",
         'N'::text AS "BACKED_UP",
         CASE WHEN a.t IS NOT NULL THEN greatest(r.reltuples, 0)::numeric END AS "NUM_ROWS",
         CASE WHEN a.t IS NOT NULL THEN r.relpages::numeric END AS "BLOCKS",
         CASE WHEN a.t IS NOT NULL THEN 0::numeric END AS "EMPTY_BLOCKS",
         CASE WHEN a.t IS NOT NULL THEN 0::numeric END AS "AVG_SPACE",
         CASE WHEN a.t IS NOT NULL THEN 0::numeric END AS "CHAIN_CNT",
         CASE WHEN a.t IS NOT NULL THEN
           (SELECT coalesce(sum(s.avg_width), 0)::numeric FROM pg_catalog.pg_stats s
             WHERE s.schemaname = r.owner AND s.tablename = r.name) END AS "AVG_ROW_LEN",
         '         1'::text AS "DEGREE", '         1'::text AS "INSTANCES", '    N'::text AS "CACHE",
         'ENABLED'::text AS "TABLE_LOCK",
         CASE WHEN a.t IS NOT NULL THEN greatest(r.reltuples, 0)::numeric END AS "SAMPLE_SIZE",
         a.t::oracle.date AS "LAST_ANALYZED",
         CASE WHEN r.relkind = 'p' THEN 'YES' ELSE 'NO' END AS "PARTITIONED",
         CASE WHEN EXISTS (SELECT 1 FROM oci_sys.iot_relations i WHERE i.relid = r.oid AND i.name = r.name)
              THEN 'IOT' END AS "IOT_TYPE",
         CASE WHEN r.relpersistence = 't' THEN 'Y' ELSE 'N' END AS "TEMPORARY",
         'N'::text AS "SECONDARY", 'NO'::text AS "NESTED", 'DEFAULT'::text AS "BUFFER_POOL",
         'DISABLED'::text AS "ROW_MOVEMENT", CASE WHEN a.t IS NOT NULL THEN 'YES' ELSE 'NO' END AS "GLOBAL_STATS",
         'NO'::text AS "USER_STATS", NULL::text AS "DURATION", 'DISABLED'::text AS "SKIP_CORRUPT",
         'YES'::text AS "MONITORING", NULL::text AS "CLUSTER_OWNER", 'DISABLED'::text AS "DEPENDENCIES",
         'DISABLED'::text AS "COMPRESSION", NULL::text AS "COMPRESS_FOR", 'NO'::text AS "DROPPED",
         'NO'::text AS "READ_ONLY", 'YES'::text AS "SEGMENT_CREATED", 'DEFAULT'::text AS "RESULT_CACHE",
         r.own, r.visible
    FROM oci_sys.relations r
    JOIN pg_catalog.pg_class c ON c.oid = r.oid
    LEFT JOIN LATERAL (SELECT oci_sys.last_analyzed(r.oid) AS t) a ON true
   WHERE r.relkind IN ('r', 'p', 'f')
  UNION ALL
  -- Global temporary tables, by their kept definitions (57_temp_tables.sql).
  SELECT g.owner, g.name, NULL::text, NULL::text, NULL::text, 'VALID'::text,
         0::numeric, NULL::numeric, 1::numeric, 255::numeric, NULL::numeric, NULL::numeric,
         NULL::numeric, NULL::numeric, NULL::numeric, NULL::numeric, NULL::numeric,
         'NO'::text, 'N'::text, NULL::numeric, NULL::numeric, NULL::numeric, NULL::numeric,
         NULL::numeric, NULL::numeric, '         1'::text, '         1'::text, '    N'::text,
         'ENABLED'::text, NULL::numeric, NULL::oracle.date, 'NO'::text, NULL::text, 'Y'::text,
         'N'::text, 'NO'::text, 'DEFAULT'::text, 'DISABLED'::text, 'NO'::text, 'NO'::text,
         g.duration, 'DISABLED'::text, 'NO'::text, NULL::text, 'DISABLED'::text, 'DISABLED'::text,
         NULL::text, 'NO'::text, 'NO'::text, 'NO'::text, 'DEFAULT'::text,
         g.owner = oci_sys.ora_user(), g.owner = oci_sys.ora_user()
    FROM oci_sys.temporary_tables g;

CREATE VIEW "SYS"."DBA_TABLES" AS
  SELECT "OWNER", "TABLE_NAME", "TABLESPACE_NAME", "CLUSTER_NAME", "IOT_NAME", "STATUS", "PCT_FREE",
         "PCT_USED", "INI_TRANS", "MAX_TRANS", "INITIAL_EXTENT", "NEXT_EXTENT", "MIN_EXTENTS", "MAX_EXTENTS",
         "PCT_INCREASE", "FREELISTS", "FREELIST_GROUPS", "LOGGING", "BACKED_UP", "NUM_ROWS", "BLOCKS",
         "EMPTY_BLOCKS", "AVG_SPACE", "CHAIN_CNT", "AVG_ROW_LEN", "DEGREE", "INSTANCES", "CACHE",
         "TABLE_LOCK", "SAMPLE_SIZE", "LAST_ANALYZED", "PARTITIONED", "IOT_TYPE", "TEMPORARY", "SECONDARY",
         "NESTED", "BUFFER_POOL", "ROW_MOVEMENT", "GLOBAL_STATS", "USER_STATS", "DURATION", "SKIP_CORRUPT",
         "MONITORING", "CLUSTER_OWNER", "DEPENDENCIES", "COMPRESSION", "COMPRESS_FOR", "DROPPED",
         "READ_ONLY", "SEGMENT_CREATED", "RESULT_CACHE"
    FROM oci_sys.dict_tables;
CREATE VIEW "SYS"."ALL_TABLES" AS
  SELECT "OWNER", "TABLE_NAME", "TABLESPACE_NAME", "CLUSTER_NAME", "IOT_NAME", "STATUS", "PCT_FREE",
         "PCT_USED", "INI_TRANS", "MAX_TRANS", "INITIAL_EXTENT", "NEXT_EXTENT", "MIN_EXTENTS", "MAX_EXTENTS",
         "PCT_INCREASE", "FREELISTS", "FREELIST_GROUPS", "LOGGING", "BACKED_UP", "NUM_ROWS", "BLOCKS",
         "EMPTY_BLOCKS", "AVG_SPACE", "CHAIN_CNT", "AVG_ROW_LEN", "DEGREE", "INSTANCES", "CACHE",
         "TABLE_LOCK", "SAMPLE_SIZE", "LAST_ANALYZED", "PARTITIONED", "IOT_TYPE", "TEMPORARY", "SECONDARY",
         "NESTED", "BUFFER_POOL", "ROW_MOVEMENT", "GLOBAL_STATS", "USER_STATS", "DURATION", "SKIP_CORRUPT",
         "MONITORING", "CLUSTER_OWNER", "DEPENDENCIES", "COMPRESSION", "COMPRESS_FOR", "DROPPED",
         "READ_ONLY", "SEGMENT_CREATED", "RESULT_CACHE"
    FROM oci_sys.dict_tables WHERE visible;
CREATE VIEW "SYS"."USER_TABLES" AS
  SELECT "TABLE_NAME", "TABLESPACE_NAME", "CLUSTER_NAME", "IOT_NAME", "STATUS", "PCT_FREE",
         "PCT_USED", "INI_TRANS", "MAX_TRANS", "INITIAL_EXTENT", "NEXT_EXTENT", "MIN_EXTENTS", "MAX_EXTENTS",
         "PCT_INCREASE", "FREELISTS", "FREELIST_GROUPS", "LOGGING", "BACKED_UP", "NUM_ROWS", "BLOCKS",
         "EMPTY_BLOCKS", "AVG_SPACE", "CHAIN_CNT", "AVG_ROW_LEN", "DEGREE", "INSTANCES", "CACHE",
         "TABLE_LOCK", "SAMPLE_SIZE", "LAST_ANALYZED", "PARTITIONED", "IOT_TYPE", "TEMPORARY", "SECONDARY",
         "NESTED", "BUFFER_POOL", "ROW_MOVEMENT", "GLOBAL_STATS", "USER_STATS", "DURATION", "SKIP_CORRUPT",
         "MONITORING", "CLUSTER_OWNER", "DEPENDENCIES", "COMPRESSION", "COMPRESS_FOR", "DROPPED",
         "READ_ONLY", "SEGMENT_CREATED", "RESULT_CACHE"
    FROM oci_sys.dict_tables WHERE own;

-- Column defaults and check conditions in Oracle's words: the text as the
-- DDL wrote it, kept with the server's own rendering of the default or
-- check at that time. The dictionary answers the kept text while the server
-- still renders the same; a default or check changed any other way reads
-- as the server has it.
CREATE TABLE oci_sys.oracle_texts (
  relid  oid NOT NULL,
  -- 'D': a column default (objid: attnum); 'C': a check (objid: its oid);
  -- 'R', 'N', 'I': a column's form, RAW(n) (text: n), NCHAR or an interval's
  -- leading precision (text: n) (server: its type's id)
  kind   "char" NOT NULL,
  objid  oid NOT NULL,
  server text NOT NULL,
  text   text NOT NULL,
  PRIMARY KEY (relid, kind, objid)
);

-- The server's rendering of a default or a check, the same whatever the
-- reader's search path.
CREATE FUNCTION oci_sys.server_expr(expr pg_node_tree, rel oid) RETURNS text
  LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT pg_catalog.pg_get_expr(expr, rel)
$$;
CREATE FUNCTION oci_sys.server_check(conoid oid) RETURNS text
  LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT pg_catalog.pg_get_constraintdef(conoid)
$$;

-- Keeps the Oracle texts of one statement's defaults (by column) and
-- enabled checks on rel, and its columns' forms ("R<n>" for RAW(n), "N" for
-- NCHAR, "I<n>" for INTERVAL DAY(n) or YEAR(n)). The checks come in the order the statement made them: they are
-- the table's newest check constraints. Only the table's owner (or SYS)
-- keeps texts; anyone else's call changes nothing.
CREATE FUNCTION oci_sys.keep_texts(rel regclass, columns text[], defaults text[], checks text[],
                                   form_columns text[], forms text[])
  RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who   text := oci_sys.caller();
  owner text;
  n     integer := coalesce(array_length(checks, 1), 0);
  k     integer;
  con   record;
BEGIN
  SELECT s.owner INTO owner FROM pg_catalog.pg_class c
    JOIN oci_sys.user_schemas s ON s.nspoid = c.relnamespace WHERE c.oid = rel;
  IF owner IS NULL OR who IS NULL OR (who <> owner AND who <> 'SYS') THEN RETURN; END IF;
  FOR k IN 1 .. coalesce(array_length(columns, 1), 0) LOOP
    INSERT INTO oci_sys.oracle_texts AS t
    SELECT rel, 'D', a.attnum, pg_catalog.pg_get_expr(ad.adbin, ad.adrelid), defaults[k]
      FROM pg_catalog.pg_attribute a
      JOIN pg_catalog.pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum
     WHERE a.attrelid = rel AND a.attname = columns[k] AND NOT a.attisdropped
    ON CONFLICT (relid, kind, objid) DO UPDATE SET server = excluded.server, text = excluded.text;
  END LOOP;
  k := 0;
  FOR con IN SELECT x.oid FROM (SELECT c.oid FROM pg_catalog.pg_constraint c
                                  WHERE c.conrelid = rel AND c.contype = 'c'
                                  ORDER BY c.oid DESC LIMIT n) x ORDER BY x.oid LOOP
    k := k + 1;
    INSERT INTO oci_sys.oracle_texts VALUES (rel, 'C', con.oid, pg_catalog.pg_get_constraintdef(con.oid), checks[k])
    ON CONFLICT (relid, kind, objid) DO UPDATE SET server = excluded.server, text = excluded.text;
  END LOOP;
  FOR k IN 1 .. coalesce(array_length(form_columns, 1), 0) LOOP
    DELETE FROM oci_sys.oracle_texts t
     WHERE t.relid = rel AND t.kind IN ('R', 'N', 'I')
       AND t.objid = (SELECT a.attnum FROM pg_catalog.pg_attribute a
                       WHERE a.attrelid = rel AND a.attname = form_columns[k]);
    INSERT INTO oci_sys.oracle_texts
    SELECT rel, left(forms[k], 1), a.attnum, a.atttypid::text, substr(forms[k], 2)
      FROM pg_catalog.pg_attribute a
     WHERE a.attrelid = rel AND a.attname = form_columns[k] AND NOT a.attisdropped;
  END LOOP;
END $$;

-- The forms of columns the reader may see (describe reads them; the
-- server keeps them for the column's type as it was declared).
CREATE VIEW oci_sys.column_forms AS
  SELECT t.relid, a.attnum, t.kind::text AS kind, t.text
    FROM oci_sys.oracle_texts t
    JOIN pg_catalog.pg_attribute a ON a.attrelid = t.relid AND a.attnum::oid = t.objid
   WHERE t.kind IN ('R', 'N', 'I') AND t.server = a.atttypid::text
     AND pg_catalog.has_table_privilege(t.relid, 'SELECT, INSERT, UPDATE, DELETE, REFERENCES');
GRANT SELECT ON oci_sys.column_forms TO PUBLIC;

-- A dropped table takes its kept texts along.
CREATE FUNCTION oci_sys.forget_oracle_texts() RETURNS event_trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  DELETE FROM oci_sys.oracle_texts
   WHERE relid IN (SELECT o.objid FROM pg_catalog.pg_event_trigger_dropped_objects() o
                    WHERE o.classid = 'pg_catalog.pg_class'::regclass AND o.objsubid = 0);
END $$;
CREATE EVENT TRIGGER oci_forget_oracle_texts ON sql_drop EXECUTE FUNCTION oci_sys.forget_oracle_texts();

-- A virtual column's expression as Oracle would print it: the server's
-- casts of literals and names dropped, so that the text reads again as an
-- Oracle expression.
CREATE FUNCTION oci_sys.ora_expression(expr text) RETURNS text
  LANGUAGE sql IMMUTABLE AS $$
  SELECT regexp_replace(expr, '::(numeric|integer|bigint|text|character varying|double precision)(\([0-9, ]+\))?', '', 'g')
$$;

-- A column default as Oracle would print it: a literal or SYSDATE without
-- the server's casts; anything else as the server prints it.
CREATE FUNCTION oci_sys.ora_default(expr text) RETURNS text
  LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
    WHEN expr IS NULL THEN NULL
    WHEN expr ~ '^NULL(::[a-z_."0-9 ]+(\([0-9, ]+\))?)?$' THEN 'NULL'
    WHEN expr ~ '^''([^'']|'''')*''::[a-z_."0-9 ]+(\([0-9, ]+\))?$' THEN regexp_replace(expr, '::[^'']*$', '')
    WHEN expr ~ '^\(?-?[0-9.]+\)?(::[a-z_."0-9 ]+(\([0-9, ]+\))?)?$'
      THEN regexp_replace(regexp_replace(expr, '::.*$', ''), '[()]', '', 'g')
    WHEN expr IN ('oracle.sysdate()', 'sysdate()') THEN 'SYSDATE'
    ELSE expr
  END
$$;

CREATE VIEW oci_sys.dict_tab_columns AS
  SELECT r.owner AS "OWNER", r.name AS "TABLE_NAME", a.attname::text AS "COLUMN_NAME",
         CASE WHEN kf.kind = 'N' THEN 'NCHAR' ELSE t.data_type END AS "DATA_TYPE",
         NULL::text AS "DATA_TYPE_MOD", t.data_type_owner AS "DATA_TYPE_OWNER",
         CASE kf.kind WHEN 'R' THEN kf.text::numeric WHEN 'N' THEN t.data_length * 2
                      ELSE t.data_length END AS "DATA_LENGTH",
         t.data_precision AS "DATA_PRECISION", t.data_scale AS "DATA_SCALE",
         CASE WHEN a.attnotnull THEN 'N' ELSE 'Y' END AS "NULLABLE",
         row_number() OVER (PARTITION BY a.attrelid ORDER BY a.attnum)::numeric AS "COLUMN_ID",
         length(d.def)::numeric AS "DEFAULT_LENGTH", d.def AS "DATA_DEFAULT",
         NULL::numeric AS "NUM_DISTINCT", NULL::numeric AS "DENSITY", NULL::numeric AS "NUM_NULLS",
         NULL::numeric AS "NUM_BUCKETS", NULL::oracle.date AS "LAST_ANALYZED", NULL::numeric AS "SAMPLE_SIZE",
         CASE WHEN kf.kind = 'N' THEN 'NCHAR_CS'
              ELSE CASE t.char_used WHEN 'B' THEN 'CHAR_CS' WHEN 'C' THEN 'NCHAR_CS' END END
           AS "CHARACTER_SET_NAME",
         CASE WHEN t.char_used IS NOT NULL THEN t.data_length END AS "CHAR_COL_DECL_LENGTH",
         'NO'::text AS "GLOBAL_STATS", 'NO'::text AS "USER_STATS", NULL::numeric AS "AVG_COL_LEN",
         t.char_length AS "CHAR_LENGTH", CASE WHEN kf.kind = 'N' THEN 'C' ELSE t.char_used END AS "CHAR_USED",
         'NO'::text AS "V80_FMT_IMAGE", 'YES'::text AS "DATA_UPGRADED", 'NONE'::text AS "HISTOGRAM",
         CASE WHEN a.attgenerated <> '' THEN 'YES' ELSE 'NO' END AS "VIRTUAL_COLUMN",
         a.attnum::numeric AS "INTERNAL_COLUMN_ID",
         r.own, r.visible
    FROM oci_sys.relations r
    JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid AND a.attnum > 0 AND NOT a.attisdropped
    LEFT JOIN LATERAL oci_sys.ora_type(a.atttypid, a.atttypmod) t ON true
    LEFT JOIN oci_sys.oracle_texts kf
      ON kf.relid = a.attrelid AND kf.kind IN ('R', 'N') AND kf.objid = a.attnum::oid
     AND kf.server = a.atttypid::text
    LEFT JOIN LATERAL (
      SELECT CASE WHEN a.attgenerated <> ''
                  THEN oci_sys.ora_expression(pg_catalog.pg_get_expr(ad.adbin, ad.adrelid))
                  WHEN kt.text IS NOT NULL AND kt.server = oci_sys.server_expr(ad.adbin, ad.adrelid)
                  THEN kt.text
                  ELSE oci_sys.ora_default(pg_catalog.pg_get_expr(ad.adbin, ad.adrelid)) END AS def
        FROM pg_catalog.pg_attrdef ad
        LEFT JOIN oci_sys.oracle_texts kt
          ON kt.relid = ad.adrelid AND kt.kind = 'D' AND kt.objid = ad.adnum::oid
       WHERE ad.adrelid = a.attrelid AND ad.adnum = a.attnum) d ON true
   WHERE r.relkind IN ('r', 'p', 'f', 'v', 'm');

CREATE VIEW "SYS"."DBA_TAB_COLUMNS" AS
  SELECT "OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "DATA_TYPE_MOD", "DATA_TYPE_OWNER",
         "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE", "NULLABLE", "COLUMN_ID", "DEFAULT_LENGTH",
         "DATA_DEFAULT", "NUM_DISTINCT", "DENSITY", "NUM_NULLS", "NUM_BUCKETS", "LAST_ANALYZED",
         "SAMPLE_SIZE", "CHARACTER_SET_NAME", "CHAR_COL_DECL_LENGTH", "GLOBAL_STATS", "USER_STATS",
         "AVG_COL_LEN", "CHAR_LENGTH", "CHAR_USED", "V80_FMT_IMAGE", "DATA_UPGRADED", "HISTOGRAM"
    FROM oci_sys.dict_tab_columns;
CREATE VIEW "SYS"."ALL_TAB_COLUMNS" AS
  SELECT "OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "DATA_TYPE_MOD", "DATA_TYPE_OWNER",
         "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE", "NULLABLE", "COLUMN_ID", "DEFAULT_LENGTH",
         "DATA_DEFAULT", "NUM_DISTINCT", "DENSITY", "NUM_NULLS", "NUM_BUCKETS", "LAST_ANALYZED",
         "SAMPLE_SIZE", "CHARACTER_SET_NAME", "CHAR_COL_DECL_LENGTH", "GLOBAL_STATS", "USER_STATS",
         "AVG_COL_LEN", "CHAR_LENGTH", "CHAR_USED", "V80_FMT_IMAGE", "DATA_UPGRADED", "HISTOGRAM"
    FROM oci_sys.dict_tab_columns WHERE visible;
CREATE VIEW "SYS"."USER_TAB_COLUMNS" AS
  SELECT "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "DATA_TYPE_MOD", "DATA_TYPE_OWNER",
         "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE", "NULLABLE", "COLUMN_ID", "DEFAULT_LENGTH",
         "DATA_DEFAULT", "NUM_DISTINCT", "DENSITY", "NUM_NULLS", "NUM_BUCKETS", "LAST_ANALYZED",
         "SAMPLE_SIZE", "CHARACTER_SET_NAME", "CHAR_COL_DECL_LENGTH", "GLOBAL_STATS", "USER_STATS",
         "AVG_COL_LEN", "CHAR_LENGTH", "CHAR_USED", "V80_FMT_IMAGE", "DATA_UPGRADED", "HISTOGRAM"
    FROM oci_sys.dict_tab_columns WHERE own;

CREATE VIEW oci_sys.dict_tab_cols AS
  SELECT "OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "DATA_TYPE_MOD", "DATA_TYPE_OWNER",
         "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE", "NULLABLE", "COLUMN_ID", "DEFAULT_LENGTH",
         "DATA_DEFAULT", "NUM_DISTINCT", "DENSITY", "NUM_NULLS", "NUM_BUCKETS", "LAST_ANALYZED",
         "SAMPLE_SIZE", "CHARACTER_SET_NAME", "CHAR_COL_DECL_LENGTH", "GLOBAL_STATS", "USER_STATS",
         "AVG_COL_LEN", "CHAR_LENGTH", "CHAR_USED", "V80_FMT_IMAGE", "DATA_UPGRADED",
         'NO'::text AS "HIDDEN_COLUMN", "VIRTUAL_COLUMN", "COLUMN_ID" AS "SEGMENT_COLUMN_ID",
         "INTERNAL_COLUMN_ID", "HISTOGRAM", '"' || "COLUMN_NAME" || '"' AS "QUALIFIED_COL_NAME", own, visible
    FROM oci_sys.dict_tab_columns;
CREATE VIEW "SYS"."DBA_TAB_COLS" AS
  SELECT "OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "DATA_TYPE_MOD", "DATA_TYPE_OWNER",
         "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE", "NULLABLE", "COLUMN_ID", "DEFAULT_LENGTH",
         "DATA_DEFAULT", "NUM_DISTINCT", "DENSITY", "NUM_NULLS", "NUM_BUCKETS", "LAST_ANALYZED",
         "SAMPLE_SIZE", "CHARACTER_SET_NAME", "CHAR_COL_DECL_LENGTH", "GLOBAL_STATS", "USER_STATS",
         "AVG_COL_LEN", "CHAR_LENGTH", "CHAR_USED", "V80_FMT_IMAGE", "DATA_UPGRADED", "HIDDEN_COLUMN",
         "VIRTUAL_COLUMN", "SEGMENT_COLUMN_ID", "INTERNAL_COLUMN_ID", "HISTOGRAM", "QUALIFIED_COL_NAME"
    FROM oci_sys.dict_tab_cols;
CREATE VIEW "SYS"."ALL_TAB_COLS" AS
  SELECT "OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "DATA_TYPE_MOD", "DATA_TYPE_OWNER",
         "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE", "NULLABLE", "COLUMN_ID", "DEFAULT_LENGTH",
         "DATA_DEFAULT", "NUM_DISTINCT", "DENSITY", "NUM_NULLS", "NUM_BUCKETS", "LAST_ANALYZED",
         "SAMPLE_SIZE", "CHARACTER_SET_NAME", "CHAR_COL_DECL_LENGTH", "GLOBAL_STATS", "USER_STATS",
         "AVG_COL_LEN", "CHAR_LENGTH", "CHAR_USED", "V80_FMT_IMAGE", "DATA_UPGRADED", "HIDDEN_COLUMN",
         "VIRTUAL_COLUMN", "SEGMENT_COLUMN_ID", "INTERNAL_COLUMN_ID", "HISTOGRAM", "QUALIFIED_COL_NAME"
    FROM oci_sys.dict_tab_cols WHERE visible;
CREATE VIEW "SYS"."USER_TAB_COLS" AS
  SELECT "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "DATA_TYPE_MOD", "DATA_TYPE_OWNER",
         "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE", "NULLABLE", "COLUMN_ID", "DEFAULT_LENGTH",
         "DATA_DEFAULT", "NUM_DISTINCT", "DENSITY", "NUM_NULLS", "NUM_BUCKETS", "LAST_ANALYZED",
         "SAMPLE_SIZE", "CHARACTER_SET_NAME", "CHAR_COL_DECL_LENGTH", "GLOBAL_STATS", "USER_STATS",
         "AVG_COL_LEN", "CHAR_LENGTH", "CHAR_USED", "V80_FMT_IMAGE", "DATA_UPGRADED", "HIDDEN_COLUMN",
         "VIRTUAL_COLUMN", "SEGMENT_COLUMN_ID", "INTERNAL_COLUMN_ID", "HISTOGRAM", "QUALIFIED_COL_NAME"
    FROM oci_sys.dict_tab_cols WHERE own;

CREATE VIEW oci_sys.dict_tab_comments AS
  SELECT r.owner, r.name, CASE WHEN r.relkind IN ('v', 'm') THEN 'VIEW' ELSE 'TABLE' END AS type,
         pg_catalog.obj_description(r.oid, 'pg_class') AS comments, r.own, r.visible
    FROM oci_sys.relations r WHERE r.relkind IN ('r', 'p', 'f', 'v', 'm');
CREATE VIEW "SYS"."ALL_TAB_COMMENTS" AS
  SELECT owner AS "OWNER", name AS "TABLE_NAME", type AS "TABLE_TYPE", comments AS "COMMENTS"
    FROM oci_sys.dict_tab_comments WHERE visible;
CREATE VIEW "SYS"."USER_TAB_COMMENTS" AS
  SELECT name AS "TABLE_NAME", type AS "TABLE_TYPE", comments AS "COMMENTS"
    FROM oci_sys.dict_tab_comments WHERE own;

-- COMMENT ON TABLE target IS remark: Oracle takes a table or a view by this
-- one statement, the server wants the relation's kind named. target is the
-- quoted relation as the statement wrote it, resolved along the caller's
-- path; a missing one fails as the statement itself would (the client then
-- looks for a temporary table or a set-aside view of that name). Runs with
-- the caller's rights.
CREATE FUNCTION oci_sys.comment_on_table(target text, remark text) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  rel regclass := target::regclass;
BEGIN
  EXECUTE pg_catalog.format('COMMENT ON %s %s IS %L',
                            CASE (SELECT c.relkind FROM pg_catalog.pg_class c WHERE c.oid = rel)
                              WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW'
                              WHEN 'f' THEN 'FOREIGN TABLE' ELSE 'TABLE' END,
                            rel, remark);
END $$;

CREATE VIEW oci_sys.dict_col_comments AS
  SELECT r.owner, r.name, a.attname::text AS column_name,
         pg_catalog.col_description(r.oid, a.attnum) AS comments, r.own, r.visible
    FROM oci_sys.relations r
    JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid AND a.attnum > 0 AND NOT a.attisdropped
   WHERE r.relkind IN ('r', 'p', 'f', 'v', 'm');
CREATE VIEW "SYS"."ALL_COL_COMMENTS" AS
  SELECT owner AS "OWNER", name AS "TABLE_NAME", column_name AS "COLUMN_NAME", comments AS "COMMENTS"
    FROM oci_sys.dict_col_comments WHERE visible;
CREATE VIEW "SYS"."USER_COL_COMMENTS" AS
  SELECT name AS "TABLE_NAME", column_name AS "COLUMN_NAME", comments AS "COMMENTS"
    FROM oci_sys.dict_col_comments WHERE own;

CREATE VIEW oci_sys.dict_catalog AS
  SELECT r.owner, r.name,
         CASE r.relkind WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'VIEW' WHEN 'S' THEN 'SEQUENCE' ELSE 'TABLE' END AS type,
         r.own, r.visible
    FROM oci_sys.relations r WHERE r.relkind IN ('r', 'p', 'f', 'v', 'm', 'S');
CREATE VIEW "SYS"."ALL_CATALOG" AS
  SELECT owner AS "OWNER", name AS "TABLE_NAME", type AS "TABLE_TYPE" FROM oci_sys.dict_catalog WHERE visible;
CREATE VIEW "SYS"."USER_CATALOG" AS
  SELECT name AS "TABLE_NAME", type AS "TABLE_TYPE" FROM oci_sys.dict_catalog WHERE own;

CREATE VIEW "SYS"."USER_SEGMENTS" AS
  SELECT r.name AS "SEGMENT_NAME", NULL::text AS "PARTITION_NAME",
         CASE WHEN r.relkind = 'i' THEN 'INDEX' ELSE 'TABLE' END AS "SEGMENT_TYPE",
         'ASSM'::text AS "SEGMENT_SUBTYPE",
         oci_sys.tablespace_of(c.reltablespace) AS "TABLESPACE_NAME",
         pg_catalog.pg_relation_size(r.oid)::numeric AS "BYTES",
         (pg_catalog.pg_relation_size(r.oid) / 8192)::numeric AS "BLOCKS",
         greatest(1, pg_catalog.pg_relation_size(r.oid) / 65536)::numeric AS "EXTENTS",
         65536::numeric AS "INITIAL_EXTENT", 1048576::numeric AS "NEXT_EXTENT",
         1::numeric AS "MIN_EXTENTS", 2147483645::numeric AS "MAX_EXTENTS", 'DEFAULT'::text AS "BUFFER_POOL"
    FROM oci_sys.relations r JOIN pg_catalog.pg_class c ON c.oid = r.oid
   WHERE r.own AND r.relkind IN ('r', 'm', 'i');
