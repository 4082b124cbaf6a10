// Spatial-type columns and the row id of their tables on the real server:
// which described types are spatial; the row-id column found in a table
// made outside the system (a one-column primary key first, else a
// one-column unique index, only on a 32-bit integer or a NOT NULL NUMBER
// without precision); the OBJECTID column given to a table that has none.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "geometry_fixture.h"
#include "geometry_internal.h"
#include "qel_status.h"

namespace geomtest {
namespace {

using repotest::exec;
using repotest::query;
using repotest::query_list;
using repotest::utf8;

// What the host's registration lookup answers, by "OWNER.TABLE" or table
// name: a registration's object flags and row-id column, or a status.
struct HostRegistration {
  int status = SE_REGISTRATION_NOEXIST;
  int32_t object_flags = 0;
  std::u16string rowid_column = u"";
};
std::map<std::u16string, HostRegistration> g_host;

int S_lookup(void *, const SE_WCHAR *table, SE_Registration *out) {
  std::u16string name(reinterpret_cast<const char16_t *>(table));
  size_t dot = name.find(u'.');
  auto it = g_host.find(name);
  if (it == g_host.end() && dot != std::u16string::npos) it = g_host.find(name.substr(dot + 1));
  if (it == g_host.end()) return SE_REGISTRATION_NOEXIST;
  if (it->second.status != SE_SUCCESS) return it->second.status;
  out->registration_id = 1;
  out->object_flags = it->second.object_flags;
  db_wcopy(out->rowid_column, DB_COLUMN_NAME_UNITS, it->second.rowid_column.c_str());
  return SE_SUCCESS;
}

class SqltypeRowid : public GeometryTest {
 protected:
  void SetUp() override {
    GeometryTest::SetUp();
    g_host.clear();
    conn()->host_block.host_registration_cb = S_lookup;
  }
  SE_LayerRecord layer_of(const std::u16string &table) {
    SE_LayerRecord l{};
    db_wcopy(l.owner, DB_OWNER_NAME_UNITS, owner().c_str());
    db_wcopy(l.table_name, DB_TABLE_NAME_UNITS, table.c_str());
    return l;
  }
};

// ST_GEOMETRY is the connection's ST type owner's (QEL without one).
TEST(SpatialTypeTest, OwnerAndTypeName) {
  const struct {
    const char16_t *owner, *type;
    int expected;
  } cases[] = {
      {u"QEL", u"ST_GEOMETRY", 1},
      {u"qel", u"st_geometry", 1},
      {u"GIS", u"ST_GEOMETRY", 0},
      {u"MDSYS", u"SDO_GEOMETRY", 1},
      {u"", u"SDO_TOPO_GEOMETRY", 1},
      // A topology column is one only by its bare type name.
      {u"MDSYS", u"SDO_TOPO_GEOMETRY", 0},
      {u"", u"SDO_GEOMETRY", 0},
      {u"", u"ST_GEOMETRY", 0},
      {u"SCOTT", u"ST_GEOMETRY", 0},
      {u"SCOTT", u"SDO_GEOMETRY", 0},
      {u"SCOTT", u"SDO_TOPO_GEOMETRY", 0},
      {u"SYS", u"XMLTYPE", 0},
      {u"MDSYS", u"SDO_GEORASTER", 0},
  };
  for (const auto &c : cases) {
    DB_COLUMN_PARAMS p{};
    db_wcopy(p.schema_name, DB_COLUMN_NAME_CAPACITY, c.owner);
    db_wcopy(p.type_name, DB_COLUMN_NAME_CAPACITY, c.type);
    EXPECT_EQ(db_is_dbmstype_Spatial_type(nullptr, &p), c.expected)
        << utf8(c.owner) << "." << utf8(c.type);
  }
  EXPECT_EQ(db_is_dbmstype_Spatial_type(nullptr, nullptr), 0);
  auto conn = std::make_unique<DB_ConnectionRecord>();
  db_wcopy(conn->st_geometry_owner, 32, u"GIS");
  for (const char16_t *owner : {u"GIS", u"QEL"}) {
    DB_COLUMN_PARAMS p{};
    db_wcopy(p.schema_name, DB_COLUMN_NAME_CAPACITY, owner);
    db_wcopy(p.type_name, DB_COLUMN_NAME_CAPACITY, u"ST_GEOMETRY");
    EXPECT_EQ(db_is_dbmstype_Spatial_type(conn.get(), &p), owner[0] == u'G') << utf8(owner);
  }
}

// A column described from the server: SDO_GEOMETRY is spatial, a number,
// XMLTYPE and a topology geometry (described with its owner) are not.
TEST_F(SqltypeRowid, DescribedColumns) {
  exec(conn(),
       u"CREATE TABLE DESCRIBED (id INTEGER, shape MDSYS.SDO_GEOMETRY, doc SYS.XMLTYPE, "
       u"topo MDSYS.SDO_TOPO_GEOMETRY)");
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = 0, object_id = 0;
  ASSERT_EQ(db_oci_describe_all_columns(conn(), owner().c_str(), u"DESCRIBED", &cols, &count,
                                        &is_view, &object_id),
            0);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(db_is_dbmstype_Spatial_type(conn(), &cols[0]), 0);
  EXPECT_EQ(db_is_dbmstype_Spatial_type(conn(), &cols[1]), 1);
  EXPECT_EQ(db_is_dbmstype_Spatial_type(conn(), &cols[2]), 0);
  EXPECT_EQ(utf8(cols[3].schema_name), "MDSYS");
  EXPECT_EQ(db_is_dbmstype_Spatial_type(conn(), &cols[3]), 0);
  free(cols);
}

TEST_F(SqltypeRowid, FindsAUsableSingleColumnKey) {
  const struct {
    const char *name;
    std::u16string create;  // the table's columns and constraints
    std::u16string unique;  // a unique index's column, or empty
    HostRegistration host;  // the host's answer for the table
    int status;
    std::string rowid;  // the registration's row-id column after
  } cases[] = {
      {"one-column primary key before another unique integer",
       u"(id INTEGER PRIMARY KEY, code INTEGER NOT NULL)",
       u"code",
       {SE_REGISTRATION_NOEXIST},
       0,
       "ID"},
      {"composite primary key never chosen",
       u"(a INTEGER, b INTEGER, CONSTRAINT %PK PRIMARY KEY (a, b))",
       u"",
       {SE_REGISTRATION_NOEXIST},
       0,
       ""},
      {"only a NUMBER(10,2) unique column",
       u"(price NUMBER(10,2))",
       u"price",
       {SE_REGISTRATION_NOEXIST},
       0,
       ""},
      {"a NOT NULL NUMBER without precision",
       u"(n NUMBER NOT NULL, t VARCHAR2(5))",
       u"n",
       {SE_REGISTRATION_NOEXIST},
       0,
       "N"},
      {"a nullable NUMBER without precision",
       u"(n NUMBER, t VARCHAR2(5))",
       u"n",
       {SE_REGISTRATION_NOEXIST},
       0,
       ""},
      {"a 16-bit primary key: the unique integer instead",
       u"(k NUMBER(4) PRIMARY KEY, gid INTEGER)",
       u"gid",
       {SE_REGISTRATION_NOEXIST},
       0,
       "GID"},
      {"no unique index at all",
       u"(id INTEGER, t VARCHAR2(5))",
       u"",
       {SE_REGISTRATION_NOEXIST},
       0,
       ""},
      {"registered with a row-id column: nothing looked for",
       u"(id INTEGER PRIMARY KEY)",
       u"",
       {SE_SUCCESS, DB_REG_HAS_ROWID, u"OTHER"},
       0,
       ""},
      {"registered without one", u"(id INTEGER PRIMARY KEY)", u"", {SE_SUCCESS, 0, u""}, 0, "ID"},
      {"the host's lookup failing",
       u"(id INTEGER PRIMARY KEY)",
       u"",
       {SE_DB_IO_ERROR},
       SE_DB_IO_ERROR,
       ""},
  };
  int n = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string table = u"OUTSIDE" + S16(n++);
    std::u16string create = c.create;
    size_t pk = create.find(u"%PK");
    if (pk != std::u16string::npos) create.replace(pk, 3, table + u"_PK");
    exec(conn(), u"CREATE TABLE " + table + u" " + create);
    if (!c.unique.empty())
      exec(conn(), u"CREATE UNIQUE INDEX " + table + u"_UX ON " + table + u" (" + c.unique + u")");
    g_host[table] = c.host;
    SE_LayerRecord layer = layer_of(table);
    SE_Registration reg{};
    EXPECT_EQ(db_sqltype_find_rowid_column(conn(), &layer, nullptr, &reg), c.status);
    EXPECT_EQ(utf8(reg.rowid_column), c.rowid);
    EXPECT_EQ((reg.object_flags & DB_REG_HAS_ROWID) != 0, !c.rowid.empty());
  }
}

TEST_F(SqltypeRowid, ObjectIdColumnGivenToATableWithoutRowId) {
  auto columns = [&](const std::u16string &table) {
    return query_list(conn(),
                      u"SELECT column_name || ' ' || nullable FROM user_tab_columns WHERE "
                      u"table_name = '" +
                          table + u"' ORDER BY column_id");
  };
  auto indexed = [&](const std::u16string &table) {
    return query_list(conn(),
                      u"SELECT i.index_name || ' ' || c.column_name || ' ' || i.uniqueness FROM "
                      u"user_indexes i, user_ind_columns c WHERE i.index_name = c.index_name AND "
                      u"i.table_name = '" +
                          table + u"' ORDER BY 1");
  };
  SE_WCHAR index[DB_TABLE_NAME_UNITS] = {0};

  // A table of no row-id column: OBJECTID NOT NULL, its unique index, the
  // registration's flags 0x3.
  exec(conn(), u"CREATE TABLE PLAIN7 (name VARCHAR2(10))");
  SE_Registration reg{};
  reg.registration_id = 7;
  db_wcopy(reg.owner, DB_OWNER_NAME_UNITS, owner().c_str());
  EXPECT_EQ(db_sqltype_add_objectid_column(conn(), nullptr, u"PLAIN7", nullptr, &reg), 0);
  EXPECT_EQ(columns(u"PLAIN7"), "NAME Y,OBJECTID N");
  db_make_business_rowid_index_name(7, owner().c_str(), index);
  std::string unqualified = utf8(index).substr(utf8(index).find('.') + 1);
  EXPECT_EQ(indexed(u"PLAIN7"), unqualified + " OBJECTID UNIQUE");
  EXPECT_EQ(utf8(reg.rowid_column), "OBJECTID");
  EXPECT_EQ(reg.object_flags & 0x3, 0x3);

  // An OBJECTID column there already: the registration keeps the row-id
  // column it names and no index is made.
  exec(conn(), u"CREATE TABLE PLAIN8 (objectid INTEGER, gid INTEGER)");
  SE_Registration named{};
  named.registration_id = 8;
  db_wcopy(named.rowid_column, DB_COLUMN_NAME_UNITS, u"GID");
  EXPECT_EQ(db_sqltype_add_objectid_column(conn(), nullptr, u"PLAIN8", nullptr, &named), 0);
  EXPECT_EQ(utf8(named.rowid_column), "GID");
  EXPECT_EQ(named.object_flags, 0);
  EXPECT_EQ(indexed(u"PLAIN8"), "");

  // A row-id column known to the host or to the given registration: the
  // table is left alone.
  exec(conn(), u"CREATE TABLE PLAIN9 (name VARCHAR2(10))");
  g_host[u"PLAIN9"] = {SE_SUCCESS, DB_REG_HAS_ROWID, u"NAME"};
  SE_Registration fresh{};
  EXPECT_EQ(db_sqltype_add_objectid_column(conn(), nullptr, u"PLAIN9", nullptr, &fresh), 0);
  g_host.clear();
  SE_Registration has{};
  has.object_flags = DB_REG_HAS_ROWID;
  EXPECT_EQ(db_sqltype_add_objectid_column(conn(), nullptr, u"PLAIN9", nullptr, &has), 0);
  EXPECT_EQ(columns(u"PLAIN9"), "NAME Y");

  // A multiversioned table: its adds table gets the column too.
  exec(conn(), u"CREATE TABLE PLAIN10 (name VARCHAR2(10))");
  exec(conn(), u"CREATE TABLE A10 (name VARCHAR2(10))");
  SE_Registration versioned{};
  versioned.registration_id = 10;
  versioned.object_flags = DB_REG_MULTIVERSION;
  EXPECT_EQ(db_sqltype_add_objectid_column(conn(), nullptr, u"PLAIN10", u"A10", &versioned), 0);
  EXPECT_EQ(columns(u"PLAIN10"), "NAME Y,OBJECTID N");
  EXPECT_EQ(columns(u"A10"), "NAME Y,OBJECTID N");

  // The host's lookup failing otherwise is returned, nothing added.
  exec(conn(), u"CREATE TABLE PLAIN11 (name VARCHAR2(10))");
  g_host[u"PLAIN11"] = {SE_DB_IO_ERROR};
  SE_Registration failing{};
  EXPECT_EQ(db_sqltype_add_objectid_column(conn(), nullptr, u"PLAIN11", nullptr, &failing),
            SE_DB_IO_ERROR);
  EXPECT_EQ(columns(u"PLAIN11"), "NAME Y");
}

}  // namespace
}  // namespace geomtest
