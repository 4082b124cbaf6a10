-- Constraint states: ALTER TABLE ... ENABLE / DISABLE CONSTRAINT and
-- ADD CONSTRAINT ... DISABLE / EXCEPTIONS INTO. The server has no disabled
-- constraint, so a disabled one is dropped from the table and its definition
-- kept here until it is enabled again (the dictionary lists it as DISABLED).
-- Enabling checks the rows as Oracle does: with EXCEPTIONS INTO, every
-- offending row's ROWID goes into the exceptions table and the statement
-- fails; the statement then answers the error as its result (the client
-- reports it after the statement committed, so the rows stay) instead of
-- raising it, which would undo them.
--  1. A constraint is in pg_constraint or in oci_sys.disabled_constraints,
--     never both.
--  2. Rows are written only by the keeper functions below (owner's rights),
--     for a caller who may alter the table; a kept definition is the
--     server's own text of a constraint that existed (pg_get_constraintdef)
--     or a key built from checked column names, never text a caller gave,
--     since whoever enables the constraint later runs it.
--  3. NOVALIDATE leaves a foreign key or check unchecked for the rows already
--     there (NOT VALID); a primary key or unique constraint is always checked,
--     as the server enforces it with a unique index.
-- Not here: the dictionary views (63_dict_indexes.sql).

CREATE TABLE oci_sys.disabled_constraints (
  relid   oid NOT NULL,
  name    text NOT NULL,
  contype "char" NOT NULL,     -- p, u, f, c as pg_constraint
  def     text NOT NULL,       -- server definition, as ADD CONSTRAINT takes it
  cols    text[] NOT NULL,     -- constrained columns, in order
  PRIMARY KEY (relid, name)
);
ALTER TABLE oci_sys.disabled_constraints ENABLE ROW LEVEL SECURITY;
CREATE POLICY owner_only ON oci_sys.disabled_constraints
  USING (pg_catalog.pg_has_role((SELECT c.relowner FROM pg_catalog.pg_class c WHERE c.oid = relid), 'USAGE'));
GRANT SELECT ON oci_sys.disabled_constraints TO PUBLIC;

-- Whether the session's user (its role set by SET ROLE, else the log-on
-- role) may alter table rel: it owns it, directly or through a role.
CREATE FUNCTION oci_sys.invoker_may_alter(rel oid) RETURNS boolean
  LANGUAGE plpgsql STABLE AS $$
DECLARE r text := current_setting('role', true);
BEGIN
  IF r IS NULL OR r = 'none' THEN r := session_user; END IF;
  RETURN coalesce(pg_catalog.pg_has_role(r, (SELECT c.relowner FROM pg_catalog.pg_class c WHERE c.oid = rel),
                                         'USAGE'), false);
END $$;

-- Keeps constraint cname of rel (from the catalogue) disabled: records its
-- definition and drops it. The owner of the key a foreign key references
-- may disable it too (DISABLE ... CASCADE).
CREATE FUNCTION oci_sys.keep_disabled_constraint(rel oid, cname text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE c record;
BEGIN
  SELECT * INTO c FROM pg_catalog.pg_constraint
   WHERE conrelid = rel AND conname = cname AND contype IN ('p', 'u', 'f', 'c');
  IF NOT FOUND THEN RETURN; END IF;
  IF NOT oci_sys.invoker_may_alter(rel) AND NOT (c.contype = 'f' AND oci_sys.invoker_may_alter(c.confrelid)) THEN
    PERFORM oci_sys.deny();
  END IF;
  INSERT INTO oci_sys.disabled_constraints
    SELECT rel, cname, c.contype, regexp_replace(pg_catalog.pg_get_constraintdef(c.oid), ' NOT VALID$', ''),
           ARRAY(SELECT a.attname::text FROM unnest(c.conkey) WITH ORDINALITY k(n, i)
                   JOIN pg_catalog.pg_attribute a ON a.attrelid = rel AND a.attnum = k.n ORDER BY k.i);
  EXECUTE format('ALTER TABLE %s DROP CONSTRAINT %I', rel::regclass, cname);
END $$;

-- Records a primary key (kind p) or unique constraint (u) on cols of rel as
-- disabled without creating it.
CREATE FUNCTION oci_sys.keep_disabled_key(rel oid, cname text, kind "char", cols text[]) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE col text;
BEGIN
  IF NOT oci_sys.invoker_may_alter(rel) THEN PERFORM oci_sys.deny(); END IF;
  IF kind NOT IN ('p', 'u') OR cardinality(cols) = 0 THEN
    PERFORM oci_sys.raise_ora(904, 'invalid identifier');
  END IF;
  FOREACH col IN ARRAY cols LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a
                    WHERE a.attrelid = rel AND a.attname = col AND a.attnum > 0 AND NOT a.attisdropped) THEN
      PERFORM oci_sys.raise_ora(904, format('"%s": invalid identifier', col));
    END IF;
  END LOOP;
  INSERT INTO oci_sys.disabled_constraints
    VALUES (rel, cname, kind,
            format('%s (%s)', CASE kind WHEN 'p' THEN 'PRIMARY KEY' ELSE 'UNIQUE' END,
                   (SELECT string_agg(quote_ident(x), ', ') FROM unnest(cols) x)),
            cols);
END $$;

-- A primary key or unique constraint of rel on the same columns, in the
-- same order, as another one (enabled or disabled) is ORA-02261, as in
-- Oracle; the server would make a second unique index.
CREATE FUNCTION oci_sys.refuse_duplicate_keys(rel oid) RETURNS void
  LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF EXISTS (
      SELECT 1
        FROM (SELECT con.conname::text AS name,
                     ARRAY(SELECT a.attname::text FROM unnest(con.conkey) WITH ORDINALITY k(n, i)
                             JOIN pg_catalog.pg_attribute a ON a.attrelid = rel AND a.attnum = k.n
                            ORDER BY k.i) AS cols
                FROM pg_catalog.pg_constraint con
               WHERE con.conrelid = rel AND con.contype IN ('p', 'u')
              UNION ALL
              SELECT x.name, x.cols FROM oci_sys.disabled_constraints x
               WHERE x.relid = rel AND x.contype IN ('p', 'u')) k
       GROUP BY k.cols HAVING count(DISTINCT k.name) > 1) THEN
    PERFORM oci_sys.raise_ora(2261, 'such unique or primary key already exists in the table');
  END IF;
END $$;

-- Forgets the disabled constraint cname of rel (it was enabled or dropped),
-- or, cname NULL, the disabled foreign keys that reference rel.
CREATE FUNCTION oci_sys.forget_disabled(rel oid, cname text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NOT oci_sys.invoker_may_alter(rel) THEN PERFORM oci_sys.deny(); END IF;
  IF cname IS NOT NULL THEN
    DELETE FROM oci_sys.disabled_constraints x WHERE x.relid = rel AND x.name = cname;
  ELSE
    DELETE FROM oci_sys.disabled_constraints f
     WHERE f.contype = 'f' AND to_regclass(substring(f.def FROM 'REFERENCES ([^(]+)\(')) = rel;
  END IF;
END $$;

-- "OWNER.NAME" of a constraint of table rel, as Oracle's messages print it.
CREATE FUNCTION oci_sys.constraint_label(rel oid, cname text) RETURNS text
  LANGUAGE sql STABLE AS $$
  SELECT n.nspname || '.' || cname
    FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = rel
$$;

-- Name of the primary key (key_cols NULL) or of the unique constraint on key_cols of
-- rel, enabled or disabled; NULL when there is none.
CREATE FUNCTION oci_sys.constraint_on(rel oid, key_cols text[]) RETURNS text
  LANGUAGE sql STABLE AS $$
  SELECT coalesce(
    (SELECT con.conname::text FROM pg_catalog.pg_constraint con
      WHERE con.conrelid = rel AND con.contype = CASE WHEN key_cols IS NULL THEN 'p' ELSE 'u' END
        AND (key_cols IS NULL OR ARRAY(SELECT a.attname::text FROM unnest(con.conkey) WITH ORDINALITY k(n, i)
                                     JOIN pg_catalog.pg_attribute a ON a.attrelid = rel AND a.attnum = k.n
                                    ORDER BY k.i) = key_cols)),
    (SELECT d.name FROM oci_sys.disabled_constraints d
      WHERE d.relid = rel AND d.contype = CASE WHEN key_cols IS NULL THEN 'p' ELSE 'u' END
        AND (key_cols IS NULL OR d.cols = key_cols)))
$$;

-- Condition (over alias x) that picks the rows of rel breaking a
-- constraint: of kind p/u, duplicates of cols (and, for p, rows with a NULL
-- key); of kind f/c, the rows the existing (possibly NOT VALID) constraint
-- con rejects.
CREATE FUNCTION oci_sys.violation_filter(rel oid, kind "char", cols text[], con oid) RETURNS text
  LANGUAGE plpgsql STABLE AS $$
DECLARE
  c record;
  xs text := (SELECT string_agg(format('x.%I', n), ', ') FROM unnest(cols) n);
  ys text := (SELECT string_agg(format('y.%I', n), ', ') FROM unnest(cols) n);
  nn text := (SELECT string_agg(format('x.%I IS NOT NULL', n), ' AND ') FROM unnest(cols) n);
  pairs text;
BEGIN
  IF kind IN ('p', 'u') THEN  -- duplicates; for a primary key, NULL keys too
    RETURN format('(%s AND (%s) IN (SELECT %s FROM %s y GROUP BY %s HAVING count(*) > 1))%s',
                  nn, xs, ys, rel::regclass, ys, CASE WHEN kind = 'p' THEN format(' OR NOT (%s)', nn) ELSE '' END);
  END IF;
  SELECT * INTO c FROM pg_catalog.pg_constraint WHERE oid = con;
  IF kind = 'c' THEN
    RETURN format('NOT coalesce((%s), true)',
                  regexp_replace(pg_catalog.pg_get_constraintdef(con), '^CHECK \((.*)\)( NOT VALID)?$', '\1'));
  END IF;
  SELECT string_agg(format('p.%I = x.%I', pa.attname, ca.attname), ' AND ')
    INTO pairs
    FROM unnest(c.confkey, c.conkey) k(pn, cn)
    JOIN pg_catalog.pg_attribute pa ON pa.attrelid = c.confrelid AND pa.attnum = k.pn
    JOIN pg_catalog.pg_attribute ca ON ca.attrelid = rel AND ca.attnum = k.cn;
  RETURN format('%s AND NOT EXISTS (SELECT 1 FROM %s p WHERE %s)', nn, c.confrelid::regclass, pairs);
END $$;

-- Enables the disabled constraint d of rel: adds it back when no row breaks
-- it (unchecked with NOVALIDATE where the server allows), else keeps it
-- disabled, writes the offending rows into the exceptions table when one is
-- named and answers Oracle's error text (raises it when none is named).
-- NULL on success.
CREATE FUNCTION oci_sys.enable_constraint(rel oid, d oci_sys.disabled_constraints, validate boolean,
                                          exceptions regclass) RETURNS text
  LANGUAGE plpgsql AS $$
DECLARE
  con oid;
  filter text;
  bad bigint;
  err text;
  tab record;
BEGIN
  IF d.contype IN ('f', 'c') THEN
    EXECUTE format('ALTER TABLE %s ADD CONSTRAINT %I %s NOT VALID', rel::regclass, d.name, d.def);
    PERFORM oci_sys.forget_disabled(rel, d.name);
    IF NOT validate THEN RETURN NULL; END IF;
    SELECT oid INTO con FROM pg_catalog.pg_constraint WHERE conrelid = rel AND conname = d.name;
  END IF;
  filter := oci_sys.violation_filter(rel, d.contype, d.cols, con);
  EXECUTE format('SELECT count(*) FROM %s x WHERE %s', rel::regclass, filter) INTO bad;
  IF bad = 0 THEN
    IF d.contype IN ('f', 'c') THEN
      EXECUTE format('ALTER TABLE %s VALIDATE CONSTRAINT %I', rel::regclass, d.name);
    ELSE
      EXECUTE format('ALTER TABLE %s ADD CONSTRAINT %I %s', rel::regclass, d.name, d.def);
      PERFORM oci_sys.forget_disabled(rel, d.name);
    END IF;
    RETURN NULL;
  END IF;
  IF d.contype IN ('f', 'c') THEN  -- stays disabled
    PERFORM oci_sys.keep_disabled_constraint(rel, d.name);
  END IF;
  SELECT n.nspname::text AS owner, c.relname::text AS name INTO tab
    FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = rel;
  err := format(CASE d.contype
                  WHEN 'f' THEN 'ORA-02298: cannot validate (%s.%s) - parent keys not found'
                  WHEN 'c' THEN 'ORA-02293: cannot validate (%s.%s) - check constraint violated'
                  WHEN 'p' THEN 'ORA-02437: cannot validate (%s.%s) - primary key violated'
                  ELSE 'ORA-02299: cannot validate (%s.%s) - duplicate keys found' END,
                tab.owner, d.name);
  IF exceptions IS NULL THEN RAISE EXCEPTION '%', err; END IF;
  -- The exceptions table's first four columns (row id, owner, table,
  -- constraint), whatever their names.
  EXECUTE format('INSERT INTO %s (%s) SELECT oci_sys.rowid_text(x.tableoid, x.ctid, x.xmin), '
                 '$1, $2, $3 FROM %s x WHERE %s', exceptions,
                 (SELECT string_agg(quote_ident(a.attname), ', ' ORDER BY a.attnum)
                    FROM (SELECT attname, attnum FROM pg_catalog.pg_attribute
                           WHERE attrelid = exceptions AND attnum > 0 AND NOT attisdropped
                           ORDER BY attnum LIMIT 4) a),
                 rel::regclass, filter)
    USING tab.owner, tab.name, d.name;
  RETURN err;
END $$;

-- Disables constraint cname of rel (its definition is kept); with cascade
-- the foreign keys that reference a key are disabled first, else they make
-- it fail with ORA-02297.
CREATE FUNCTION oci_sys.disable_constraint(rel oid, cname text, cascade boolean) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  c record;
  fk record;
BEGIN
  SELECT * INTO c FROM pg_catalog.pg_constraint WHERE conrelid = rel AND conname = cname AND contype IN ('p', 'u', 'f', 'c');
  IF NOT FOUND THEN RETURN; END IF;  -- disabled already
  FOR fk IN SELECT f.conrelid, f.conname::text FROM pg_catalog.pg_constraint f
             WHERE f.contype = 'f' AND f.confrelid = rel AND f.conindid = c.conindid AND c.contype IN ('p', 'u') LOOP
    IF NOT cascade THEN
      PERFORM oci_sys.raise_ora(2297, format('cannot disable constraint (%s) - dependencies exist',
                                             oci_sys.constraint_label(rel, cname)));
    END IF;
    PERFORM oci_sys.keep_disabled_constraint(fk.conrelid, fk.conname);
  END LOOP;
  PERFORM oci_sys.keep_disabled_constraint(rel, cname);
END $$;

-- ALTER TABLE tab ENABLE|DISABLE [VALIDATE|NOVALIDATE] CONSTRAINT cname |
-- PRIMARY KEY (cname NULL, ucols NULL) | UNIQUE (ucols) [CASCADE]
-- [EXCEPTIONS INTO exceptions]. validate NULL takes Oracle's default
-- (VALIDATE for ENABLE). Answers NULL, or the error of an ENABLE that wrote
-- the offending rows (see above).
CREATE FUNCTION oci_sys.switch_constraint(tab text, enable boolean, validate boolean, cname text, ucols text[],
                                          cascade boolean, exceptions text) RETURNS text
  LANGUAGE plpgsql AS $$
DECLARE
  rel oid := tab::regclass;
  d oci_sys.disabled_constraints;
  exc regclass := to_regclass(exceptions);
BEGIN
  IF exceptions IS NOT NULL AND exc IS NULL THEN
    PERFORM oci_sys.raise_ora(2445, 'Exceptions table not found');
  END IF;
  IF cname IS NULL THEN
    cname := oci_sys.constraint_on(rel, ucols);
    IF cname IS NULL AND ucols IS NULL THEN
      -- PRIMARY KEY of a table without one: ORA-02432 / ORA-02433.
      PERFORM oci_sys.raise_ora(CASE WHEN enable THEN 2432 ELSE 2433 END,
                                format('cannot %s primary key - primary key not defined for table',
                                       CASE WHEN enable THEN 'enable' ELSE 'disable' END));
    END IF;
    IF cname IS NULL THEN
      -- ORA-02430 for an ENABLE, ORA-02431 for a DISABLE, as Oracle tells them apart.
      PERFORM oci_sys.raise_ora(CASE WHEN enable THEN 2430 ELSE 2431 END,
                                format('cannot %s constraint - no such constraint',
                                       CASE WHEN enable THEN 'enable' ELSE 'disable' END));
    END IF;
  END IF;
  SELECT * INTO d FROM oci_sys.disabled_constraints x WHERE x.relid = rel AND x.name = cname;
  IF NOT FOUND AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint
                                WHERE conrelid = rel AND conname = cname AND contype IN ('p', 'u', 'f', 'c')) THEN
    PERFORM oci_sys.raise_ora(CASE WHEN enable THEN 2430 ELSE 2431 END,
                              format('cannot %s constraint (%s) - no such constraint',
                                     CASE WHEN enable THEN 'enable' ELSE 'disable' END, cname));
  END IF;
  IF NOT enable THEN
    PERFORM oci_sys.disable_constraint(rel, cname, cascade);
    RETURN NULL;
  END IF;
  IF d.name IS NOT NULL THEN
    RETURN oci_sys.enable_constraint(rel, d, coalesce(validate, true), exc);
  END IF;
  -- Enabled already: VALIDATE checks rows a NOVALIDATE enable left unchecked.
  IF coalesce(validate, true) AND EXISTS (SELECT 1 FROM pg_catalog.pg_constraint
                                           WHERE conrelid = rel AND conname = cname AND NOT convalidated) THEN
    PERFORM oci_sys.disable_constraint(rel, cname, false);
    SELECT * INTO d FROM oci_sys.disabled_constraints x WHERE x.relid = rel AND x.name = cname;
    RETURN oci_sys.enable_constraint(rel, d, true, exc);
  END IF;
  RETURN NULL;
END $$;

-- ALTER TABLE tab ADD CONSTRAINT cname <def> DISABLE | [NOVALIDATE]
-- EXCEPTIONS INTO exceptions: the constraint is recorded disabled, then
-- enabled unless DISABLE was given. kind is p, u, f or c; cols its columns
-- (NULL: the first column list of def). An unnamed one is named SYS_Cnnnnnn.
CREATE SEQUENCE oci_sys.constraint_no;
GRANT USAGE ON SEQUENCE oci_sys.constraint_no TO PUBLIC;
CREATE FUNCTION oci_sys.add_constraint(tab text, cname text, kind "char", def text, cols text[], enable boolean,
                                       validate boolean, exceptions text) RETURNS text
  LANGUAGE plpgsql AS $$
DECLARE
  rel oid := tab::regclass;
BEGIN
  cname := coalesce(cname, 'SYS_C' || lpad(nextval('oci_sys.constraint_no')::text, 6, '0'));
  IF cols IS NULL AND kind <> 'c' THEN
    cols := ARRAY(SELECT btrim(btrim(c), '"')
                    FROM unnest(string_to_array((regexp_match(def, '\(([^)]*)\)'))[1], ',')) c);
  END IF;
  cols := coalesce(cols, '{}');
  IF kind = 'p' AND oci_sys.constraint_on(rel, NULL) IS NOT NULL THEN
    PERFORM oci_sys.raise_ora(2260, 'table can have only one primary key');
  END IF;
  IF kind = 'f' AND (
       EXISTS (SELECT 1 FROM oci_sys.disabled_constraints x
                WHERE x.relid = rel AND x.contype = 'f' AND x.cols = add_constraint.cols)
       OR EXISTS (SELECT 1 FROM pg_catalog.pg_constraint c
                   WHERE c.conrelid = rel AND c.contype = 'f'
                     AND ARRAY(SELECT a.attname::text FROM unnest(c.conkey) WITH ORDINALITY k(n, i)
                                 JOIN pg_catalog.pg_attribute a ON a.attrelid = rel AND a.attnum = k.n
                                ORDER BY k.i) = add_constraint.cols)) THEN
    PERFORM oci_sys.raise_ora(2275, 'such a referential constraint already exists in the table');
  END IF;
  IF EXISTS (SELECT 1 FROM pg_catalog.pg_constraint WHERE conrelid = rel AND conname = cname)
     OR EXISTS (SELECT 1 FROM oci_sys.disabled_constraints x WHERE x.relid = rel AND x.name = cname) THEN
    PERFORM oci_sys.raise_ora(2264, 'name already used by an existing constraint');
  END IF;
  IF kind IN ('p', 'u') THEN
    PERFORM oci_sys.keep_disabled_key(rel, cname, kind, cols);
    PERFORM oci_sys.refuse_duplicate_keys(rel);
  ELSE  -- made unchecked, then kept as the server reads it
    EXECUTE format('ALTER TABLE %s ADD CONSTRAINT %I %s NOT VALID', rel::regclass, cname, def);
    PERFORM oci_sys.keep_disabled_constraint(rel, cname);
  END IF;
  IF NOT enable THEN RETURN NULL; END IF;
  RETURN oci_sys.switch_constraint(tab, true, validate, cname, NULL, false, exceptions);
END $$;

-- ALTER TABLE tab DROP CONSTRAINT cname | DROP PRIMARY KEY (cname NULL)
-- [CASCADE], for an enabled or a disabled constraint. A key's foreign keys
-- go with it under CASCADE, else they keep it (ORA-02273).
CREATE FUNCTION oci_sys.drop_constraint(tab text, cname text, cascade boolean) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  rel oid := tab::regclass;
  d oci_sys.disabled_constraints;
BEGIN
  IF cname IS NULL THEN
    cname := oci_sys.constraint_on(rel, NULL);
    IF cname IS NULL THEN PERFORM oci_sys.raise_ora(2441, 'Cannot drop nonexistent primary key'); END IF;
  END IF;
  SELECT * INTO d FROM oci_sys.disabled_constraints x WHERE x.relid = rel AND x.name = cname;
  IF NOT FOUND THEN
    BEGIN
      EXECUTE format('ALTER TABLE %s DROP CONSTRAINT %I%s', rel::regclass, cname,
                     CASE WHEN cascade THEN ' CASCADE' ELSE '' END);
    EXCEPTION WHEN dependent_objects_still_exist THEN
      PERFORM oci_sys.raise_ora(2273, 'this unique/primary key is referenced by some foreign keys');
    END;
    RETURN;
  END IF;
  IF d.contype IN ('p', 'u') AND EXISTS (
       SELECT 1 FROM oci_sys.disabled_constraints f
        WHERE f.contype = 'f' AND to_regclass(substring(f.def FROM 'REFERENCES ([^(]+)\(')) = rel) THEN
    IF NOT cascade THEN
      PERFORM oci_sys.raise_ora(2273, 'this unique/primary key is referenced by some foreign keys');
    END IF;
    PERFORM oci_sys.forget_disabled(rel, NULL);
  END IF;
  PERFORM oci_sys.forget_disabled(rel, cname);
END $$;

-- A dropped table takes its disabled constraints along.
CREATE FUNCTION oci_sys.forget_disabled_constraints() RETURNS event_trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  DELETE FROM oci_sys.disabled_constraints
   WHERE relid IN (SELECT o.objid FROM pg_catalog.pg_event_trigger_dropped_objects() o
                    WHERE o.classid = 'pg_catalog.pg_class'::regclass AND o.objsubid = 0);
END $$;
CREATE EVENT TRIGGER oci_forget_disabled_constraints ON sql_drop
  EXECUTE FUNCTION oci_sys.forget_disabled_constraints();
