// Lists of tables for the host: the tables a user may register (with the
// privileges asked for), and the tables a user works with by kind
// (unregistered with or without a native spatial column, registered
// without or with one), together with the tests that keep the repository's
// own tables, support tables and recycle-bin objects out of them.
// Names reach the statements as bind values, or, for the schemas of the
// database's repository instances, through db_quote_identifier.
// Not here: the global privilege read (registry_scans.cpp).
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_stream.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

// The repository's tables, in the order the lists are cut from.
constexpr const char16_t *kAdminTables[] = {
    u"COLUMN_REGISTRY",
    u"GEOMETRY_COLUMNS",
    u"LAYERS",
    u"LOCATORS",
    u"METADATA",
    u"GCDRULES",
    u"MVTABLES_MODIFIED",
    u"RASTER_COLUMNS",
    u"RECONCILED_STATES",
    u"QEL_LOGFILES",
    u"QEL_LOGFILE_DATA",
    u"SPATIAL_REFERENCES",
    u"STATE_LINEAGES",
    u"STATES",
    u"STATE_ID_GENERATOR",
    u"TABLE_REGISTRY",
    u"VERSION",
    u"VERSIONS",
    u"DBTUNE",
    u"LAYER_LOCKS",
    u"OBJECT_LOCKS",
    u"PROCESS_INFORMATION",
    u"QEL_TABLES_MODIFIED",
    u"STATE_LOCKS",
    u"TABLE_LOCKS",
    u"LINEAGES_MODIFIED",
    u"SERVER_CONFIG",
    u"QEL_XML_TAGS",
    u"QEL_XML_INDEX_TAGS",
    u"QEL_XML_INDEXES",
    u"QEL_XML_COLUMNS",
    u"QEL_LOGFILE_POOL",
    u"INSTANCES",
    u"ALL_ST_GEOMETRY_COLUMNS_V",
    u"ST_COORDINATE_SYSTEMS",
    u"ST_GEOMETRY_COLUMNS",
    u"ST_GEOMETRY_INDEX",
    u"ST_SPATIAL_REFERENCES",
    u"ST_PARTITION_INDEX",
    u"USER_ST_GEOM_INDEX_V",
    u"USER_ST_GEOMETRY_COLUMNS_V",
    u"ST_UNITS_OF_MEASURE",
    u"COMPRESS_LOG",
};
// Position of COMPRESS_LOG in kAdminTables, its last entry. db_is_side_table uses it both as the
// end of the plain comparison and to find the one name with a rule of its own, so it must move
// along when names are added.
constexpr size_t kCompressLog = 42;

// The repository's system tables of the client schema.
constexpr const char16_t *kRozAdminTables[] = {
    u"ROZ_ANNOSYMBOLS",
    u"ROZ_ATTRRULES",
    u"ROZ_CODEDDOMAINS",
    u"ROZ_DEFAULTVALUES",
    u"ROZ_DOMAINS",
    u"ROZ_EDGECONNRULES",
    u"ROZ_EXTENSIONDATASETS",
    u"ROZ_EXTENSIONS",
    u"ROZ_FEATURECLASSES",
    u"ROZ_FEATUREDATASET",
    u"ROZ_FIELDINFO",
    u"ROZ_GEOMNETWORKS",
    u"ROZ_HISTORICALMARKERS",
    u"ROZ_JNCONNRULES",
    u"ROZ_NETCLASSES",
    u"ROZ_NETWEIGHTASOCS",
    u"ROZ_NETWEIGHTS",
    u"ROZ_NETWORKS",
    u"ROZ_OBJECTCLASSES",
    u"ROZ_RANGEDOMAINS",
    u"ROZ_RASTERCATALOGS",
    u"ROZ_RELCLASSES",
    u"ROZ_RELEASE",
    u"ROZ_RELRULES",
    u"ROZ_REPLICADATASETS",
    u"ROZ_REPLICALOG",
    u"ROZ_REPLICAS",
    u"ROZ_REPLICASEX",
    u"ROZ_SPATIALRULES",
    u"ROZ_STRINGDOMAINS",
    u"ROZ_SUBTYPES",
    u"ROZ_TABLES_LAST_MODIFIED",
    u"ROZ_TOOLBOXES",
    u"ROZ_TOPOCLASSES",
    u"ROZ_TOPOLOGIES",
    u"ROZ_TOPORULES",
    u"ROZ_USERMETADATA",
    u"ROZ_VALIDRULES",
    u"ROZ_ITEMS",
    u"ROZ_ITEMTYPES",
    u"ROZ_ITEMRELATIONSHIPS",
    u"ROZ_ITEMRELATIONSHIPTYPES",
    u"ROZ_ITEMS_VW",
    u"ROZ_ITEMRELATIONSHIPS_VW",
};

// Bits of the mask given to DB_table_list. The kinds below belong to DB_table_list_tables and
// reuse some of the same values, so the two sets must not be mixed.
constexpr int32_t kSelect = 0x2, kUpdate = 0x4, kInsert = 0x8, kDelete = 0x10;
// S_fetch_kinds also passes these bits to db_is_side_table as its groups, where 0x2, 0x4 and 0x8
// each switch on one set of name tests. Changing a value here changes that filter too.
constexpr int32_t kKindSpatial = 0x8, kKindPlain = 0x4, kKindRegistered = 0x2,
                  kKindRegisteredSpatial = 0x10, kKindAll = 0x20;
// Width of one name in the fetch buffers, in units with the terminator; row r of an array fetch
// starts at r * 32.
constexpr int kNameUnits = 32;
// Slots in the connection's instance_list_stmts and instance_list_prepared, one for each list
// whose statement is kept between calls.
constexpr int kKeptSpatial = 0, kKeptPlain = 1, kKeptAll = 2;

// Name patterns of the side objects of layers, indexes, Oracle Text and
// the recycle bin (LIKE patterns with "/" as escape).
constexpr const char16_t *kSideObjectPatterns =
    u" AND AC.table_type != 'SEQUENCE' AND AC.table_name != 'QEL_UUID_TEMP$' AND "
    u"AC.table_name != 'SDO_GEOM_METADATA' AND AC.table_name NOT LIKE 'F%/_SQL/_IX1/_%' ESCAPE "
    u"'/' AND AC.table_name NOT LIKE 'S%/_IDX$' ESCAPE '/' AND AC.table_name NOT LIKE 'S%/_PX$' "
    u"ESCAPE '/' AND AC.table_name NOT LIKE '%/_IX1/_%$' ESCAPE '/' AND AC.table_name NOT LIKE "
    u"'%/_F%$' ESCAPE '/' AND AC.table_name NOT LIKE '%/_H%$' ESCAPE '/' AND AC.table_name NOT "
    u"LIKE '%/_RT$%' ESCAPE '/' AND AC.table_name NOT LIKE '%_SDOLAYER' AND AC.table_name NOT "
    u"LIKE '%_SDODIM' AND AC.table_name NOT LIKE '%_SDOGEOM' AND AC.table_name NOT LIKE "
    u"'%_SDOINDEX' AND AC.table_name NOT LIKE '%RT/_%$' ESCAPE '/' AND AC.table_name NOT LIKE "
    u"'%QT/_%$' ESCAPE '/' AND AC.table_name NOT LIKE '%BIN$%' AND AC.table_name NOT LIKE "
    u"'QEL/_%' ESCAPE '/' AND AC.table_name NOT LIKE 'DR$%' AND AC.table_name NOT LIKE '%_EVW' "
    u"AND AC.table_name NOT LIKE 'KEYSET/_%' ESCAPE '/' AND AC.table_name NOT LIKE "
    u"'SYS%B/_XML_%/_PATH_TABLE' ESCAPE '/'";

// The schemas of the database's own components.
constexpr const char16_t *kSystemOwners =
    u"'AURORA$JIS$UTILITY$','OSE$HTTP$ADMIN','QS','QS_CBADM','QS_CS','QS_ES','QS_OS','QS_WS',"
    u"'WMSYS','XDB','WKSYS','OLAPSYS','RMAN','ODM','DMSYS','EXFSYS','WK_TEST','ODM_MRT','SYSMAN',"
    u"'SI_INFORMTN_SCHEMA','FLOWS_030000','FLOWS_FILES','APPQOSSYS','LBACSYS','OWBSYS',"
    u"'OWBSYS_AUDIT','SYS','SYSTEM','MDSYS','ORDSYS','PUBLIC','DBSNMP','OUTLN','ORDDATA',"
    u"'APEX_030200','APEX_040200','TSMSYS','MTSSYS','PERFSTAT','CTXSYS'";

// Builds the inside of an SQL IN list from the entries from to to, both included, less the
// positions in skip. Positions 0 to 41 of kAdminTables without 9 and 10 give forty names:
// QEL_LOGFILES and QEL_LOGFILE_DATA are skipped and COMPRESS_LOG at 42 lies past the end. The
// callers' numbers depend on the order of the tables above.
std::u16string S_name_list(size_t from, size_t to, const char16_t *const *names,
                           std::initializer_list<size_t> skip = {}) {
  std::u16string out;
  for (size_t i = from; i <= to; i++) {
    bool skipped = false;
    for (size_t s : skip) skipped = skipped || s == i;
    if (skipped) continue;
    // Tests the text and not the position, so a skipped first entry leaves no leading comma.
    if (!out.empty()) out += u",";
    out += u"'" + std::u16string(names[i]) + u"'";
  }
  return out;
}

// Also true when nothing is left from that position on; a caller that needs at least one digit has
// to check the length itself, as db_is_side_table does.
bool S_digits_only(const std::u16string &s, size_t from) {
  for (size_t i = from; i < s.size(); i++)
    if (s[i] < u'0' || s[i] > u'9') return false;
  return true;
}

// Whether the stored name s begins with prefix as the library writes it:
// "qel_xml_doc5" is a user's table, not a column's document table.
bool S_starts(const std::u16string &s, const char16_t *prefix) { return s.rfind(prefix, 0) == 0; }

// Whether the ST_Geometry type counts as present on a connection without
// a repository (reading its release when found).
bool S_st_type_present(DB_ConnectionRecord *conn) {
  // A release already known to the connection saves the catalogue query.
  if (conn->st_geometry_release > 0) return true;
  if (db_oci_verify_object_existence(conn, u"QEL.ST_GEOMETRY") != SE_SUCCESS) return false;
  db_stgeom_get_release(conn);
  return true;
}

// Appends "owner.table" to the caller's growing array; -12.
int S_append(std::vector<SE_WCHAR *> *names, const std::u16string &owner,
             const std::u16string &table) {
  std::u16string text = owner + u"." + table;
  // One unit more than the text, for the terminator. The copy belongs to the vector's user until
  // S_hand_out passes it on.
  auto *copy = static_cast<SE_WCHAR *>(calloc(text.size() + 1, sizeof(SE_WCHAR)));
  if (!copy) return SE_OUT_OF_MEMORY;
  db_wcopy(copy, text.size() + 1, text.c_str());
  names->push_back(copy);
  return SE_SUCCESS;
}

// Hands a vector of allocated texts to the caller as one array.
int S_hand_out(std::vector<SE_WCHAR *> &v, SE_WCHAR ***out) {
  *out = nullptr;
  // An empty list is a success with a null array.
  if (v.empty()) return SE_SUCCESS;
  *out = static_cast<SE_WCHAR **>(calloc(v.size(), sizeof(SE_WCHAR *)));
  // If the array itself cannot be had, the texts are freed here and the vector is emptied, so a
  // count taken from it afterwards is zero.
  if (!*out) {
    for (SE_WCHAR *p : v) free(p);
    v.clear();
    return SE_OUT_OF_MEMORY;
  }
  // Only the pointers are copied: the texts now belong to the caller's array. The vector keeps its
  // size, which callers still read for the count.
  for (size_t i = 0; i < v.size(); i++) (*out)[i] = v[i];
  return SE_SUCCESS;
}

// Whether owner.table is in the connection's list of this repository's
// registered tables (loaded on first use, kept current by the change-time
// refresh). Both as stored, compared as stored: "Gs q" is not "GS Q".
bool S_is_registered(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table) {
  DB_RegistrySet *set = conn->registry_sets;
  while (set && SES_wstrcasecmp(set->schema, conn->schema_owner) != 0) set = set->next;
  // The first question about this schema loads its list. The code then takes the head of the
  // connection's chain, so it depends on the load putting the new set in front. If loading fails,
  // the table counts as not registered.
  if (!set) {
    if (DB_instance_registry_load(conn, conn->schema_owner) != SE_SUCCESS) return false;
    set = conn->registry_sets;
  }
  for (const DB_RegistrySetEntry *e = set ? set->entries : nullptr; e; e = e->next)
    if (SES_wstrcmp(e->owner, owner) == 0 && SES_wstrcmp(e->table_name, table) == 0) return true;
  return false;
}

}  // namespace

// Tells DB_table_list which tables to leave out: the library's own side tables, recognised by
// name, and tables already in the registry, which need not be offered for registration again. The
// name tests come first because they cost no database call.
extern "C" int S_is_support_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table) {
  if (!conn || !owner || !table || !conn->repository_present) return 0;
  std::u16string t(table);
  if (t.empty()) return 0;
  // the XML document and index tables of a column
  if (S_starts(t, u"QEL_XML_IDX") || S_starts(t, u"QEL_XML_DOC")) return S_digits_only(t, 11);
  switch (t[0]) {
    case u'A':
    case u'D':
    case u'F':
    case u'L':
      if (S_digits_only(t, 1)) return 1;
      break;
    case u'S':
      if (S_digits_only(t, 1)) return 1;
      break;
    default:
      break;
  }
  // The refresh has to run before S_is_registered, which reads the connection's list in memory. If
  // it does not return 0, that list is not used and the database is asked about this one table
  // instead.
  if (DB_instance_time_last_modified_refresh(conn) != 0)
    return DB_sp_check_table_registry_conflicts(conn, owner, table) == SE_REGISTRY_CONFLICT_OTHER;
  return S_is_registered(conn, owner, table) ? 1 : 0;
}

namespace {

// The listing of DB_table_list: the user's own tables always, others as
// the privileges ask. The owner and the partition owner are bound.
std::u16string S_registration_list_sql(DB_ConnectionRecord *conn, int32_t mask, bool st_present) {
  // The condition 1 = 1 lets every later piece begin with AND, whichever of them are added.
  std::u16string sql = u"SELECT DISTINCT AC.owner, AC.table_name FROM ALL_CATALOG AC WHERE 1 = 1";
  sql += kSideObjectPatterns;
  // A mask of exactly kSelect needs no privilege test, since ALL_CATALOG already shows only
  // objects the user can access. This form has no :owner_name, which is why DB_table_list looks
  // for the placeholder before binding it.
  if (mask == kSelect) {
    sql += u" AND AC.owner NOT IN (";
    sql += kSystemOwners;
    sql += u")";
  } else {
    sql += u" AND (AC.owner = :owner_name OR (AC.owner NOT IN (";
    sql += kSystemOwners;
    sql += u")";
    // One EXISTS for each privilege asked for, joined by AND: a mask of 0x6 lists another user's
    // table only if both SELECT and UPDATE are recorded for it. The user's own tables pass through
    // the other side of the OR.
    const std::pair<int32_t, const char16_t *> privileges[] = {
        {kSelect, u"SELECT"}, {kInsert, u"INSERT"}, {kUpdate, u"UPDATE"}, {kDelete, u"DELETE"}};
    bool any = false;
    for (const auto &p : privileges)
      if (mask & p.first) {
        sql +=
            u" AND EXISTS (SELECT 1 FROM ALL_TAB_PRIVS_RECD WHERE OWNER = AC.OWNER AND "
            u"TABLE_NAME = AC.TABLE_NAME AND PRIVILEGE = '";
        sql += p.second;
        sql += u"')";
        any = true;
      }
    // With no privilege bit left in the mask, any recorded privilege on the table is enough.
    if (!any)
      sql +=
          u" AND EXISTS (SELECT 1 FROM ALL_TAB_PRIVS_RECD WHERE OWNER = AC.OWNER AND "
          u"TABLE_NAME = AC.TABLE_NAME)";
    sql += u"))";
  }
  // With a repository, its table names are excluded only inside the instance schemas, so a user's
  // own table called LAYERS stays in the list. Without one, only the names of the ST_Geometry
  // type, positions 33 to 41, are excluded, whoever owns them.
  if (conn->system_tables_present)
    sql +=
        u" AND NOT (AC.OWNER IN (SELECT instance_name FROM QEL.INSTANCES) AND AC.table_name IN (" +
        S_name_list(0, 41, kAdminTables, {9, 10}) + u"))";
  else if (st_present)
    sql += u" AND NOT (AC.table_name IN (" + S_name_list(33, 41, kAdminTables) + u"))";
  // These tables are named S, geometry number, partition name: number 12 and partition P1 give
  // S12P1. The letter-and-digits test in S_is_support_table does not match such a name, so the
  // statement has to exclude them itself.
  if ((conn->system_tables_present || st_present) && conn->st_partition_index_present)
    sql +=
        u" AND AC.table_name NOT IN (select 'S'||a.geom_id||a.partition_name from "
        u"qel.st_partition_index a where a.owner = :part_owner)";
  return sql + u" ORDER BY AC.owner, AC.table_name";
}

}  // namespace

extern "C" int DB_table_list(DB_ConnectionRecord *conn, int32_t mask, const SE_WCHAR *owner,
                             int32_t *count, SE_WCHAR ***names) try {
  if (!conn || !owner || !count || !names) return SE_INVALID_POINTER;
  *count = 0;
  *names = nullptr;
  // Can become true only on a connection without a repository; with one, the statement takes the
  // repository's exclusions and the type is not looked for.
  bool st_present = false;
  if (conn->st_geometry_release > 0)
    st_present = !conn->system_tables_present;
  else if (!conn->system_tables_present)
    st_present = S_st_type_present(conn);
  DB_instance_clear_xerr(conn);
  // Read once for each connection and kept there. The flag is set only after a successful read, so
  // a failure is tried again on the next call.
  if (!conn->global_privileges_read) {
    int32_t global = 0;
    int rc = db_get_global_privileges(conn, &global);
    if (rc != SE_SUCCESS) return rc;
    conn->global_privileges = global;
    conn->global_privileges_read = 1;
  }
  // Holding one of the requested privileges globally replaces the whole mask by kSelect, and
  // S_registration_list_sql then leaves out the tests on single tables. Asking for UPDATE (0x4)
  // while holding it globally gives 0x2.
  if (mask & conn->global_privileges) mask = kSelect;
  // Other bits are removed because the statement compares the mask with kSelect as a whole: 0x22
  // has to become 0x2 to match.
  mask &= kSelect | kUpdate | kInsert | kDelete;
  SE_WCHAR part_owner[DB_OWNER_NAME_UNITS + 2];
  db_wcopy(part_owner, DB_OWNER_NAME_UNITS + 2, owner);
  // A quoted owner keeps its case and loses only the quotes; an unquoted one is raised to upper
  // case. Either way the result is the form the catalogue stores.
  if (part_owner[0] == u'"')
    db_strip_delimiters(part_owner);
  else
    UPPERCASE(conn, part_owner, DB_OWNER_NAME_UNITS);
  std::u16string sql = S_registration_list_sql(conn, mask, st_present);
  std::vector<std::pair<const char *, std::u16string>> binds;
  // Oracle refuses a bind for a placeholder the statement does not contain, so each value is added
  // only if its name occurs in the text.
  if (sql.find(u":owner_name") != std::u16string::npos) binds.emplace_back(":owner_name", owner);
  if (sql.find(u":part_owner") != std::u16string::npos)
    binds.emplace_back(":part_owner", part_owner);
  DB_RegistryRows rows;
  int rc = db_registry_read_rows(conn, sql, {kNameUnits, kNameUnits}, &rows, binds);
  if (rc != SE_SUCCESS) return rc;
  std::vector<SE_WCHAR *> out;
  for (const auto &r : rows.rows) {
    // The second filter, after the statement's own: names made of a letter and digits and tables
    // already registered are not excluded by the SQL.
    if (S_is_support_table(conn, r[0].c_str(), r[1].c_str())) continue;
    // When memory runs out, the texts copied so far are still handed out with a matching count,
    // and rc reports the failure.
    if ((rc = S_append(&out, r[0], r[1])) != SE_SUCCESS) break;
  }
  // The count is taken after this call because S_hand_out empties the vector when it fails.
  int handed = S_hand_out(out, names);
  *count = static_cast<int32_t>(out.size());
  return rc != SE_SUCCESS ? rc : handed;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_is_side_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, int32_t groups) try {
  if (!conn || !table) return 0;
  // Owner and table as stored, each compared with the name as the library
  // or the database makes it: "layers" is a user's table, not LAYERS.
  std::u16string t(table);
  // Group 0x4 compares with the repository's tables whoever owns them and whether or not a
  // repository is present; this loop ends before COMPRESS_LOG.
  if (groups & 0x4) {
    for (size_t i = 0; i < kCompressLog; i++)
      if (t == kAdminTables[i]) return 1;
    if (t == u"ROZ_ITEMRELATIONSHIPS_VW") return 1;
    // COMPRESS_LOG is shown in one case only: the current user is the repository's administrator
    // and the table lies in the connection's repository schema. For any other user or owner, or
    // with no owner given, it counts as a side table.
    if (t == kAdminTables[kCompressLog]) {
      SE_WCHAR user[DB_OWNER_NAME_UNITS];
      DB_instance_get_current_user(conn, user);
      if (!DB_instance_user_is_qel_admin(conn, user)) return 1;
      return owner && SES_wstrcasecmp(owner, conn->schema_owner) == 0 ? 0 : 1;
    }
  }
  if ((groups & 0x8) && ((owner && SES_wstrcmp(owner, u"MDSYS") == 0) || t == u"ROZ_ITEMS_VW"))
    return 1;
  // Recycle-bin names are caught whatever the groups are, and before the repository test, since
  // dropped tables exist in any database.
  if (t.find(u"BIN$") != std::u16string::npos) return 1;
  // The names tested from here on are made by a repository, so without one they are ordinary user
  // tables.
  if (!conn->repository_present) return 0;
  if (groups & 0x2)
    for (const char16_t *name : kRozAdminTables)
      if (t == name) return 1;
  // The length is checked because S_digits_only accepts an empty rest: A5 is a side table, while A
  // and A5X are not.
  if (t.size() > 1 &&
      (t[0] == u'A' || t[0] == u'D' || t[0] == u'F' || t[0] == u'L' || t[0] == u'S') &&
      S_digits_only(t, 1))
    return 1;
  if (S_starts(t, u"QEL_XML_IDX") || S_starts(t, u"QEL_XML_DOC")) return S_digits_only(t, 11);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, 0);
}

extern "C" int DB_table_is_support_table(struct DB_StreamRecord *stream, const SE_WCHAR *name) try {
  if (!stream || !stream->connection || !name) return 0;
  // the parts as stored: "\"A5\"" is the table A5, "\"a5\"" another
  std::u16string owner, table;
  db_table_stored_parts(stream->connection, name, &owner, &table);
  // With no group set only the general tests apply: recycle-bin names and, when a repository is
  // present, the numbered and XML tables. The fixed name lists are not consulted.
  return db_is_side_table(stream->connection, owner.c_str(), table.c_str(), 0);
} catch (...) {
  return db_entry_failed(__func__, 0);
}

namespace {

// The schemas of the database's repository instances, quoted.
int S_instances(DB_ConnectionRecord *conn, std::vector<std::u16string> *out) {
  int32_t n = 0;
  SE_WCHAR **list = nullptr;
  int rc = db_instance_get_instance_name_list(conn, &n, &list);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 1, "Error in getting instance list. (%d)\n", rc);
    return rc;
  }
  for (int32_t i = 0; i < n; i++) {
    // The extra units leave room for the two quotes and the terminator.
    SE_WCHAR q[DB_OWNER_NAME_UNITS + 3];
    // push_back makes its own copy, so the instance's text can be freed right after. A name that
    // cannot be quoted is left out of the list.
    if (db_quote_identifier(list[i], q, DB_OWNER_NAME_UNITS + 3) == SE_SUCCESS) out->push_back(q);
    free(list[i]);
  }
  free(list);
  return SE_SUCCESS;
}

// For each instance two conditions: the table is neither registered there nor the imv_view_name of
// a registered table. TR0, TR1 and so on are the WITH names of S_kinds_sql, so both must get the
// same instances in the same order. With first set, the text follows a bare WHERE and starts
// without AND; with no instances it is empty.
std::u16string S_not_registered(const std::vector<std::u16string> &instances, const char16_t *alias,
                                bool first) {
  std::u16string s;
  for (size_t i = 0; i < instances.size(); i++) {
    std::u16string tr = db_wformat("TR%d", static_cast<int>(i));
    s += (first && i == 0 ? u" " : u" AND ") + std::u16string(u"NOT EXISTS (select 1 from ") + tr +
         u" where " + alias + u".table_name = " + tr + u".table_name AND " + alias + u".owner = " +
         tr + u".owner) AND NOT EXISTS (select 1 from " + tr + u" where " + alias +
         u".table_name = " + tr + u".imv_view_name AND " + alias + u".owner = " + tr +
         u".owner AND " + tr + u".imv_view_name is not null)";
  }
  return s;
}

// Closes an inner SELECT that the piece before it has opened, names it o and leaves a WHERE open,
// so whatever follows has to begin with AND and refer to o.
constexpr const char16_t *kNoSpatialColumn =
    u" ) o WHERE NOT EXISTS (select 1 from all_tab_columns atci WHERE o.table_name = "
    u"atci.table_name AND o.owner = atci.owner AND (atci.data_type ='SDO_GEOMETRY' OR "
    u"atci.data_type ='ST_GEOMETRY'))";

// The statement of DB_table_list_tables for the kinds asked (after 0x20
// widened them).
std::u16string S_kinds_sql(DB_ConnectionRecord *conn, int32_t kinds, bool all,
                           const std::vector<std::u16string> &instances, bool st_present) {
  bool repo = conn->system_tables_present;
  std::u16string schema;
  db_column_quoted_name(conn->schema_owner, &schema);
  std::u16string sql;
  // Each instance's registry is named once here and can then be used by both unregistered pieces.
  // For two instances the text starts "WITH TR0 AS (...), TR1 AS (...)".
  if (repo && !instances.empty()) {
    sql = u"WITH";
    for (size_t i = 0; i < instances.size(); i++)
      sql +=
          (i ? u"," : u"") +
          db_wformat(" TR%d AS (select owner,table_name,imv_view_name from ", static_cast<int>(i)) +
          instances[i] + u".TABLE_REGISTRY)";
  }
  // Each piece must yield the same four columns, since S_fetch_kinds defines them by position:
  // owner, table, spatial column and type, where 3 stands for ST_GEOMETRY and 4 for SDO_GEOMETRY.
  std::vector<std::u16string> pieces;
  if (kinds & kKindSpatial) {
    std::u16string p =
        u" SELECT atc.owner,atc.table_name,atc.column_name,decode(atc.data_type,'ST_GEOMETRY',3,4) "
        u"spatial_type FROM (SELECT iatc.owner, iatc.table_name, iatc.column_name, iatc.data_type "
        u"FROM all_tab_columns iatc WHERE iatc.data_type = 'SDO_GEOMETRY' OR iatc.data_type = "
        u"'ST_GEOMETRY') atc";
    // The WHERE is written only when there is at least one instance; otherwise S_not_registered
    // returns nothing and the statement would end in a bare WHERE.
    if (repo && !instances.empty()) p += u" WHERE" + S_not_registered(instances, u"atc", true);
    pieces.push_back(p);
  }
  // Unregistered tables without a spatial column: column and type are null. The inner SELECT has
  // to call ALL_CATALOG AC and open with a condition, because kSideObjectPatterns uses that alias
  // and starts with AND.
  if (kinds & kKindPlain) {
    std::u16string p =
        u" SELECT owner,table_name,column_name, spatial_type FROM (SELECT DISTINCT AC.owner, "
        u"AC.table_name,to_char(null) column_name,to_number(null) spatial_type FROM all_catalog AC "
        u"WHERE 1 = 1";
    p += kSideObjectPatterns;
    p += u" AND AC.owner NOT IN (" + std::u16string(kSystemOwners) + u")";
    if (conn->st_partition_index_present && (repo || st_present))
      p += u" AND NOT EXISTS (SELECT 'X' FROM qel.st_partition_index a WHERE a.owner = USER AND "
           u"'S' || a.geom_id || a.partition_name = AC.table_name)";
    p += kNoSpatialColumn;
    // kNoSpatialColumn has already written a condition on o, so each test here starts with AND.
    if (repo) p += S_not_registered(instances, u"o", false);
    pieces.push_back(p);
  }
  if (repo && (kinds & kKindRegistered)) {
    std::u16string p;
    // Asked for alone, this kind takes registered tables without a spatial column. As part of the
    // full list it takes the tables and their imv_view_name views, both as rows of o, and filters
    // them by flags, layers and system names. The join with all_tab_columns keeps tables the user
    // can see; it gives a row for each column, which UNION and DISTINCT reduce to one.
    if (!all) {
      p = u" SELECT owner,table_name,column_name,spatial_type FROM (SELECT DISTINCT ac.owner, "
          u"ac.table_name,to_char(null) column_name,to_number(null) spatial_type FROM all_catalog "
          u"ac WHERE "
          u"(ac.owner,ac.table_name) IN (select owner,table_name from " +
          schema +
          u".TABLE_REGISTRY WHERE bitand(object_flags,4) = 0 AND "
          u"bitand(object_flags,1048576) = 0)" +
          kNoSpatialColumn;
    } else {
      p = u" SELECT DISTINCT o.owner,o.table_name,to_char(null) column_name,to_number(null) "
          u"spatial_type FROM (SELECT "
          u"TO_CHAR(tr.owner) owner,TO_CHAR(tr.table_name) table_name,tr.object_flags "
          u"object_flags FROM " +
          schema +
          u".table_registry tr,all_tab_columns atc WHERE tr.owner = atc.owner AND tr.table_name = "
          u"atc.table_name UNION SELECT TO_CHAR(tr.owner) owner,TO_CHAR(tr.imv_view_name) "
          u"table_name,tr.object_flags object_flags FROM " +
          schema +
          u".table_registry tr,all_tab_columns atc WHERE tr.owner = atc.owner AND tr.table_name = "
          u"atc.table_name AND tr.imv_view_name IS NOT NULL AND bitand(tr.object_flags,4) = 0) o "
          u"WHERE bitand(o.object_flags,1048576) = 0 AND NOT (bitand (o.object_flags,8) <> 0 AND "
          u"bitand (o.object_flags,65536) = 0) AND NOT o.table_name IN (" +
          S_name_list(0, 41, kRozAdminTables, {38}) + u") AND NOT EXISTS (SELECT 1 FROM " + schema +
          u".layers lyr WHERE o.table_name = lyr.table_name AND o.owner = lyr.owner AND (bitand "
          u"(lyr.eflags,67108864) <> 0 OR bitand (lyr.eflags, 134217728) <> 0 OR bitand "
          u"(lyr.eflags, 8388608) <> 0) )";
    }
    pieces.push_back(p);
  }
  if (repo && (kinds & kKindRegisteredSpatial)) {
    // Shared by both halves of the piece, so tables and their views are chosen by the same type
    // and flag conditions. The type's owner is tested too, so a type of the same name in another
    // schema does not count.
    const std::u16string spatial =
        u" FROM " + schema +
        u".table_registry tr, all_tab_columns atc WHERE ((atc.data_type = 'SDO_GEOMETRY' AND "
        u"atc.data_type_owner = 'MDSYS' AND atc.owner != 'MDSYS') OR (atc.data_type = "
        u"'ST_GEOMETRY' AND atc.data_type_owner = 'QEL')) AND tr.owner = atc.owner AND "
        u"tr.table_name = atc.table_name AND bitand(tr.object_flags,1048576) = 0";
    pieces.push_back(
        u" SELECT TO_CHAR(tr.owner),TO_CHAR(tr.table_name),atc.column_name,decode(atc.data_type, "
        u"'ST_GEOMETRY', 3, 4) spatial_type" +
        spatial +
        u" AND NOT (bitand (tr.object_flags,8) <> 0 AND bitand (tr.object_flags,65536) = 0) AND "
        u"atc.table_name != 'ROZ_ITEMS' UNION SELECT TO_CHAR(tr.owner),TO_CHAR(tr.imv_view_name),"
        u"atc.column_name,decode(atc.data_type, 'ST_GEOMETRY', 3, 4) spatial_type" +
        spatial + u" AND tr.imv_view_name is not NULL");
  }
  // UNION ALL joins the pieces without comparing rows.
  for (size_t i = 0; i < pieces.size(); i++) sql += (i ? u" UNION ALL" : u"") + pieces[i];
  // Sorting is by position because the pieces do not all name their columns alike. The third
  // position orders several spatial columns of one table. The plain and registered kinds on their
  // own are not sorted.
  if (kinds & kKindRegisteredSpatial)
    sql += u" ORDER BY 1,2,3 ";
  else if (kinds & kKindSpatial)
    sql += u" ORDER BY 1,2 ";
  return sql;
}

// Executes the list statement (kept or of this call) and fills the arrays.
int S_fetch_kinds(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int32_t kinds,
                  std::vector<SE_WCHAR *> *names, std::vector<SE_WCHAR *> *columns,
                  std::vector<int32_t> *types) {
  constexpr int kRows = 100;
  // One flat buffer for each column, a hundred rows long; names are two bytes a unit, hence the
  // width kNameUnits * 2 in the defines.
  std::vector<SE_WCHAR> owner(kNameUnits * kRows), table(kNameUnits * kRows),
      column(kNameUnits * kRows);
  std::vector<int32_t> type(kRows);
  std::vector<sb2> cind(kRows), tind(kRows);
  // The defines are made again on every call, even for a kept statement, because they point at the
  // buffers of this call, which are gone once it returns.
  int rc = db_sda_define_array_by_pos(sda, 1, owner.data(), kNameUnits * 2, SQLT_STR, nullptr,
                                      nullptr, kNameUnits * 2, nullptr);
  if (!rc)
    rc = db_sda_define_array_by_pos(sda, 2, table.data(), kNameUnits * 2, SQLT_STR, nullptr,
                                    nullptr, kNameUnits * 2, nullptr);
  if (!rc)
    rc = db_sda_define_array_by_pos(sda, 3, column.data(), kNameUnits * 2, SQLT_STR, cind.data(),
                                    nullptr, kNameUnits * 2, nullptr);
  if (!rc)
    rc = db_sda_define_array_by_pos(sda, 4, type.data(), 4, SQLT_INT, tind.data(), nullptr, 4,
                                    nullptr);
  // Zero iterations run the query without fetching; the rows come from the array fetches below.
  if (!rc) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  for (int32_t seen = 0; rc == 0;) {
    rc = db_sda_fetch(sda, kRows);
    // DB_ORA_NO_DATA is let through because the last fetch can return it together with a partly
    // filled array.
    if (rc != 0 && rc != DB_ORA_NO_DATA) break;
    // rows_processed counts from the execute on, so the new rows are its difference to seen. For
    // 250 rows the totals are 100, 200 and 250, and the passes read 100, 100 and 50 rows from the
    // start of the buffers.
    for (int32_t r = 0; r < sda->rows_processed - seen; r++) {
      std::u16string o(&owner[r * kNameUnits]), t(&table[r * kNameUnits]);
      // The kinds serve as groups here, so the full list applies all of the name tests and a
      // single kind only its own.
      if (db_is_side_table(conn, o.c_str(), t.c_str(), kinds)) continue;
      if (S_append(names, o, t) != SE_SUCCESS) return SE_OUT_OF_MEMORY;
      SE_WCHAR *col = nullptr;
      // An indicator of -1 means NULL: the table has no spatial column in this row, so the text
      // stays null and the type becomes -1.
      if (cind[r] != -1) {
        std::u16string c(&column[r * kNameUnits]);
        col = static_cast<SE_WCHAR *>(calloc(c.size() + 1, sizeof(SE_WCHAR)));
        if (!col) return SE_OUT_OF_MEMORY;
        db_wcopy(col, c.size() + 1, c.c_str());
      }
      columns->push_back(col);
      types->push_back(cind[r] == -1 || tind[r] == -1 ? -1 : type[r]);
    }
    // A fetch that adds no row also ends the loop, so it cannot go round for ever on a success
    // without data.
    bool last = rc == DB_ORA_NO_DATA || sda->rows_processed == seen;
    seen = sda->rows_processed;
    if (last) rc = DB_ORA_NO_DATA;
  }
  if (rc == DB_ORA_NO_DATA) return SE_SUCCESS;
  dberr(conn, db_sda_oci_error(sda));
  return SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int DB_table_list_tables(DB_ConnectionRecord *conn, int32_t kinds, int32_t *count,
                                    SE_WCHAR ***names, SE_WCHAR ***columns, int32_t **types) try {
  if (!conn || !count || !names || !columns || !types) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *count = 0;
  *names = *columns = nullptr;
  *types = nullptr;
  bool repo = conn->system_tables_present;
  // The registered kinds need a registry to read; without a repository they give an empty list and
  // success.
  if (!(kinds & (kKindSpatial | kKindPlain | kKindAll)) && !repo) return SE_SUCCESS;
  // The registered spatial kind is not counted, so the exact comparisons below are needed as well:
  // 0x18 counts as one kind but equals none of the kept values, and so gets a statement for this
  // call only.
  int asked = !!(kinds & kKindSpatial) + !!(kinds & kKindPlain) + !!(kinds & kKindRegistered) +
              !!(kinds & kKindAll);
  int kept = asked != 1              ? -1
             : kinds == kKindSpatial ? kKeptSpatial
             : kinds == kKindPlain   ? kKeptPlain
             : kinds == kKindAll     ? kKeptAll
                                     : -1;
  bool all = kinds & kKindAll;
  // Has to follow the choice of kept: the full list becomes 0x3E here and would no longer equal
  // kKindAll.
  if (all) kinds |= kKindRegistered | kKindPlain | kKindSpatial | kKindRegisteredSpatial;
  DB_SDA_DEF local;
  DB_SDA_DEF *sda = kept >= 0 ? &conn->instance_list_stmts[kept] : &local;
  int rc = SE_SUCCESS;
  // A kept statement is built once for each connection, so the instances and flags that went into
  // its text are those of the first call. The test for a negative kept comes first so that it is
  // never used as an index.
  if (kept < 0 || !conn->instance_list_prepared[kept]) {
    std::vector<std::u16string> instances;
    bool st_present = false;
    if (repo)
      rc = S_instances(conn, &instances);
    else
      st_present = S_st_type_present(conn);
    if (rc != SE_SUCCESS) return rc;
    std::u16string sql = S_kinds_sql(conn, kinds, all, instances, st_present);
    db_sda_init(conn, sda);
    sda->ndfn_cols = 4;
    // If this fails the flag stays unset, and the next call builds the statement afresh.
    if ((rc = db_sda_prepare_stmt(sda, sql.c_str())) != SE_SUCCESS) {
      db_sda_free(sda);
      return rc;
    }
    if (kept >= 0) conn->instance_list_prepared[kept] = 1;
  }
  std::vector<SE_WCHAR *> n, c;
  std::vector<int32_t> t;
  rc = S_fetch_kinds(conn, sda, kinds, &n, &c, &t);
  // A kept statement stays open for the next call; one made for this call is released now that
  // S_fetch_kinds has read its rows and any error.
  if (kept < 0) db_sda_free(sda);
  int handed = S_hand_out(n, names);
  if (handed == SE_SUCCESS && !c.empty()) {
    *columns = static_cast<SE_WCHAR **>(calloc(c.size(), sizeof(SE_WCHAR *)));
    *types = static_cast<int32_t *>(calloc(t.size(), sizeof(int32_t)));
    if (!*columns || !*types) handed = SE_OUT_OF_MEMORY;
    // Texts move to the caller's arrays by pointer, in the order of the rows, so entry i describes
    // the same table in all of them.
    for (size_t i = 0; handed == SE_SUCCESS && i < c.size(); i++) {
      (*columns)[i] = c[i];
      (*types)[i] = t[i];
    }
  }
  if (handed != SE_SUCCESS) {
    // Entries without a spatial column are null, which free accepts.
    for (SE_WCHAR *p : c) free(p);
    free(*columns);
    free(*types);
    *columns = nullptr;
    *types = nullptr;
    return handed;
  }
  *count = static_cast<int32_t>(n.size());
  // When a later fetch fails, the rows read before it are still delivered with their count, and rc
  // carries the error.
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
