// Names of the repository's own tables in the schema owner's schema (QEL
// when none is set; the administrator's for the log-file pool), and the
// fixed names used when no repository owner is set. Per-object names are
// names_objects.cpp.
#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "qel_printf.h"

namespace {

// Joins a wide owner and a narrow table name with a dot: owner QEL and table LAYERS give
// QEL.LAYERS. An owner that db_name_parts_fit turns down leaves an empty string, which a caller
// can tell by the zero first unit. The size of out is not passed in, so the caller must supply a
// buffer that holds the owner, the dot and the table name.
void S_owned(const SE_WCHAR *owner, const char *table, SE_WCHAR *out) {
  if (!out) return;
  if (db_name_parts_fit(owner, nullptr))
    db_print_name(out, "%U.%s", owner, table);
  else
    out[0] = 0;
}

// The repository's own tables are the schema owner's; a connection that
// has none set (a log-on that opened no instance) names the default
// repository schema QEL, never an empty owner before the dot.
void S_schema(DB_ConnectionRecord *conn, const char *table, SE_WCHAR *out) {
  // A null connection leaves out as it was, not emptied, so a caller that may have no connection
  // has to set the buffer beforehand. With schema_owner GIS and table LOCATORS the result is
  // GIS.LOCATORS; with an empty schema_owner it is QEL.LOCATORS.
  if (conn) S_owned(conn->schema_owner[0] ? conn->schema_owner : u"QEL", table, out);
}

}  // namespace

extern "C" {

void db_make_layer_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  S_schema(c, "LAYERS", o);
} catch (...) {
  // The handler covers the whole body because a C++ exception must not pass through a function
  // with C linkage into a C caller. The function returns void, so the caller has only its buffer
  // to judge by.
  db_entry_failed(__func__, SE_FAILURE);
}
void db_make_geocol_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  S_schema(c, "GEOMETRY_COLUMNS", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_qelmetadata_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  S_schema(c, "METADATA", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_qellocators_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  S_schema(c, "LOCATORS", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_rascol_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  S_schema(c, "RASTER_COLUMNS", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_srid_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  S_schema(c, "spatial_references", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_registration_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  S_schema(c, "table_registry", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_process_info_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  S_schema(c, "process_information", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_xmltags_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  S_schema(c, "qel_xml_tags", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_xmlindextags_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  S_schema(c, "qel_xml_index_tags", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_xmlindexes_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  S_schema(c, "qel_xml_indexes", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_xmlcolumns_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  S_schema(c, "qel_xml_columns", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_svr_config_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  S_schema(c, "server_config", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_release_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  S_schema(c, "VERSION", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_logfile_pool_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  // This check has to come before the owner is chosen, because the choice reads the connection; a
  // null o is left to S_owned.
  if (!c) return;
  // The administrator comes first and the schema owner is the fallback: admin_user ADM gives
  // ADM.QEL_logfile_pool, while an empty admin_user with schema_owner GIS gives
  // GIS.QEL_logfile_pool.
  S_owned(c->admin_user[0] ? c->admin_user : c->schema_owner, "QEL_logfile_pool", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_archives_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  // Both pointers are checked here because the fixed-name branch prints straight into o without
  // passing through S_owned.
  if (!c || !o) return;
  if (c->schema_owner[0])
    S_owned(c->schema_owner, "QEL_archives", o);
  else
    db_print_name(o, "qel.QEL_archives");
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_layer_stats_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  if (!c || !o) return;
  if (c->admin_user[0])
    S_owned(c->schema_owner, "qel_layer_stats", o);
  else
    db_print_name(o, "qel.qel_layer_stats");
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_versions_table_name(DB_ConnectionRecord *c, SE_WCHAR *o) try {
  if (!c || !o) return;
  if (c->admin_user[0])
    S_owned(c->schema_owner, "versions", o);
  else
    db_print_name(o, "qel.versions");
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_instances_table_name(DB_ConnectionRecord *, SE_WCHAR *o) try {
  // The connection is not looked at, so the answer is QEL.instances whatever schema owner is set,
  // even for a null connection.
  if (o) db_print_name(o, "%s.instances", "QEL");
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_qel_logfiles_table_name(DB_ConnectionRecord *, const SE_WCHAR *owner,
                                     SE_WCHAR *o) try {
  // The owner is the caller's, with no default schema behind it; S_owned handles a null o and an
  // owner that does not fit.
  S_owned(owner, "QEL_logfiles", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
