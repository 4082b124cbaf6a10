-- Oracle Text's CONTAINS over the server's word search: the query's words
-- joined by AND (also "&"), OR (also "|") and NOT; words written next to
-- each other form a phrase. Words compare without letter case. The score is
-- 100 for a match and 0 otherwise (a NULL text or query never matches).
-- Text indexes (INDEXTYPE IS CTXSYS.CONTEXT) are word indexes of the
-- translator (sql_ddl.cpp).
CREATE FUNCTION "SYS".oci_text_contains(doc text, query text) RETURNS integer
  LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
  word text;
  q text := '';
  pending text := '';  -- the operator before the next word
BEGIN
  IF doc IS NULL OR query IS NULL THEN
    RETURN 0;
  END IF;
  FOREACH word IN ARRAY regexp_split_to_array(trim(query), '\s+') LOOP
    CONTINUE WHEN word = '';
    IF upper(word) IN ('AND', '&') THEN
      pending := ' & ';
    ELSIF upper(word) IN ('OR', '|') THEN
      pending := ' | ';
    ELSIF upper(word) = 'NOT' THEN
      pending := ' & !';
    ELSE
      IF q <> '' THEN
        q := q || CASE WHEN pending = '' THEN ' <-> ' ELSE pending END;
      END IF;
      q := q || quote_literal(lower(word));
      pending := '';
    END IF;
  END LOOP;
  IF q = '' THEN
    RETURN 0;
  END IF;
  RETURN CASE WHEN to_tsvector('simple'::regconfig, doc) @@ to_tsquery('simple'::regconfig, q)
              THEN 100 ELSE 0 END;
END $$;
GRANT EXECUTE ON FUNCTION "SYS".oci_text_contains(text, text) TO PUBLIC;

-- Records a text index just built by text_index_create: a GIN index over
-- the words of a column, by a caller who may index its table.
CREATE FUNCTION oci_sys.text_index_note(ind oid, col text, params text)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM oci_sys.record_domain_index(ind, 'gin', 'CTXSYS', 'CONTEXT', params, col);
END $$;

-- CREATE INDEX idx ON tbl(col) INDEXTYPE IS CTXSYS.CONTEXT: tbl is the
-- table as the translator names it, idx and col Oracle names. The index is
-- a word index of the column's text, recorded as a CONTEXT domain index so
-- that the dictionary (ITYP_OWNER, ITYP_NAME) names it so. Runs with the
-- caller's rights.
CREATE FUNCTION oci_sys.text_index_create(idx text, tbl text, col text, params text)
  RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  rel regclass;
  typ oid;
BEGIN
  SELECT * INTO rel, typ FROM oci_sys.domain_index_column(tbl, col);
  EXECUTE format('CREATE INDEX %I ON %s USING gin (to_tsvector(''simple''::regconfig, %I::text))',
                 idx, rel, col);
  PERFORM oci_sys.text_index_note(oci_sys.built_domain_index(idx, rel), col, params);
END $$;

-- CTX_DDL.SYNC_INDEX: the word indexes are kept current by the server at
-- every write, so a synchronisation has nothing to bring up to date; it
-- only checks that the index ("[owner.]name") exists, raising DRG-10502 as
-- Oracle Text does (ORA-20000) when it does not.
CREATE SCHEMA "CTXSYS";
GRANT USAGE ON SCHEMA "CTXSYS" TO PUBLIC;
CREATE PROCEDURE "CTXSYS"."CTX_DDL.SYNC_INDEX"(idx_name text DEFAULT NULL, memory text DEFAULT NULL,
                                                part_name text DEFAULT NULL,
                                                parallel_degree numeric DEFAULT 1)
  LANGUAGE plpgsql AS $$
DECLARE
  owner text := NULL;
  name text := upper(idx_name);
BEGIN
  IF position('.' IN name) > 0 THEN
    owner := split_part(name, '.', 1);
    name := split_part(name, '.', 2);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
                  WHERE c.relkind = 'i' AND c.relname = name
                    AND (n.nspname = owner OR (owner IS NULL AND n.nspname = ANY (current_schemas(false))))) THEN
    RAISE EXCEPTION USING MESSAGE = format('ORA-20000: Oracle Text error:%sDRG-10502: index %s does not exist',
                                           chr(10), coalesce(idx_name, 'NULL'));
  END IF;
END $$;
GRANT EXECUTE ON PROCEDURE "CTXSYS"."CTX_DDL.SYNC_INDEX"(text, text, text, numeric) TO PUBLIC;

-- CTX_DDL.OPTIMIZE_INDEX: the server keeps the word indexes compact as it
-- writes them, so an optimisation (FAST, FULL, TOKEN ...) has nothing to
-- do; like SYNC_INDEX it only checks that the index exists (DRG-10502).
CREATE PROCEDURE "CTXSYS"."CTX_DDL.OPTIMIZE_INDEX"(idx_name text, optlevel text DEFAULT NULL,
                                                    maxtime numeric DEFAULT NULL,
                                                    token text DEFAULT NULL,
                                                    part_name text DEFAULT NULL,
                                                    token_type numeric DEFAULT NULL,
                                                    parallel_degree numeric DEFAULT 1)
  LANGUAGE plpgsql AS $$
BEGIN
  CALL "CTXSYS"."CTX_DDL.SYNC_INDEX"(idx_name);
END $$;
GRANT EXECUTE ON PROCEDURE
  "CTXSYS"."CTX_DDL.OPTIMIZE_INDEX"(text, text, numeric, text, text, numeric, numeric) TO PUBLIC;
