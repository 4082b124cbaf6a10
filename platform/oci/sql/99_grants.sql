-- Who may use what of the Oracle emulation, set once all of it exists.
-- oci_sys's routines are closed to PUBLIC, then opened one by one: the
-- statements users may run (each checks the caller's Oracle privileges
-- itself) and the helpers the dictionary views call with the reader's
-- rights. The SYS views are open to PUBLIC except DBA_*, V$SESSION and
-- GV$SESSION, which setup_database grants to the dictionary role.
-- Not here: per-database grants (setup_database, 20_users.sql).

REVOKE ALL ON ALL ROUTINES IN SCHEMA oci_sys FROM PUBLIC;

GRANT EXECUTE ON FUNCTION
  oci_sys.session_init(), oci_sys.report_settings(), oci_sys.server_names(), oci_sys.change_password(text), oci_sys.logon_status(),
  oci_sys.expire_password(text), oci_sys.set_password_grace(text, integer),
  oci_sys.create_user(text, text), oci_sys.alter_user_password(text, text), oci_sys.drop_user(text, boolean),
  oci_sys.create_role(text), oci_sys.drop_role(text),
  oci_sys.grant_sys_priv(text, text, boolean), oci_sys.revoke_sys_priv(text, text),
  oci_sys.grant_obj_priv(text, text, text, text, boolean),
  oci_sys.grant_col_priv(text, text, text, text[], text, boolean), oci_sys.revoke_obj_priv(text, text, text, text),
  oci_sys.grant_role(text, text, boolean), oci_sys.revoke_role(text, text),
  oci_sys.kill_session(text), oci_sys.set_view_text(text, text, text),
  oci_sys.keep_view_text(regclass, text), oci_sys.keep_view_text(regclass, text, text, integer, integer, text),
  oci_sys.keep_texts(regclass, text[], text[], text[], text[], text[]),
  oci_sys.index_name(oid), oci_sys.keep_index_name(oid, text), oci_sys.rename_constraint(regclass, text, text),
  oci_sys.rename_index(text, text, text), oci_sys.alter_index_parameters(text, text, text),
  oci_sys.alter_index(text, text, boolean), oci_sys.drop_index(text, text),
  oci_sys.create_index(text, text, text, boolean, text[], boolean[]),
  oci_sys.refuse_indexed_columns(regclass, text[], boolean[]),
  oci_sys.create_index_any(text, regclass, boolean, text[], boolean[]),
  oci_sys.comment_on_table(text, text),
  oci_sys.index_named(text, text),
  oci_sys.find_index(oid, text), oci_sys.keep_temporary_table(regclass, text, text),
  oci_sys.temporary_definitions(text), oci_sys.attach_temporary_tables(text),
  oci_sys.temporary_definition(text, text, text, boolean), oci_sys.attach_temporary_table(text, text, boolean),
  oci_sys.datetime_varchar2(timestamp), oci_sys.datetime_nvarchar2(timestamp),
  oci_sys.server_expr(pg_node_tree, oid), oci_sys.server_check(oid),
  oci_sys.ora_user(), oci_sys.ora_uid(), oci_sys.sys_context(text, text), oci_sys.set_app_context(text, text, text), oci_sys.version(),
  oci_sys.datetime_model(text, boolean), oci_sys.datetime_text_micros(text),
  oci_sys.datetime_model_for(text, text), oci_sys.bind_to_timestamp(text),
  oci_sys.nextval(text), oci_sys.currval(text), oci_sys.insert_takes_numbers(text), oci_sys.sequence_of(text), oci_sys.raise_ora(integer, text),
  oci_sys.sessions(), oci_sys.name_of_role(text), oci_sys.enabled_roles(text), oci_sys.session_grantees(),
  oci_sys.ora_type(oid, integer), oci_sys.ora_default(text), oci_sys.ora_expression(text), oci_sys.ora_condition(text), oci_sys.last_analyzed(oid),
  oci_sys.tablespace_of(oid), oci_sys.parameter_value(text, text),
  oci_sys.type_text(oid), oci_sys.object_relid(oid), oci_sys.record_compile_error(text, text, text, integer, integer, text), oci_sys.set_nls(text, text), oci_sys.dynamic_sql(text), oci_sys.register_dynamic_sql(text, text),
  oci_sys.statement_tokens(text, boolean), oci_sys.dynamic_sql_vouched(text, text),
  oci_sys.call_arg_is_out(text, integer, text), oci_sys.plsql_type_ref(text), oci_sys.plsql_routine_ref(text), oci_sys.package_type_ref(text), oci_sys.ora_length(text),
  oci_sys.ora_length(bpchar), oci_sys.ora_length(anyelement),
  oci_sys.integer_arg_cast(text),
  oci_sys.settle_integer_marks(text, text),
  oci_sys.settle_temporary_names(text, text, boolean), oci_sys.attach_unit_temporary_table(text, text),
  oci_sys.quoted_pair(text, text),
  oci_sys.ora_event_attribute(text), oci_sys.event_trigger_register(text, text, text[], boolean, text),
  oci_sys.event_trigger_unregister(text, text), oci_sys.event_statement(text),
  oci_sys.event_statement_done(), oci_sys.event_sql_text(), oci_sys.ora_sql_txt(),
  oci_sys.event_token_name(text), oci_sys.event_statement_object(), oci_sys.event_alter_columns(text),
  oci_sys.event_triggers_truncate(text, regclass),
  oci_sys.call_arg_type(text, text[], integer, text, integer, text[]), oci_sys.bind_hex_to_raw(text),
  oci_sys.require_object(text, text, text),
  oci_sys.retype_under_views(text, text[], text), oci_sys.set_views_aside(regclass, text[]),
  oci_sys.compile_set_aside_views(text[]), oci_sys.drop_under_views(text, text),
  oci_sys.compile_set_aside_view(text, text), oci_sys.compile_missing_view(text, text, name[]),
  oci_sys.compile_view(text, text), oci_sys.drop_set_aside_view(text, text),
  oci_sys.pv_get(text), oci_sys.pv_set(text, anyelement),
  oci_sys.switch_constraint(text, boolean, boolean, text, text[], boolean, text),
  oci_sys.add_constraint(text, text, "char", text, text[], boolean, boolean, text),
  oci_sys.enable_constraint(oid, oci_sys.disabled_constraints, boolean, regclass),
  oci_sys.disable_constraint(oid, text, boolean), oci_sys.violation_filter(oid, "char", text[], oid),
  oci_sys.constraint_on(oid, text[]), oci_sys.constraint_label(oid, text), oci_sys.refuse_duplicate_keys(oid),
  oci_sys.drop_constraint(text, text, boolean), oci_sys.invoker_may_alter(oid),
  oci_sys.keep_disabled_constraint(oid, text), oci_sys.keep_disabled_key(oid, text, "char", text[]),
  oci_sys.forget_disabled(oid, text), oci_sys.user_lock_mode(bigint), oci_sys.user_lock_try(bigint, boolean, boolean), oci_sys.stats_name(text),
  oci_sys.st_envintersects(anyelement, float8, float8, float8, float8),
  oci_sys.st_window_key(float8, float8, float8, float8), oci_sys.topo_info(boolean)
TO PUBLIC;

GRANT SELECT ON oci_sys.principals, oci_sys.parameters, oci_sys.version_banner, oci_sys.nls_parameters TO PUBLIC;

GRANT SELECT ON ALL TABLES IN SCHEMA "SYS" TO PUBLIC;
DO $$
DECLARE rec record;
BEGIN
  FOR rec IN SELECT c.relname FROM pg_catalog.pg_class c
              WHERE c.relnamespace = '"SYS"'::regnamespace AND c.relkind = 'v'
                AND (c.relname LIKE 'DBA\_%' OR c.relname IN ('V$SESSION', 'GV$SESSION')) LOOP
    EXECUTE format('REVOKE SELECT ON "SYS".%I FROM PUBLIC', rec.relname);
  END LOOP;
END $$;

-- Proxy authentication (35_proxy.sql): the grant statements check ALTER USER
-- themselves; the session check answers only for the session's own user.
GRANT EXECUTE ON FUNCTION
  oci_sys.grant_connect_through(text, text, boolean), oci_sys.revoke_connect_through(text, text),
  oci_sys.proxy_authorize(text, text[], boolean)
TO PUBLIC;

-- The spatial index type (81_sdo_index.sql): creation runs with the
-- caller's rights; its record checks the caller may index the table.
-- The creation functions of every index type find their column and the
-- index they built through two shared functions (63_dict_indexes.sql).
GRANT EXECUTE ON FUNCTION
  oci_sys.domain_index_column(text, text), oci_sys.built_domain_index(text, regclass),
  oci_sys.sdo_index_create(text, text, text, text),
  oci_sys.sdo_index_note(oid, text, text, integer, text)
TO PUBLIC;
GRANT SELECT ON oci_sys.sdo_indexes TO PUBLIC;

-- The ST_GEOMETRY index type (83_st_index.sql) likewise; its key is read
-- by every scan and write of an indexed table.
GRANT EXECUTE ON FUNCTION
  oci_sys.st_index_create(text, text, text, text),
  oci_sys.st_index_note(oid, text, text, text, numeric[], numeric),
  oci_sys.st_index_grids(text),
  oci_sys.st_index_key(anyelement)
TO PUBLIC;
GRANT SELECT ON oci_sys.st_indexes TO PUBLIC;
-- The attributes' fields form, where the server module made it.
DO $$
BEGIN
  IF to_regprocedure('oci_sys.oci_st_fields_1(record, text[])') IS NOT NULL THEN
    GRANT EXECUTE ON FUNCTION oci_sys.oci_st_fields_1(record, text[]) TO PUBLIC;
  END IF;
END $$;

-- DBMS_SQL's cursors (71_dbms_sql.sql) keep their texts in the session.
GRANT EXECUTE ON FUNCTION oci_sys.dbms_sql_is_ddl(text), oci_sys.dbms_sql_text(numeric) TO PUBLIC;

-- XML DB (83_xmldb.sql): XMLType methods and schema validation, the XML
-- schemas a caller sees, and XMLIndex creation with its record (which
-- checks the caller may index the table).
GRANT EXECUTE ON FUNCTION
  oci_sys.xml_extract(xml, text), oci_sys.xml_exists_node(xml, text),
  oci_sys.xml_is_schema_valid(xml, text), oci_sys.visible_xml_schemas(),
  oci_sys.xml_index_create(text, text, text), oci_sys.xml_index_note(oid, text)
TO PUBLIC;

-- Oracle Text's CONTEXT indexes (82_ctxsys.sql) likewise.
GRANT EXECUTE ON FUNCTION
  oci_sys.text_index_create(text, text, text, text), oci_sys.text_index_note(oid, text, text)
TO PUBLIC;

-- A replaced package or procedure keeps its grants until dropped (30_grants.sql).
GRANT EXECUTE ON FUNCTION
  oci_sys.hold_routine_grants(text, text), oci_sys.forget_routine_grants(text, text)
TO PUBLIC;

-- LOCK TABLE ... NOWAIT past the server's own upkeep (56_lock_nowait.sql).
GRANT EXECUTE ON FUNCTION oci_sys.lock_nowait(text[], text) TO PUBLIC;

-- Writes through fetched LOB locators (55_lob_rows.sql), with the caller's rights.
GRANT EXECUTE ON FUNCTION
  oci_sys.lob_store_row(oid, integer, tid, anyelement), oci_sys.lob_store(oid, integer, tid, bytea),
  oci_sys.lob_store(oid, integer, tid, text),
  oci_sys.lob_store_named(oid, text, text, tid, anyelement),
  oci_sys.lob_store(oid, text, text, tid, bytea), oci_sys.lob_store(oid, text, text, tid, text)
TO PUBLIC;

-- ROWIDs written, read back and checked (54_rowids.sql), in every statement.
DO $$
DECLARE
  f regprocedure;
BEGIN
  FOR f IN SELECT p.oid::regprocedure FROM pg_catalog.pg_proc p
            WHERE p.pronamespace = 'oci_sys'::regnamespace AND p.proname LIKE 'rowid\_%'
  LOOP
    EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO PUBLIC', f);
  END LOOP;
END $$;
