-- Data dictionary: SEQUENCES, VIEWS, TRIGGERS, TRIGGER_COLS, DEPENDENCIES.
-- A view's TEXT is the Oracle text it was created from when the creator
-- recorded it with oci_sys.set_view_text, else the server's own definition.
-- A trigger's TRIGGER_BODY is its PL/SQL block as written (kept in its server
-- function's comment), else the source of that function.
-- Not here: OBJECTS (62_..).

CREATE VIEW oci_sys.dict_sequences AS
  SELECT r.owner, r.name, s.seqmin::numeric AS min_value, s.seqmax::numeric AS max_value,
         s.seqincrement::numeric AS increment_by,
         CASE WHEN s.seqcycle THEN 'Y' ELSE 'N' END AS cycle_flag,
         CASE WHEN s.seqcache > 1 THEN s.seqcache ELSE 0 END::numeric AS cache_size,
         -- The next number to hand out, as Oracle shows it for NOCACHE.
         coalesce(CASE WHEN pg_catalog.has_sequence_privilege(r.oid, 'SELECT, USAGE')
                       THEN pg_catalog.pg_sequence_last_value(r.oid) + s.seqincrement END,
                  s.seqstart)::numeric AS last_number,
         r.own, r.visible
    FROM oci_sys.relations r JOIN pg_catalog.pg_sequence s ON s.seqrelid = r.oid
   WHERE r.relkind = 'S';

CREATE VIEW "SYS"."ALL_SEQUENCES" AS
  SELECT owner AS "SEQUENCE_OWNER", name AS "SEQUENCE_NAME", min_value AS "MIN_VALUE",
         max_value AS "MAX_VALUE", increment_by AS "INCREMENT_BY", cycle_flag AS "CYCLE_FLAG",
         'N'::text AS "ORDER_FLAG", cache_size AS "CACHE_SIZE", last_number AS "LAST_NUMBER"
    FROM oci_sys.dict_sequences WHERE visible;
CREATE VIEW "SYS"."DBA_SEQUENCES" AS
  SELECT owner AS "SEQUENCE_OWNER", name AS "SEQUENCE_NAME", min_value AS "MIN_VALUE",
         max_value AS "MAX_VALUE", increment_by AS "INCREMENT_BY", cycle_flag AS "CYCLE_FLAG",
         'N'::text AS "ORDER_FLAG", cache_size AS "CACHE_SIZE", last_number AS "LAST_NUMBER"
    FROM oci_sys.dict_sequences;
CREATE VIEW "SYS"."USER_SEQUENCES" AS
  SELECT name AS "SEQUENCE_NAME", min_value AS "MIN_VALUE",
         max_value AS "MAX_VALUE", increment_by AS "INCREMENT_BY", cycle_flag AS "CYCLE_FLAG",
         'N'::text AS "ORDER_FLAG", cache_size AS "CACHE_SIZE", last_number AS "LAST_NUMBER"
    FROM oci_sys.dict_sequences WHERE own;

-- Oracle texts of views, recorded by their creators.
CREATE TABLE oci_sys.view_texts (
  relid oid PRIMARY KEY,
  text  text NOT NULL
);

-- Records the Oracle text of owner.view for *_VIEWS.TEXT. Only the view's
-- owner (or SYS) may; a later CREATE OR REPLACE of the view clears it.
CREATE FUNCTION oci_sys.set_view_text(owner text, view_name text, oracle_text text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.caller();
  rel oid;
BEGIN
  SELECT c.oid INTO rel FROM pg_catalog.pg_class c JOIN oci_sys.user_schemas s ON s.nspoid = c.relnamespace
   WHERE s.owner = set_view_text.owner AND c.relname = view_name AND c.relkind IN ('v', 'm');
  IF rel IS NULL THEN PERFORM oci_sys.raise_ora(942, 'table or view does not exist'); END IF;
  IF who IS NULL OR (who <> owner AND who <> 'SYS') THEN PERFORM oci_sys.deny(); END IF;
  INSERT INTO oci_sys.view_texts VALUES (rel, oracle_text)
    ON CONFLICT ON CONSTRAINT view_texts_pkey DO UPDATE SET text = excluded.text;
END $$;

-- The same for a view named as its creator's statement names it (resolved
-- on the caller's path): CREATE VIEW keeps its query as written.
CREATE FUNCTION oci_sys.keep_view_text(rel regclass, oracle_text text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  owner text;
  name  text;
BEGIN
  SELECT s.owner, c.relname INTO owner, name FROM pg_catalog.pg_class c
    JOIN oci_sys.user_schemas s ON s.nspoid = c.relnamespace WHERE c.oid = rel;
  IF owner IS NULL THEN RETURN; END IF;
  PERFORM oci_sys.set_view_text(owner, name, oracle_text);
END $$;

-- The same for a query whose select list has one "*" or "t.*": its text
-- is head, the star and tail; Oracle writes the star out as the columns it
-- stands for when the view is made ("A","B" or t."A",t."B"), the view's
-- columns after the `before` list items before it and before the `after`
-- ones after it.
CREATE FUNCTION oci_sys.keep_view_text(rel regclass, head text, prefix text, before integer,
                                       after integer, tail text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  columns text;
BEGIN
  SELECT string_agg(CASE WHEN n > 1 THEN prefix ELSE '' END ||
                    '"' || pg_catalog.replace(c.attname, '"', '""') || '"', ',' ORDER BY n)
    INTO columns
    FROM (SELECT a.attname::text, row_number() OVER (ORDER BY a.attnum) AS n, count(*) OVER () AS total
            FROM (SELECT a.attname, a.attnum FROM pg_catalog.pg_attribute a
                   WHERE a.attrelid = rel AND a.attnum > 0 AND NOT a.attisdropped
                   ORDER BY a.attnum OFFSET before) a) c
   WHERE c.n <= c.total - after;
  PERFORM oci_sys.keep_view_text(rel, head || coalesce(columns, '*') || tail);
END $$;

-- ALTER TABLE ... MODIFY of a column's type, and ALTER TABLE ... DROP
-- COLUMN, under views. The server refuses to change a column a view uses,
-- and drops the views with a column it drops (CASCADE); Oracle changes or
-- drops the column, and the view compiles again on its next use or stays
-- INVALID when it no longer compiles. So the views that use the columns
-- (and the views over those) are set aside in oci_sys.invalid_views and
-- dropped, the table is altered, and each view set aside is made again
-- from its kept query: one that does not compile (its column is gone)
-- stays set aside until a use (the client asks oci_sys.compile_missing_view
-- when a statement misses a relation) or ALTER VIEW ... COMPILE makes it,
-- so a view whose column comes back is there again. Runs with the caller's
-- rights: the ALTER is the caller's statement.
CREATE FUNCTION oci_sys.retype_under_views(tbl text, columns text[], alter_sql text) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  aside text[] := oci_sys.set_views_aside(tbl::regclass, columns);
BEGIN
  EXECUTE alter_sql;
  PERFORM oci_sys.compile_set_aside_views(aside);
END $$;

-- Makes each of the set-aside views ("owner.name") again where it compiles.
CREATE FUNCTION oci_sys.compile_set_aside_views(names text[]) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  v text;
BEGIN
  FOREACH v IN ARRAY names LOOP
    PERFORM oci_sys.compile_set_aside_view(pg_catalog.split_part(v, '.', 1),
                                           pg_catalog.substr(v, pg_catalog.strpos(v, '.') + 1));
  END LOOP;
END $$;

-- DROP TABLE (stmt) of table tbl: Oracle keeps the views over the table,
-- INVALID until a table of that name is there again; the server would
-- refuse the drop, or with CASCADE drop the views. So the views of users'
-- schemas over the table are set aside first (for a caller who may alter
-- it; any other gets the statement's own refusal); other views (a
-- session's own) go with the drop as the server drops them.
CREATE FUNCTION oci_sys.drop_under_views(tbl text, stmt text) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  rel regclass := pg_catalog.to_regclass(tbl);
BEGIN
  IF rel IS NOT NULL AND oci_sys.invoker_may_alter(rel)
     AND EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
                   JOIN pg_catalog.pg_rewrite w ON w.oid = d.objid
                   JOIN pg_catalog.pg_class v ON v.oid = w.ev_class AND v.relkind = 'v'
                  WHERE d.classid = 'pg_catalog.pg_rewrite'::regclass
                    AND d.refclassid = 'pg_catalog.pg_class'::regclass
                    AND d.refobjid = rel AND w.ev_class <> rel) THEN
    PERFORM oci_sys.set_views_aside(rel, NULL);
  END IF;
  EXECUTE stmt;
END $$;

-- DDL the views' rebuild runs itself: the DDL guard and the database event
-- triggers pass over it (oci_sys.in_guard, oci_sys.view_rebuild).
-- Its notices (a drop's cascade) are not the caller's either.
CREATE FUNCTION oci_sys.view_rebuild_ddl(sql text) RETURNS void
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp SET client_min_messages = warning AS $$
BEGIN
  PERFORM pg_catalog.set_config('oci_sys.in_guard', 'on', true);
  PERFORM pg_catalog.set_config('oci_sys.view_rebuild', 'on', true);
  EXECUTE sql;
  PERFORM pg_catalog.set_config('oci_sys.in_guard', 'off', true);
  PERFORM pg_catalog.set_config('oci_sys.view_rebuild', 'off', true);
END $$;

-- Sets aside and drops the views that use the columns of rel (NULL: any
-- view over rel) and the views over them; their "owner.name"s, each after
-- the views it selects from. Only a user who may alter rel may.
CREATE FUNCTION oci_sys.set_views_aside(rel regclass, columns text[]) RETURNS text[]
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  v record;
  names text[] := '{}';
BEGIN
  IF NOT oci_sys.invoker_may_alter(rel) THEN PERFORM oci_sys.deny(); END IF;
  FOR v IN
    WITH RECURSIVE users(oid, depth) AS (
      SELECT w.ev_class, 1
        FROM pg_catalog.pg_depend d
        JOIN pg_catalog.pg_rewrite w ON w.oid = d.objid
        LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid
       WHERE d.classid = 'pg_catalog.pg_rewrite'::regclass AND d.refclassid = 'pg_catalog.pg_class'::regclass
         AND d.refobjid = rel AND (columns IS NULL OR a.attname = ANY (columns)) AND w.ev_class <> rel
      UNION
      SELECT w.ev_class, u.depth + 1
        FROM users u
        JOIN pg_catalog.pg_depend d ON d.refobjid = u.oid AND d.refclassid = 'pg_catalog.pg_class'::regclass
                                   AND d.classid = 'pg_catalog.pg_rewrite'::regclass
        JOIN pg_catalog.pg_rewrite w ON w.oid = d.objid
       WHERE w.ev_class <> u.oid AND u.depth < 50)
    SELECT c.oid, c.relname::text AS name, c.relkind, c.relnamespace, c.relowner, c.relacl, s.owner,
           max(u.depth) AS depth
      FROM users u JOIN pg_catalog.pg_class c ON c.oid = u.oid
      LEFT JOIN oci_sys.user_schemas s ON s.nspoid = c.relnamespace
     GROUP BY c.oid, c.relname, c.relkind, c.relnamespace, c.relowner, c.relacl, s.owner
     ORDER BY max(u.depth), c.oid
  LOOP
    -- Only plain views of users' schemas are made again; around a drop of
    -- the whole relation (columns NULL) any other goes with it as before.
    IF v.relkind <> 'v' OR v.owner IS NULL THEN
      CONTINUE WHEN columns IS NULL;
      PERFORM oci_sys.raise_ora(3001, 'unimplemented feature');
    END IF;
    DELETE FROM oci_sys.invalid_views i WHERE i.owner = v.owner AND i.name = v.name;
    INSERT INTO oci_sys.invalid_views (owner, name, nspoid, owner_role, server_text, oracle_text, acl,
                                       restore, uses, created, depth)
    SELECT v.owner, v.name, v.relnamespace, v.relowner, pg_catalog.pg_get_viewdef(v.oid),
           (SELECT t.text FROM oci_sys.view_texts t WHERE t.relid = v.oid), v.relacl,
           -- grants, comments and triggers, as statements
           ARRAY(SELECT pg_catalog.format('GRANT %s ON %I.%I TO %s%s', a.privilege_type, v.owner, v.name,
                                          CASE WHEN a.grantee = 0 THEN 'PUBLIC'
                                               ELSE a.grantee::regrole::text END,
                                          CASE WHEN a.is_grantable THEN ' WITH GRANT OPTION' ELSE '' END)
                   FROM pg_catalog.aclexplode(v.relacl) a WHERE a.grantee <> v.relowner
                 UNION ALL
                 SELECT CASE WHEN d.objsubid = 0
                             THEN pg_catalog.format('COMMENT ON VIEW %I.%I IS %L', v.owner, v.name, d.description)
                             ELSE pg_catalog.format('COMMENT ON COLUMN %I.%I.%I IS %L', v.owner, v.name, a.attname,
                                                    d.description) END
                   FROM pg_catalog.pg_description d
                   LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = v.oid AND a.attnum = d.objsubid
                  WHERE d.objoid = v.oid AND d.classoid = 'pg_catalog.pg_class'::regclass
                 UNION ALL
                 SELECT pg_catalog.pg_get_triggerdef(t.oid) FROM pg_catalog.pg_trigger t
                  WHERE t.tgrelid = v.oid AND NOT t.tgisinternal),
           ARRAY(SELECT DISTINCT s.owner || '.' || c.relname
                   FROM pg_catalog.pg_rewrite w
                   JOIN pg_catalog.pg_depend d ON d.objid = w.oid AND d.classid = 'pg_catalog.pg_rewrite'::regclass
                                              AND d.refclassid = 'pg_catalog.pg_class'::regclass
                   JOIN pg_catalog.pg_class c ON c.oid = d.refobjid AND c.oid <> v.oid
                   JOIN oci_sys.user_schemas s ON s.nspoid = c.relnamespace
                  WHERE w.ev_class = v.oid AND (s.owner || '.' || c.relname) = ANY (names)),
           (SELECT o.created FROM oci_sys.object_times o
             WHERE o.classid = 'pg_catalog.pg_class'::regclass AND o.objid = v.oid),
           v.depth;
    names := names || (v.owner || '.' || v.name);
  END LOOP;
  FOR v IN SELECT i.owner, i.name FROM oci_sys.invalid_views i
            WHERE (i.owner || '.' || i.name) = ANY (names) ORDER BY i.depth LOOP
    PERFORM oci_sys.view_rebuild_ddl(pg_catalog.format('DROP VIEW IF EXISTS %I.%I CASCADE', v.owner, v.name));
  END LOOP;
  RETURN names;
END $$;

-- Makes the set-aside view owner.name again, the set-aside views it
-- selects from first, with its owner, grants, comments, triggers, Oracle
-- text and creation time. True when it compiled, false when it stays set
-- aside, NULL when no view of that name is set aside.
CREATE FUNCTION oci_sys.compile_set_aside_view(view_owner text, view_name text) RETURNS boolean
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  v oci_sys.invalid_views%ROWTYPE;
  u text;
  st text;
  rel oid;
BEGIN
  SELECT * INTO v FROM oci_sys.invalid_views i WHERE i.owner = view_owner AND i.name = view_name;
  IF NOT FOUND THEN RETURN NULL; END IF;
  FOREACH u IN ARRAY v.uses LOOP
    PERFORM oci_sys.compile_set_aside_view(pg_catalog.split_part(u, '.', 1),
                                           pg_catalog.substr(u, pg_catalog.strpos(u, '.') + 1));
  END LOOP;
  BEGIN
    PERFORM oci_sys.view_rebuild_ddl(pg_catalog.format('CREATE VIEW %I.%I AS %s', v.owner, v.name, v.server_text));
    rel := pg_catalog.format('%I.%I', v.owner, v.name)::regclass;
    PERFORM oci_sys.view_rebuild_ddl(pg_catalog.format('ALTER VIEW %I.%I OWNER TO %s', v.owner, v.name,
                                                       v.owner_role::regrole));
    PERFORM oci_sys.grant_to_any_roles('view', rel);
    FOREACH st IN ARRAY v.restore LOOP
      PERFORM oci_sys.view_rebuild_ddl(st);
    END LOOP;
  EXCEPTION WHEN OTHERS THEN
    RETURN false;
  END;
  IF v.oracle_text IS NOT NULL THEN
    INSERT INTO oci_sys.view_texts VALUES (rel, v.oracle_text)
      ON CONFLICT ON CONSTRAINT view_texts_pkey DO UPDATE SET text = excluded.text;
  END IF;
  INSERT INTO oci_sys.object_times AS t (classid, objid, created, last_ddl)
  VALUES ('pg_catalog.pg_class'::regclass, rel, coalesce(v.created, localtimestamp(0)), localtimestamp(0))
  ON CONFLICT ON CONSTRAINT object_times_pkey DO UPDATE
    SET created = excluded.created, last_ddl = excluded.last_ddl;
  DELETE FROM oci_sys.invalid_views i WHERE i.owner = v.owner AND i.name = v.name;
  RETURN true;
END $$;

-- A statement missed relation name (schema NULL: looked up along path,
-- the session's schemas): when a set-aside view of that name is there, it
-- is made again; true when it was (the statement then runs again).
CREATE FUNCTION oci_sys.compile_missing_view(schema text, name text, path name[]) RETURNS boolean
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  o text;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM oci_sys.invalid_views) THEN RETURN false; END IF;
  SELECT i.owner INTO o FROM oci_sys.invalid_views i
   WHERE i.name = compile_missing_view.name
     AND coalesce(i.owner = compile_missing_view.schema, i.owner::name = ANY (path))
   ORDER BY pg_catalog.array_position(path, i.owner::name)
   LIMIT 1;
  RETURN o IS NOT NULL AND coalesce(oci_sys.compile_set_aside_view(o, name), false);
END $$;

-- ALTER VIEW ... COMPILE: a set-aside view is made again when it compiles
-- (else it stays INVALID, as Oracle leaves a view with compilation errors);
-- a missing view is ORA-04043.
CREATE FUNCTION oci_sys.compile_view(owner text, name text) RETURNS void
  LANGUAGE plpgsql AS $$
BEGIN
  IF oci_sys.compile_set_aside_view(coalesce(nullif(owner, ''), current_schema()), name) IS NULL THEN
    PERFORM oci_sys.require_object(owner, name, 'VIEW');
  END IF;
END $$;

-- DROP VIEW of a view that is set aside (DROP VIEW met no server view):
-- true when there was one to drop. Its owner, or a holder of DROP ANY
-- VIEW, may.
CREATE FUNCTION oci_sys.drop_set_aside_view(view_owner text, view_name text) RETURNS boolean
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := oci_sys.caller();
BEGIN
  IF NOT EXISTS (SELECT 1 FROM oci_sys.invalid_views i WHERE i.owner = view_owner AND i.name = view_name) THEN
    RETURN false;
  END IF;
  IF who IS NULL OR (who <> view_owner AND NOT oci_sys.has_sys_priv(who, 'DROP ANY VIEW')) THEN
    PERFORM oci_sys.deny();
  END IF;
  DELETE FROM oci_sys.invalid_views i WHERE i.owner = view_owner AND i.name = view_name;
  RETURN true;
END $$;

CREATE VIEW oci_sys.dict_views AS
  SELECT r.owner, r.name, coalesce(vt.text, pg_catalog.pg_get_viewdef(r.oid)) AS text, r.own, r.visible
    FROM oci_sys.relations r LEFT JOIN oci_sys.view_texts vt ON vt.relid = r.oid
   WHERE r.relkind IN ('v', 'm')
  UNION ALL
  SELECT o.owner, o.name, coalesce(i.oracle_text, i.server_text), o.own, o.visible
    FROM oci_sys.invalid_views i
    JOIN oci_sys.object_list o ON o.owner = i.owner AND o.name = i.name AND o.type = 'VIEW' AND NOT o.valid;

CREATE VIEW "SYS"."ALL_VIEWS" AS
  SELECT owner AS "OWNER", name AS "VIEW_NAME", length(text)::numeric AS "TEXT_LENGTH", text AS "TEXT",
         NULL::numeric AS "TYPE_TEXT_LENGTH", NULL::text AS "TYPE_TEXT", NULL::numeric AS "OID_TEXT_LENGTH",
         NULL::text AS "OID_TEXT", NULL::text AS "VIEW_TYPE_OWNER", NULL::text AS "VIEW_TYPE",
         NULL::text AS "SUPERVIEW_NAME", 'N'::text AS "EDITIONING_VIEW", 'N'::text AS "READ_ONLY"
    FROM oci_sys.dict_views WHERE visible;
CREATE VIEW "SYS"."DBA_VIEWS" AS
  SELECT owner AS "OWNER", name AS "VIEW_NAME", length(text)::numeric AS "TEXT_LENGTH", text AS "TEXT",
         NULL::numeric AS "TYPE_TEXT_LENGTH", NULL::text AS "TYPE_TEXT", NULL::numeric AS "OID_TEXT_LENGTH",
         NULL::text AS "OID_TEXT", NULL::text AS "VIEW_TYPE_OWNER", NULL::text AS "VIEW_TYPE",
         NULL::text AS "SUPERVIEW_NAME", 'N'::text AS "EDITIONING_VIEW", 'N'::text AS "READ_ONLY"
    FROM oci_sys.dict_views;
CREATE VIEW "SYS"."USER_VIEWS" AS
  SELECT name AS "VIEW_NAME", length(text)::numeric AS "TEXT_LENGTH", text AS "TEXT",
         NULL::numeric AS "TYPE_TEXT_LENGTH", NULL::text AS "TYPE_TEXT", NULL::numeric AS "OID_TEXT_LENGTH",
         NULL::text AS "OID_TEXT", NULL::text AS "VIEW_TYPE_OWNER", NULL::text AS "VIEW_TYPE",
         NULL::text AS "SUPERVIEW_NAME", 'N'::text AS "EDITIONING_VIEW", 'N'::text AS "READ_ONLY"
    FROM oci_sys.dict_views WHERE own;

-- Triggers. tgtype bits: 1 row, 2 before, 4 insert, 8 delete, 16 update,
-- 64 instead of.
CREATE VIEW oci_sys.dict_triggers AS
  SELECT r.owner, tg.tgname::text AS name,
         CASE WHEN tg.tgtype & 64 <> 0 THEN 'INSTEAD OF'
              ELSE CASE WHEN tg.tgtype & 2 <> 0 THEN 'BEFORE' ELSE 'AFTER' END
                   || CASE WHEN tg.tgtype & 1 <> 0 THEN ' EACH ROW' ELSE ' STATEMENT' END END AS trigger_type,
         array_to_string(ARRAY[CASE WHEN tg.tgtype & 4 <> 0 THEN 'INSERT' END,
                               CASE WHEN tg.tgtype & 16 <> 0 THEN 'UPDATE' END,
                               CASE WHEN tg.tgtype & 8 <> 0 THEN 'DELETE' END], ' OR ') AS triggering_event,
         r.name AS table_name,
         CASE WHEN r.relkind IN ('v', 'm') THEN 'VIEW' ELSE 'TABLE' END AS base_object_type,
         CASE WHEN tg.tgenabled = 'D' THEN 'DISABLED' ELSE 'ENABLED' END AS status,
         CASE WHEN d.description LIKE E'oci trigger source\n%' THEN substr(d.description, 20)
              ELSE p.prosrc END AS body, p.prosrc AS server_body, tg.oid AS tgoid, tg.tgrelid,
         tg.tgattr, r.own, r.visible
    FROM pg_catalog.pg_trigger tg
    JOIN oci_sys.relations r ON r.oid = tg.tgrelid
    JOIN pg_catalog.pg_proc p ON p.oid = tg.tgfoid
    LEFT JOIN pg_catalog.pg_description d
      ON d.objoid = p.oid AND d.classoid = 'pg_catalog.pg_proc'::regclass AND d.objsubid = 0
   WHERE NOT tg.tgisinternal
  UNION ALL
  -- Database event triggers (47_event_triggers.sql): on the schema or the database.
  SELECT e.owner, e.name, e.timing || ' EVENT', array_to_string(e.events, ' OR '), NULL,
         CASE WHEN e.on_database THEN 'DATABASE' ELSE 'SCHEMA' END, 'ENABLED',
         CASE WHEN d.description LIKE E'oci trigger source\n%' THEN substr(d.description, 20)
              ELSE p.prosrc END, p.prosrc, NULL::oid, NULL::oid, NULL::int2vector,
         e.owner = oci_sys.ora_user(), e.owner = oci_sys.ora_user()
    FROM oci_sys.event_triggers e
    JOIN pg_catalog.pg_namespace s ON s.nspname = e.owner
    JOIN pg_catalog.pg_proc p ON p.pronamespace = s.oid AND p.proname = 'TRG$' || e.name AND p.pronargs = 0
    LEFT JOIN pg_catalog.pg_description d
      ON d.objoid = p.oid AND d.classoid = 'pg_catalog.pg_proc'::regclass AND d.objsubid = 0;

CREATE VIEW "SYS"."ALL_TRIGGERS" AS
  SELECT owner AS "OWNER", name AS "TRIGGER_NAME", trigger_type AS "TRIGGER_TYPE",
         triggering_event AS "TRIGGERING_EVENT", owner AS "TABLE_OWNER", base_object_type AS "BASE_OBJECT_TYPE",
         table_name AS "TABLE_NAME", NULL::text AS "COLUMN_NAME",
         'REFERENCING NEW AS NEW OLD AS OLD'::text AS "REFERENCING_NAMES", NULL::text AS "WHEN_CLAUSE",
         status AS "STATUS", name || ' ' || trigger_type || ' ' || triggering_event || ' ON ' || table_name AS "DESCRIPTION",
         'PL/SQL'::text AS "ACTION_TYPE", body AS "TRIGGER_BODY"
    FROM oci_sys.dict_triggers WHERE visible;
CREATE VIEW "SYS"."USER_TRIGGERS" AS
  SELECT name AS "TRIGGER_NAME", trigger_type AS "TRIGGER_TYPE",
         triggering_event AS "TRIGGERING_EVENT", owner AS "TABLE_OWNER", base_object_type AS "BASE_OBJECT_TYPE",
         table_name AS "TABLE_NAME", NULL::text AS "COLUMN_NAME",
         'REFERENCING NEW AS NEW OLD AS OLD'::text AS "REFERENCING_NAMES", NULL::text AS "WHEN_CLAUSE",
         status AS "STATUS", name || ' ' || trigger_type || ' ' || triggering_event || ' ON ' || table_name AS "DESCRIPTION",
         'PL/SQL'::text AS "ACTION_TYPE", body AS "TRIGGER_BODY"
    FROM oci_sys.dict_triggers WHERE own;

-- Columns named in UPDATE OF lists.
-- The columns of a trigger's UPDATE OF list, and the columns its body
-- reads or sets as :NEW.c / :OLD.c (NEW."C" / OLD."C" in the translated
-- body the server runs, which is what is searched here and below).
CREATE VIEW "SYS"."ALL_TRIGGER_COLS" AS
  SELECT t.owner AS "TRIGGER_OWNER", t.name AS "TRIGGER_NAME", t.owner AS "TABLE_OWNER",
         t.table_name AS "TABLE_NAME", a.attname::text AS "COLUMN_NAME", 'YES'::text AS "COLUMN_LIST",
         'NEW IN OUT'::text AS "COLUMN_USAGE"
    FROM oci_sys.dict_triggers t
    CROSS JOIN LATERAL unnest(t.tgattr::int2[]) AS k(attnum)
    JOIN pg_catalog.pg_attribute a ON a.attrelid = t.tgrelid AND a.attnum = k.attnum
   WHERE t.visible
  UNION
  SELECT t.owner, t.name, t.owner, t.table_name, a.attname::text, 'NO'::text, 'NEW IN OUT'::text
    FROM oci_sys.dict_triggers t
    JOIN pg_catalog.pg_attribute a ON a.attrelid = t.tgrelid AND a.attnum > 0 AND NOT a.attisdropped
   WHERE t.visible AND NOT (a.attnum = ANY (t.tgattr::int2[]))
     AND (strpos(t.server_body, 'NEW.' || quote_ident(a.attname)) > 0
          OR strpos(t.server_body, 'OLD.' || quote_ident(a.attname)) > 0
          OR strpos(t.server_body, 'NEW."' || a.attname || '"') > 0
          OR strpos(t.server_body, 'OLD."' || a.attname || '"') > 0);
CREATE VIEW "SYS"."USER_TRIGGER_COLS" AS
  SELECT "TRIGGER_OWNER", "TRIGGER_NAME", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "COLUMN_LIST",
         "COLUMN_USAGE"
    FROM "SYS"."ALL_TRIGGER_COLS" WHERE "TRIGGER_OWNER" = oci_sys.ora_user();

-- Users' object types (a composite type of its own, or a subtype: a domain
-- over one) and collections (domains over arrays).
CREATE VIEW oci_sys.object_types AS
  SELECT ty.oid, ty.typname::text AS name, s.owner, ty.typtype, ty.typbasetype, ty.typrelid,
         s.owner = oci_sys.ora_user() AS own,
         s.owner = oci_sys.ora_user() OR pg_catalog.has_type_privilege(ty.oid, 'USAGE') AS visible
    FROM pg_catalog.pg_type ty JOIN oci_sys.user_schemas s ON s.nspoid = ty.typnamespace
   WHERE (ty.typtype = 'c' AND (SELECT c.relkind FROM pg_catalog.pg_class c WHERE c.oid = ty.typrelid) = 'c')
      OR (ty.typtype = 'd' AND (SELECT b.typcategory FROM pg_catalog.pg_type b WHERE b.oid = ty.typbasetype)
                               IN ('A', 'C'));

-- What depends on an object type, as Oracle lists it: a table with a column
-- of the type; a type built on it (a subtype over its supertype, a type
-- with an attribute of it, a collection of it).
CREATE VIEW oci_sys.type_dependents AS
  SELECT r.owner, r.name, 'TABLE'::text AS type, o.owner AS referenced_owner,
         o.name AS referenced_name, r.own, r.visible
    FROM oci_sys.relations r
    JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid AND a.attnum > 0 AND NOT a.attisdropped
    JOIN oci_sys.object_types o ON o.oid = a.atttypid
   WHERE r.relkind IN ('r', 'p')
  UNION
  SELECT d.owner, d.name, 'TYPE'::text, b.owner, b.name, d.own, d.visible
    FROM oci_sys.object_types d
    JOIN pg_catalog.pg_type base ON base.oid = d.typbasetype
    JOIN oci_sys.object_types b
      ON b.oid = CASE WHEN base.typcategory = 'A' THEN base.typelem ELSE base.oid END
   WHERE d.typtype = 'd'
  UNION
  SELECT c.owner, c.name, 'TYPE'::text, b.owner, b.name, c.own, c.visible
    FROM oci_sys.object_types c
    JOIN pg_catalog.pg_attribute a ON a.attrelid = c.typrelid AND a.attnum > 0 AND NOT a.attisdropped
    JOIN oci_sys.object_types b ON b.oid = a.atttypid
   WHERE c.typtype = 'c';

-- Dependencies the server records: triggers on their tables and on the
-- sequences their bodies draw from, views on the relations they read,
-- tables and types on the object types they are built on.
CREATE VIEW oci_sys.dict_dependencies AS
  SELECT t.owner, t.name, 'TRIGGER'::text AS type, r.owner AS referenced_owner, r.name AS referenced_name,
         CASE WHEN r.relkind IN ('v', 'm') THEN 'VIEW' ELSE 'TABLE' END AS referenced_type, t.own, t.visible
    FROM oci_sys.dict_triggers t JOIN oci_sys.relations r ON r.oid = t.tgrelid
  UNION
  SELECT t.owner, t.name, 'TRIGGER'::text, s.owner, s.name, 'SEQUENCE'::text, t.own, t.visible
    FROM oci_sys.dict_triggers t JOIN oci_sys.relations s ON s.relkind = 'S'
   WHERE strpos(t.server_body, 'oci_sys.') > 0
     AND (strpos(t.server_body, quote_ident(s.owner) || '.' || quote_ident(s.name) || '''') > 0
          OR strpos(t.server_body, '"' || s.owner || '"."' || s.name || '"''') > 0
          OR (s.owner = t.owner AND (strpos(t.server_body, '''' || quote_ident(s.name) || '''') > 0
                                     OR strpos(t.server_body, '''"' || s.name || '"''') > 0)))
  UNION
  SELECT v.owner, v.name, 'VIEW', r.owner, r.name,
         CASE r.relkind WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'VIEW' WHEN 'S' THEN 'SEQUENCE' ELSE 'TABLE' END,
         v.own, v.visible
    FROM oci_sys.relations v
    JOIN pg_catalog.pg_rewrite rw ON rw.ev_class = v.oid
    JOIN pg_catalog.pg_depend d ON d.classid = 'pg_rewrite'::regclass AND d.objid = rw.oid
                               AND d.refclassid = 'pg_class'::regclass AND d.refobjid <> v.oid
    JOIN oci_sys.relations r ON r.oid = d.refobjid
   WHERE v.relkind IN ('v', 'm')
  UNION
  SELECT owner, name, type, referenced_owner, referenced_name, 'TYPE'::text, own, visible
    FROM oci_sys.type_dependents;

CREATE VIEW "SYS"."ALL_DEPENDENCIES" AS
  SELECT owner AS "OWNER", name AS "NAME", type AS "TYPE", referenced_owner AS "REFERENCED_OWNER",
         referenced_name AS "REFERENCED_NAME", referenced_type AS "REFERENCED_TYPE",
         NULL::text AS "REFERENCED_LINK_NAME", 'HARD'::text AS "DEPENDENCY_TYPE"
    FROM oci_sys.dict_dependencies WHERE visible;
CREATE VIEW "SYS"."USER_DEPENDENCIES" AS
  SELECT name AS "NAME", type AS "TYPE", referenced_owner AS "REFERENCED_OWNER",
         referenced_name AS "REFERENCED_NAME", referenced_type AS "REFERENCED_TYPE",
         NULL::text AS "REFERENCED_LINK_NAME", 'HARD'::text AS "DEPENDENCY_TYPE"
    FROM oci_sys.dict_dependencies WHERE own;

-- Compilation errors of stored units (kept by 62_dict_objects.sql).
CREATE VIEW oci_sys.dict_errors AS
  SELECT e.owner AS "OWNER", e.name AS "NAME", e.type AS "TYPE", 1::numeric AS "SEQUENCE",
         e.line::numeric AS "LINE", e.position::numeric AS "POSITION", e.text AS "TEXT",
         'ERROR'::text AS "ATTRIBUTE",
         coalesce(substring(e.text FROM '[A-Z]{3}-0*([0-9]+):'), '0')::numeric AS "MESSAGE_NUMBER",
         e.owner = oci_sys.ora_user() AS own
    FROM oci_sys.compile_errors e;
CREATE VIEW "SYS"."DBA_ERRORS" AS
  SELECT "OWNER", "NAME", "TYPE", "SEQUENCE", "LINE", "POSITION", "TEXT", "ATTRIBUTE", "MESSAGE_NUMBER"
    FROM oci_sys.dict_errors;
CREATE VIEW "SYS"."ALL_ERRORS" AS
  SELECT "OWNER", "NAME", "TYPE", "SEQUENCE", "LINE", "POSITION", "TEXT", "ATTRIBUTE", "MESSAGE_NUMBER"
    FROM oci_sys.dict_errors WHERE own;
CREATE VIEW "SYS"."USER_ERRORS" AS
  SELECT "NAME", "TYPE", "SEQUENCE", "LINE", "POSITION", "TEXT", "ATTRIBUTE", "MESSAGE_NUMBER"
    FROM oci_sys.dict_errors WHERE own;
