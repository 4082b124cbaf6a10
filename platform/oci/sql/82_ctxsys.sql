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
