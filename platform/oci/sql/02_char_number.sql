-- Comparisons of character text with numbers. Oracle reads the character
-- side as a number (ORA-01722 when it is none); the server has no operator
-- for text against numeric and refuses the statement. These operators do
-- what Oracle does, for text values the statement cannot type by their
-- place: a character bind selected in a subquery (MERGE ... USING (SELECT
-- :id id FROM DUAL) s ON (t.id = s.id)), a concatenation, a text function's
-- result. A VARCHAR2 column and a numeric literal are typed by the
-- translator; operands of the same kind keep the server's own operators.
-- Each function is a single cast and comparison, inlined by the planner, so
-- an index on the number column still serves "num_col = text".
DO $$
DECLARE
  op record;
BEGIN
  FOR op IN SELECT * FROM (VALUES ('=', 'eq', '=', '<>'), ('<>', 'ne', '<>', '='),
                                  ('<', 'lt', '>', '>='), ('<=', 'le', '>=', '>'),
                                  ('>', 'gt', '<', '<='), ('>=', 'ge', '<=', '<'))
                         AS v(sym, name, commutator, negator) LOOP
    EXECUTE format('CREATE FUNCTION oracle.%I(a text, b numeric) RETURNS boolean '
                   'LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS %L',
                   'char_number_' || op.name, 'SELECT CAST(a AS numeric) ' || op.sym || ' b');
    EXECUTE format('CREATE FUNCTION oracle.%I(a numeric, b text) RETURNS boolean '
                   'LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS %L',
                   'number_char_' || op.name, 'SELECT a ' || op.sym || ' CAST(b AS numeric)');
    EXECUTE format('CREATE OPERATOR oracle.%s (LEFTARG = text, RIGHTARG = numeric, FUNCTION = oracle.%I, '
                   'COMMUTATOR = OPERATOR(oracle.%s), NEGATOR = OPERATOR(oracle.%s))',
                   op.sym, 'char_number_' || op.name, op.commutator, op.negator);
    EXECUTE format('CREATE OPERATOR oracle.%s (LEFTARG = numeric, RIGHTARG = text, FUNCTION = oracle.%I, '
                   'COMMUTATOR = OPERATOR(oracle.%s), NEGATOR = OPERATOR(oracle.%s))',
                   op.sym, 'number_char_' || op.name, op.commutator, op.negator);
  END LOOP;
END $$;

-- Character text stored into a NUMBER column (INSERT, UPDATE SET, MERGE's
-- branches) is read as a number, as Oracle reads it, ORA-01722 when it is
-- none: text the statement cannot type by its place, such as a character
-- bind selected in MERGE's USING subquery, meets the column's type here.
-- Only in assignments: comparisons take the operators above, calls keep the
-- server's own choice among overloads.
CREATE CAST (text AS numeric) WITH INOUT AS ASSIGNMENT;

-- SUBSTR of a VARCHAR2, NVARCHAR2 or text value at NUMBER positions (PL/SQL
-- variables of those types): the server finds two overloads equally good
-- (text with integers, varchar with numerics) and refuses the call. These
-- take the value's own type and read it as varchar, as the numeric form does;
-- text has its own so that a text value at a NUMBER position does not find
-- the VARCHAR2 and NVARCHAR2 forms equally good.
DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['text', 'oracle.varchar2', 'oracle.nvarchar2'] LOOP
    EXECUTE format('CREATE FUNCTION oracle.substr(s %s, p numeric) RETURNS text '
                   'LANGUAGE sql IMMUTABLE PARALLEL SAFE AS %L', t,
                   'SELECT oracle.substr(CAST(s AS varchar), p)');
    EXECUTE format('CREATE FUNCTION oracle.substr(s %s, p numeric, n numeric) RETURNS text '
                   'LANGUAGE sql IMMUTABLE PARALLEL SAFE AS %L', t,
                   'SELECT oracle.substr(CAST(s AS varchar), p, n)');
  END LOOP;
END $$;

-- LENGTH: characters of the value's text; a CHAR value's blank padding
-- counts, as in Oracle (the server's length of one leaves it out).
CREATE FUNCTION oci_sys.ora_length(v text) RETURNS integer
  LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT pg_catalog.length(v) $$;
CREATE FUNCTION oci_sys.ora_length(v bpchar) RETURNS integer
  LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT pg_catalog.length(CAST(v AS text)) + pg_catalog.octet_length(v)
         - pg_catalog.octet_length(CAST(v AS text))
$$;
CREATE FUNCTION oci_sys.ora_length(v anyelement) RETURNS integer
  LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT pg_catalog.length(CAST(v AS text)) $$;
