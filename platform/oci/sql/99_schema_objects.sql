-- Schema objects the server keeps as catalogue entries only: index types
-- (CREATE / ALTER / DROP INDEXTYPE) with the operator bindings they
-- support, statistics associations (ASSOCIATE / DISASSOCIATE STATISTICS),
-- public synonyms (CREATE / DROP PUBLIC SYNONYM) and the methods of object
-- types (CREATE TYPE, ALTER TYPE ... ADD | DROP ... FUNCTION | PROCEDURE),
-- each listed by Oracle's dictionary views. An index type's indexes are
-- built by the index methods of 81_sdo_index.sql and 83_st_index.sql; an
-- association changes no plan; a public synonym is not used to resolve
-- names (the search path holds no PUBLIC schema), but a GRANT on a public
-- synonym's name grants on its object, as Oracle does.
-- Loaded after 99_grants.sql: the functions users may call are opened here.

CREATE TABLE oci_sys.indextypes (
  owner       text NOT NULL,
  name        text NOT NULL,
  impl_schema text NOT NULL,
  impl_name   text NOT NULL,
  partitioned boolean NOT NULL DEFAULT false,
  PRIMARY KEY (owner, name)
);

-- One supported operator binding: the operator and its argument types as
-- the server names them (regtype text), in the order they were added.
CREATE TABLE oci_sys.indextype_operators (
  owner     text NOT NULL,
  indextype text NOT NULL,
  op_schema text NOT NULL,
  op_name   text NOT NULL,
  arg_types text NOT NULL,
  added     bigserial,
  PRIMARY KEY (owner, indextype, op_schema, op_name, arg_types),
  FOREIGN KEY (owner, indextype) REFERENCES oci_sys.indextypes ON DELETE CASCADE
);

CREATE TABLE oci_sys.stat_associations (
  object_owner text NOT NULL,
  object_name  text NOT NULL,
  column_name  text NOT NULL DEFAULT '',
  object_type  text NOT NULL,
  stats_schema text,
  stats_name   text,
  def_selectivity numeric,
  def_cpu_cost numeric,
  def_io_cost  numeric,
  def_net_cost numeric,
  PRIMARY KEY (object_owner, object_name, column_name, object_type)
);

CREATE TABLE oci_sys.synonyms (
  owner        text NOT NULL,
  synonym_name text NOT NULL,
  table_owner  text,
  table_name   text NOT NULL,
  db_link      text,
  PRIMARY KEY (owner, synonym_name)
);

-- A method of an object type: sig is the method's key for ALTER TYPE ...
-- DROP (kind, name and its parameter types, upper case, without schemas).
CREATE TABLE oci_sys.type_methods (
  owner        text NOT NULL,
  type_name    text NOT NULL,
  method_name  text NOT NULL,
  sig          text NOT NULL,
  method_type  text NOT NULL,
  parameters   numeric NOT NULL,
  results      numeric NOT NULL,
  seq          bigserial,
  PRIMARY KEY (owner, type_name, sig)
);

-- The user a statement names, or the caller; ORA-01031 without the own or
-- ANY privilege named by what.
CREATE FUNCTION oci_sys.schema_object_target(obj_owner text, what text) RETURNS text
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.caller();
  target text := coalesce(nullif(obj_owner, ''), who);
BEGIN
  IF who IS NULL OR NOT oci_sys.has_sys_priv(who, CASE WHEN target = who THEN 'CREATE ' || what
                                                    ELSE 'CREATE ANY ' || what END) THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  RETURN target;
END $$;

-- The user whose object a statement changes: the one it names, or the
-- caller; ORA-01031 for another user's unless the caller holds any_priv.
CREATE FUNCTION oci_sys.owner_for_change(obj_owner text, any_priv text) RETURNS text
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.caller();
  target text := coalesce(nullif(obj_owner, ''), who);
BEGIN
  IF who IS NULL OR (target <> who AND NOT oci_sys.has_sys_priv(who, any_priv)) THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  RETURN target;
END $$;

-- The argument list of an operator binding as the server keeps it (the
-- type oids, as pg_proc.proargtypes reads); unqualified types are looked
-- up in the schema of target.
CREATE FUNCTION oci_sys.binding_args(target text, args text[]) RETURNS text
  LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE r text := '';
        a text;
BEGIN
  PERFORM pg_catalog.set_config('search_path', quote_ident(target) || ', pg_catalog', true);
  FOREACH a IN ARRAY args LOOP
    IF to_regtype(a) IS NULL THEN
      PERFORM oci_sys.raise_ora(902, 'invalid datatype');
    END IF;
    r := r || CASE WHEN r = '' THEN '' ELSE ' ' END || to_regtype(a)::oid::text;
  END LOOP;
  RETURN r;
END $$;

-- Adds operator op(args) to indextype owner.name: the operator's binding
-- must exist (ORA-29900) and not be supported yet (ORA-29879).
CREATE FUNCTION oci_sys.indextype_add_op(it_owner text, it_name text, op_schema text, op_name text,
                                         args text[])
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  s text := coalesce(nullif(op_schema, ''), it_owner);
  a text := oci_sys.binding_args(it_owner, args);
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_proc p WHERE p.pronamespace = to_regnamespace(quote_ident(s))
                    AND p.proname = op_name AND p.proargtypes::text = a) THEN
    PERFORM oci_sys.raise_ora(29900, 'operator binding does not exist');
  END IF;
  IF EXISTS (SELECT 1 FROM oci_sys.indextype_operators o
              WHERE o.owner = it_owner AND o.indextype = it_name AND o.op_schema = s
                AND o.op_name = indextype_add_op.op_name AND o.arg_types = a) THEN
    PERFORM oci_sys.raise_ora(29879, 'cannot create multiple bindings with the same signature');
  END IF;
  INSERT INTO oci_sys.indextype_operators (owner, indextype, op_schema, op_name, arg_types)
    VALUES (it_owner, it_name, s, op_name, a);
END $$;

-- CREATE [OR REPLACE] INDEXTYPE [owner.]name FOR op(types), ... USING
-- [schema.]impl [WITH LOCAL RANGE PARTITION]. ops holds "schema|name" per
-- binding, args the matching argument lists ("t1,t2"; '|' separated).
CREATE FUNCTION oci_sys.indextype_create(it_owner text, it_name text, ops text[], args text[],
                                         impl_schema text, impl_name text, partitioned boolean,
                                         replace boolean)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  target text := oci_sys.schema_object_target(it_owner, 'INDEXTYPE');
  k int;
BEGIN
  IF EXISTS (SELECT 1 FROM oci_sys.indextypes i WHERE i.owner = target AND i.name = it_name) THEN
    IF NOT replace THEN
      PERFORM oci_sys.raise_ora(955, 'name is already used by an existing object');
    END IF;
    DELETE FROM oci_sys.indextypes i WHERE i.owner = target AND i.name = it_name;
  END IF;
  INSERT INTO oci_sys.indextypes VALUES (target, it_name, coalesce(nullif(impl_schema, ''), target),
                                         impl_name, partitioned);
  FOR k IN 1 .. coalesce(array_length(ops, 1), 0) LOOP
    PERFORM oci_sys.indextype_add_op(target, it_name, split_part(ops[k], '|', 1),
                                     split_part(ops[k], '|', 2), string_to_array(args[k], '|'));
  END LOOP;
END $$;

-- The indextype a statement names (ORA-29833 when there is none), after
-- the privilege check for changing it.
CREATE FUNCTION oci_sys.indextype_owner(it_owner text, it_name text) RETURNS text
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE target text := oci_sys.owner_for_change(it_owner, 'ALTER ANY INDEXTYPE');
BEGIN
  IF NOT EXISTS (SELECT 1 FROM oci_sys.indextypes i WHERE i.owner = target AND i.name = it_name) THEN
    PERFORM oci_sys.raise_ora(29833, 'indextype does not exist');
  END IF;
  RETURN target;
END $$;

-- ALTER INDEXTYPE [owner.]name ADD | DROP op(types) | USING impl.
CREATE FUNCTION oci_sys.indextype_alter(it_owner text, it_name text, action text, op_schema text,
                                        op_name text, args text[], impl_schema text, impl_name text)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  target text := oci_sys.indextype_owner(it_owner, it_name);
  a text;
BEGIN
  IF action = 'ADD' THEN
    PERFORM oci_sys.indextype_add_op(target, it_name, op_schema, op_name, args);
  ELSIF action = 'DROP' THEN
    a := oci_sys.binding_args(target, args);
    DELETE FROM oci_sys.indextype_operators o
     WHERE o.owner = target AND o.indextype = it_name
       AND o.op_schema = coalesce(nullif(indextype_alter.op_schema, ''), target)
       AND o.op_name = indextype_alter.op_name AND o.arg_types = a;
    IF NOT FOUND THEN
      PERFORM oci_sys.raise_ora(29900, 'operator binding does not exist');
    END IF;
  ELSE
    UPDATE oci_sys.indextypes i SET impl_schema = coalesce(nullif(indextype_alter.impl_schema, ''), target),
                                    impl_name = indextype_alter.impl_name
     WHERE i.owner = target AND i.name = it_name;
  END IF;
END $$;

CREATE FUNCTION oci_sys.indextype_drop(it_owner text, it_name text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE target text := oci_sys.indextype_owner(it_owner, it_name);
BEGIN
  DELETE FROM oci_sys.stat_associations s
   WHERE s.object_owner = target AND s.object_name = it_name AND s.object_type = 'INDEXTYPE';
  DELETE FROM oci_sys.indextypes i WHERE i.owner = target AND i.name = it_name;
END $$;

-- Does owner hold an object of the association kind named name?
CREATE FUNCTION oci_sys.association_object_exists(kind text, obj_owner text, obj_name text,
                                                  col text)
  RETURNS boolean LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT CASE kind
    WHEN 'TYPE' THEN EXISTS (SELECT 1 FROM pg_type t WHERE t.typnamespace = to_regnamespace(quote_ident(obj_owner))
                                AND t.typname = obj_name)
    WHEN 'INDEXTYPE' THEN EXISTS (SELECT 1 FROM oci_sys.indextypes i WHERE i.owner = obj_owner AND i.name = obj_name)
    WHEN 'PACKAGE' THEN EXISTS (SELECT 1 FROM pg_proc p WHERE p.pronamespace = to_regnamespace(quote_ident(obj_owner))
                                   AND starts_with(p.proname, obj_name || '.'))
    WHEN 'FUNCTION' THEN EXISTS (SELECT 1 FROM pg_proc p WHERE p.pronamespace = to_regnamespace(quote_ident(obj_owner))
                                    AND p.proname = obj_name)
    WHEN 'INDEX' THEN EXISTS (SELECT 1 FROM pg_class c WHERE c.relnamespace = to_regnamespace(quote_ident(obj_owner))
                                 AND c.relname = obj_name AND c.relkind IN ('i', 'I'))
    WHEN 'COLUMN' THEN EXISTS (SELECT 1 FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid
                                WHERE c.relnamespace = to_regnamespace(quote_ident(obj_owner))
                                  AND c.relname = obj_name AND a.attname = col AND NOT a.attisdropped)
    ELSE false END
$$;

-- ASSOCIATE STATISTICS WITH <kind>S obj USING stats | DEFAULT ...: one
-- object per call. The object must exist (ORA-04043) and have no
-- association yet (ORA-29930); its owner or ANALYZE ANY may do it.
CREATE FUNCTION oci_sys.statistics_associate(kind text, obj_owner text, obj_name text, col text,
                                             stats_schema text, stats_name text, selectivity numeric,
                                             cpu numeric, io numeric, net numeric)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE target text := oci_sys.owner_for_change(obj_owner, 'ANALYZE ANY');
BEGIN
  IF NOT oci_sys.association_object_exists(kind, target, obj_name, coalesce(col, '')) THEN
    PERFORM oci_sys.raise_ora(4043, format('object %s does not exist', obj_name));
  END IF;
  IF EXISTS (SELECT 1 FROM oci_sys.stat_associations s
              WHERE s.object_owner = target AND s.object_name = obj_name
                AND s.column_name = coalesce(col, '') AND s.object_type = kind) THEN
    PERFORM oci_sys.raise_ora(29930, 'statistics already associated with the object');
  END IF;
  INSERT INTO oci_sys.stat_associations
    VALUES (target, obj_name, coalesce(col, ''), kind,
            CASE WHEN stats_name IS NULL THEN NULL ELSE coalesce(nullif(stats_schema, ''), oci_sys.caller()) END,
            stats_name, selectivity, cpu, io, net);
END $$;

-- DISASSOCIATE STATISTICS FROM <kind>S obj [FORCE]: ORA-29931 when the
-- object has no association.
CREATE FUNCTION oci_sys.statistics_disassociate(kind text, obj_owner text, obj_name text, col text)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE target text := oci_sys.owner_for_change(obj_owner, 'ANALYZE ANY');
BEGIN
  DELETE FROM oci_sys.stat_associations s
   WHERE s.object_owner = target AND s.object_name = obj_name
     AND s.column_name = coalesce(col, '') AND s.object_type = kind;
  IF NOT FOUND THEN
    PERFORM oci_sys.raise_ora(29931, 'specified association does not exist');
  END IF;
END $$;

-- CREATE [OR REPLACE] PUBLIC SYNONYM name FOR [owner.]object[@link]:
-- CREATE PUBLIC SYNONYM; an existing name is ORA-00955 unless replaced.
CREATE FUNCTION oci_sys.public_synonym_create(syn text, obj_owner text, obj_name text, link text,
                                              replace boolean)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE who text := oci_sys.caller();
BEGIN
  IF who IS NULL OR NOT oci_sys.has_sys_priv(who, 'CREATE PUBLIC SYNONYM') THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  IF NOT replace AND EXISTS (SELECT 1 FROM oci_sys.synonyms s
                              WHERE s.owner = 'PUBLIC' AND s.synonym_name = syn) THEN
    PERFORM oci_sys.raise_ora(955, 'name is already used by an existing object');
  END IF;
  INSERT INTO oci_sys.synonyms VALUES ('PUBLIC', syn, coalesce(nullif(obj_owner, ''), who), obj_name,
                                       nullif(link, ''))
    ON CONFLICT (owner, synonym_name) DO UPDATE
      SET table_owner = EXCLUDED.table_owner, table_name = EXCLUDED.table_name, db_link = EXCLUDED.db_link;
END $$;

-- DROP PUBLIC SYNONYM name [FORCE]: ORA-01432 when there is none.
CREATE FUNCTION oci_sys.public_synonym_drop(syn text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE who text := oci_sys.caller();
BEGIN
  IF who IS NULL OR NOT oci_sys.has_sys_priv(who, 'DROP PUBLIC SYNONYM') THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  DELETE FROM oci_sys.synonyms s WHERE s.owner = 'PUBLIC' AND s.synonym_name = syn;
  IF NOT FOUND THEN
    PERFORM oci_sys.raise_ora(1432, 'public synonym to be dropped does not exist');
  END IF;
END $$;

-- The object a GRANT or REVOKE names: owner.object itself when owner holds
-- an object of that name, else the object of a public synonym so named.
CREATE FUNCTION oci_sys.synonym_target(INOUT owner text, INOUT object text)
  LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE nsp oid := to_regnamespace(quote_ident(owner));
        s record;
BEGIN
  IF owner = 'SYS' OR EXISTS (SELECT 1 FROM pg_class c WHERE c.relnamespace = nsp AND c.relname = object)
     OR EXISTS (SELECT 1 FROM pg_proc p WHERE p.pronamespace = nsp
                   AND (p.proname = object OR starts_with(p.proname, object || '.')))
     OR EXISTS (SELECT 1 FROM pg_type t WHERE t.typnamespace = nsp AND t.typname = object) THEN
    RETURN;
  END IF;
  SELECT y.table_owner, y.table_name INTO s FROM oci_sys.synonyms y
   WHERE y.owner = 'PUBLIC' AND y.synonym_name = object AND y.db_link IS NULL;
  IF FOUND THEN
    owner := s.table_owner;
    object := s.table_name;
  END IF;
END $$;

-- GRANT or REVOKE of priv on owner.object when that is an index type:
-- EXECUTE is all there is and nothing for the server to enforce, so only
-- who may grant it is checked. False when the object is no index type.
CREATE FUNCTION oci_sys.indextype_privilege(it_owner text, it_name text, priv text) RETURNS boolean
  LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM oci_sys.indextypes i WHERE i.owner = it_owner AND i.name = it_name) THEN
    RETURN false;
  END IF;
  IF oci_sys.norm_priv(priv) NOT IN ('EXECUTE', 'ALL', 'ALL PRIVILEGES') THEN
    PERFORM oci_sys.raise_ora(990, 'missing or invalid privilege');
  END IF;
  PERFORM oci_sys.check_obj_grant(it_owner, 'INDEXTYPE', NULL, NULL, it_name, '');
  RETURN true;
END $$;

-- Records one method of type owner.type_name (CREATE TYPE, ALTER TYPE ...
-- ADD); a signature the type has already is ORA-22324.
CREATE FUNCTION oci_sys.type_method_add(t_owner text, t_name text, m_name text, m_sig text,
                                        m_type text, n_params integer, n_results integer)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE target text := coalesce(nullif(t_owner, ''), oci_sys.caller());
BEGIN
  IF target <> oci_sys.caller() AND NOT oci_sys.has_sys_priv(oci_sys.caller(), 'ALTER ANY TYPE')
     AND NOT oci_sys.has_sys_priv(oci_sys.caller(), 'CREATE ANY TYPE') THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  IF EXISTS (SELECT 1 FROM oci_sys.type_methods m
              WHERE m.owner = target AND m.type_name = t_name AND m.sig = m_sig) THEN
    PERFORM oci_sys.raise_ora(22324, 'altered type has compilation errors');
  END IF;
  INSERT INTO oci_sys.type_methods (owner, type_name, method_name, sig, method_type, parameters, results)
    VALUES (target, t_name, m_name, m_sig, m_type, n_params, n_results);
END $$;

-- ALTER TYPE ... DROP method: ORA-22324 when the type has no such method.
CREATE FUNCTION oci_sys.type_method_drop(t_owner text, t_name text, m_sig text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE target text := coalesce(nullif(t_owner, ''), oci_sys.caller());
BEGIN
  IF target <> oci_sys.caller() AND NOT oci_sys.has_sys_priv(oci_sys.caller(), 'ALTER ANY TYPE') THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  DELETE FROM oci_sys.type_methods m WHERE m.owner = target AND m.type_name = t_name AND m.sig = m_sig;
  IF NOT FOUND THEN
    PERFORM oci_sys.raise_ora(22324, 'altered type has compilation errors');
  END IF;
END $$;

-- Every method of a type (CREATE OR REPLACE TYPE, DROP TYPE).
CREATE FUNCTION oci_sys.type_methods_forget(t_owner text, t_name text) RETURNS void
  LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  DELETE FROM oci_sys.type_methods m
   WHERE m.owner = coalesce(nullif(t_owner, ''), oci_sys.caller()) AND m.type_name = t_name
     AND (m.owner = oci_sys.caller() OR oci_sys.has_sys_priv(oci_sys.caller(), 'DROP ANY TYPE')
          OR oci_sys.has_sys_priv(oci_sys.caller(), 'CREATE ANY TYPE'));
$$;

-- ALTER TYPE: the statement's text joins the type's source, as Oracle
-- shows it in USER_TYPE_VERSIONS.
CREATE FUNCTION oci_sys.type_text_append(t_owner text, t_name text, stmt text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  target text := coalesce(nullif(t_owner, ''), oci_sys.caller());
  ty regtype := to_regtype(format('%I.%I', target, t_name));
BEGIN
  IF ty IS NULL THEN
    PERFORM oci_sys.raise_ora(4043, format('object %s does not exist', t_name));
  END IF;
  IF target <> oci_sys.caller() AND NOT oci_sys.has_sys_priv(oci_sys.caller(), 'ALTER ANY TYPE') THEN
    PERFORM oci_sys.raise_ora(1031, 'insufficient privileges');
  END IF;
  EXECUTE format('COMMENT ON TYPE %s IS %L', ty,
                 coalesce(obj_description(ty, 'pg_type'), oci_sys.type_text(ty)) || E'\n' || stmt);
END $$;

-- ---- dictionary views

CREATE VIEW oci_sys.dict_indextypes AS
  SELECT i.owner AS "OWNER", i.name AS "INDEXTYPE_NAME", i.impl_schema AS "IMPLEMENTATION_SCHEMA",
         i.impl_name AS "IMPLEMENTATION_NAME", 2::numeric AS "INTERFACE_VERSION",
         1::numeric AS "IMPLEMENTATION_VERSION",
         (SELECT count(*) FROM oci_sys.indextype_operators o
           WHERE o.owner = i.owner AND o.indextype = i.name)::numeric AS "NUMBER_OF_OPERATORS",
         CASE WHEN i.partitioned THEN 'LOCAL RANGE' ELSE 'NONE' END AS "PARTITIONING",
         'NO'::text AS "ARRAY_DML", 'USER_MANAGED'::text AS "MAINTENANCE_TYPE"
    FROM oci_sys.indextypes i;
CREATE VIEW "SYS"."ALL_INDEXTYPES" AS SELECT * FROM oci_sys.dict_indextypes;
CREATE VIEW "SYS"."USER_INDEXTYPES" AS
  SELECT "INDEXTYPE_NAME", "IMPLEMENTATION_SCHEMA", "IMPLEMENTATION_NAME", "INTERFACE_VERSION",
         "IMPLEMENTATION_VERSION", "NUMBER_OF_OPERATORS", "PARTITIONING", "ARRAY_DML", "MAINTENANCE_TYPE"
    FROM oci_sys.dict_indextypes WHERE "OWNER" = oci_sys.ora_user();

-- An operator binding's number is its place among the operator's
-- bindings (USER_OPBINDINGS); a binding since dropped has none.
CREATE VIEW oci_sys.dict_indextype_operators AS
  SELECT o.owner AS "OWNER", o.indextype AS "INDEXTYPE_NAME", o.op_schema AS "OPERATOR_SCHEMA",
         o.op_name AS "OPERATOR_NAME",
         (SELECT x.n FROM (SELECT row_number() OVER (ORDER BY p.oid)::numeric AS n, p.proargtypes::text AS a
                               FROM pg_catalog.pg_proc p
                               JOIN pg_catalog.pg_description d
                                 ON d.objoid = p.oid AND d.classoid = 'pg_catalog.pg_proc'::regclass
                                AND d.objsubid = 0 AND starts_with(d.description, 'oci operator ')
                              WHERE p.pronamespace = to_regnamespace(quote_ident(o.op_schema))
                                AND p.proname = o.op_name) x
           WHERE x.a = o.arg_types) AS "BINDING#",
         o.added
    FROM oci_sys.indextype_operators o;
CREATE VIEW "SYS"."ALL_INDEXTYPE_OPERATORS" AS
  SELECT "OWNER", "INDEXTYPE_NAME", "OPERATOR_SCHEMA", "OPERATOR_NAME", "BINDING#"
    FROM oci_sys.dict_indextype_operators;
CREATE OR REPLACE VIEW "SYS"."USER_INDEXTYPE_OPERATORS" AS
  SELECT "OWNER", "INDEXTYPE_NAME", "OPERATOR_SCHEMA", "OPERATOR_NAME", "BINDING#"
    FROM oci_sys.dict_indextype_operators WHERE "OWNER" = oci_sys.ora_user();

CREATE VIEW oci_sys.dict_associations AS
  SELECT s.object_owner AS "OBJECT_OWNER", s.object_name AS "OBJECT_NAME",
         nullif(s.column_name, '') AS "COLUMN_NAME", s.object_type AS "OBJECT_TYPE",
         s.stats_schema AS "STATSTYPE_SCHEMA", s.stats_name AS "STATSTYPE_NAME",
         s.def_selectivity AS "DEF_SELECTIVITY", s.def_cpu_cost AS "DEF_CPU_COST",
         s.def_io_cost AS "DEF_IO_COST", s.def_net_cost AS "DEF_NET_COST",
         CASE WHEN s.stats_name IS NULL THEN NULL ELSE 'V2' END AS "INTERFACE_VERSION",
         'USER_MANAGED'::text AS "MAINTENANCE_TYPE"
    FROM oci_sys.stat_associations s;
CREATE VIEW "SYS"."ALL_ASSOCIATIONS" AS SELECT * FROM oci_sys.dict_associations;
CREATE VIEW "SYS"."USER_ASSOCIATIONS" AS
  SELECT * FROM oci_sys.dict_associations WHERE "OBJECT_OWNER" = oci_sys.ora_user();

CREATE VIEW oci_sys.dict_synonyms AS
  SELECT s.owner AS "OWNER", s.synonym_name AS "SYNONYM_NAME", s.table_owner AS "TABLE_OWNER",
         s.table_name AS "TABLE_NAME", s.db_link AS "DB_LINK"
    FROM oci_sys.synonyms s;
CREATE VIEW "SYS"."DBA_SYNONYMS" AS SELECT * FROM oci_sys.dict_synonyms;
CREATE VIEW "SYS"."ALL_SYNONYMS" AS
  SELECT * FROM oci_sys.dict_synonyms WHERE "OWNER" IN ('PUBLIC', oci_sys.ora_user());
CREATE VIEW "SYS"."USER_SYNONYMS" AS
  SELECT "SYNONYM_NAME", "TABLE_OWNER", "TABLE_NAME", "DB_LINK" FROM oci_sys.dict_synonyms
   WHERE "OWNER" = oci_sys.ora_user();

CREATE OR REPLACE VIEW "SYS"."USER_TYPE_METHODS" AS
  SELECT m.type_name AS "TYPE_NAME", m.method_name AS "METHOD_NAME",
         row_number() OVER (PARTITION BY m.owner, m.type_name ORDER BY m.seq)::numeric AS "METHOD_NO",
         m.method_type AS "METHOD_TYPE", m.parameters AS "PARAMETERS", m.results AS "RESULTS",
         'NO'::text AS "FINAL", 'YES'::text AS "INSTANTIABLE", 'NO'::text AS "OVERRIDING",
         'NO'::text AS "INHERITED"
    FROM oci_sys.type_methods m WHERE m.owner = oci_sys.ora_user();
CREATE OR REPLACE VIEW "SYS"."ALL_TYPE_METHODS" AS
  SELECT m.owner AS "OWNER", m.type_name AS "TYPE_NAME", m.method_name AS "METHOD_NAME",
         row_number() OVER (PARTITION BY m.owner, m.type_name ORDER BY m.seq)::numeric AS "METHOD_NO",
         m.method_type AS "METHOD_TYPE", m.parameters AS "PARAMETERS", m.results AS "RESULTS",
         'NO'::text AS "FINAL", 'YES'::text AS "INSTANTIABLE", 'NO'::text AS "OVERRIDING",
         'NO'::text AS "INHERITED"
    FROM oci_sys.type_methods m;

REVOKE ALL ON oci_sys.indextypes, oci_sys.indextype_operators, oci_sys.stat_associations,
  oci_sys.synonyms, oci_sys.type_methods FROM PUBLIC;
-- Helpers of the statements above, closed as 99_grants.sql closes the rest.
REVOKE ALL ON FUNCTION oci_sys.schema_object_target(text, text), oci_sys.binding_args(text, text[]),
  oci_sys.indextype_add_op(text, text, text, text, text[]), oci_sys.indextype_owner(text, text),
  oci_sys.association_object_exists(text, text, text, text), oci_sys.synonym_target(text, text),
  oci_sys.indextype_privilege(text, text, text), oci_sys.owner_for_change(text, text) FROM PUBLIC;
GRANT SELECT ON "SYS"."ALL_INDEXTYPES", "SYS"."USER_INDEXTYPES", "SYS"."ALL_INDEXTYPE_OPERATORS",
  "SYS"."USER_INDEXTYPE_OPERATORS", "SYS"."ALL_ASSOCIATIONS", "SYS"."USER_ASSOCIATIONS",
  "SYS"."ALL_SYNONYMS", "SYS"."USER_SYNONYMS", "SYS"."USER_TYPE_METHODS",
  "SYS"."ALL_TYPE_METHODS" TO PUBLIC;
GRANT EXECUTE ON FUNCTION
  oci_sys.indextype_create(text, text, text[], text[], text, text, boolean, boolean),
  oci_sys.indextype_alter(text, text, text, text, text, text[], text, text),
  oci_sys.indextype_drop(text, text),
  oci_sys.statistics_associate(text, text, text, text, text, text, numeric, numeric, numeric, numeric),
  oci_sys.statistics_disassociate(text, text, text, text),
  oci_sys.public_synonym_create(text, text, text, text, boolean),
  oci_sys.public_synonym_drop(text),
  oci_sys.type_method_add(text, text, text, text, text, integer, integer),
  oci_sys.type_method_drop(text, text, text),
  oci_sys.type_methods_forget(text, text),
  oci_sys.type_text_append(text, text, text) TO PUBLIC;

-- After ALTER TYPE ... ADD | DROP ATTRIBUTE: the attribute constructor of
-- the type (the function named as the type that returns it) takes the
-- attributes the type has now.
CREATE FUNCTION oci_sys.type_constructor_rebuild(type_sql text) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  ty regtype := type_sql::regtype;  -- as the statement named it, in the caller's path
  saved text := current_setting('search_path');
  r record;
  params text;
  args text;
BEGIN
  -- Every name below written with its schema.
  PERFORM pg_catalog.set_config('search_path', 'pg_catalog, pg_temp', true);
  SELECT n.nspname, t.typname, t.typrelid INTO r FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace
   WHERE t.oid = ty;
  FOR params IN SELECT p.oid::regprocedure::text FROM pg_proc p
                 WHERE p.pronamespace = (SELECT typnamespace FROM pg_type WHERE oid = ty)
                   AND p.proname = r.typname AND p.prorettype = ty AND p.pronargs > 0 LOOP
    EXECUTE 'DROP FUNCTION ' || params;
  END LOOP;
  SELECT string_agg(format('%I %s', a.attname, format_type(a.atttypid, a.atttypmod)), ', ' ORDER BY a.attnum),
         string_agg('$' || row_number, ', ' ORDER BY a.attnum)
    INTO params, args
    FROM (SELECT a.*, row_number() OVER (ORDER BY a.attnum) FROM pg_attribute a
           WHERE a.attrelid = r.typrelid AND a.attnum > 0 AND NOT a.attisdropped) a;
  EXECUTE format('CREATE FUNCTION %I.%I(%s) RETURNS %s LANGUAGE sql IMMUTABLE AS %L',
                 r.nspname, r.typname, params, ty, format('SELECT ROW(%s)::%s', args, ty));
  EXECUTE format('GRANT EXECUTE ON FUNCTION %I.%I(%s) TO PUBLIC', r.nspname, r.typname, params);
  PERFORM pg_catalog.set_config('search_path', saved, true);
END $$;
GRANT EXECUTE ON FUNCTION oci_sys.type_constructor_rebuild(text) TO PUBLIC;
