// B-tree indexes of plain tables against the real server: several created
// in one call (all or none), described back in index and column order with
// function-based indexes left out, the table of an index, and one index
// from a column list with a storage clause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_instance.h"
#include "db_registry.h"
#include "qel_status.h"
#include "registry_internal.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

using TableIndexes = RepositoryTest;

// A definition over the caller's column names and orders.
struct Def {
  DB_IndexDefinition d{};
  std::vector<std::u16string> names;
  std::vector<SE_WCHAR *> pointers;
  std::vector<int32_t> orders;
  Def(const char16_t *index, std::vector<std::u16string> columns, int32_t unique,
      std::vector<int32_t> sort = {})
      : names(std::move(columns)), orders(std::move(sort)) {
    std::u16string n(index);
    std::copy(n.begin(), n.end(), d.index_name);
    for (std::u16string &c : names) pointers.push_back(c.data());
    if (orders.empty()) orders.assign(names.size(), 1);
    d.column_count = static_cast<int16_t>(names.size());
    d.column_names = pointers.data();
    d.sort_orders = orders.data();
    d.unique = unique;
  }
};

// "NAME[u]:COL,COL" per index, joined with " ".
std::string S_describe(DB_ConnectionRecord *conn, const char16_t *table, int *status) {
  int16_t count = -1;
  DB_IndexDefinition *defs = nullptr;
  *status = DB_table_describe_indexes(conn, table, &count, &defs);
  std::string out;
  for (int16_t i = 0; i < count; i++) {
    out += (i ? " " : "") + utf8(defs[i].index_name) + (defs[i].unique ? "u" : "") + ":";
    for (int16_t c = 0; c < defs[i].column_count; c++)
      out += (c ? "," : "") + utf8(defs[i].column_names[c]);
  }
  db_free_index_defs(defs, count);
  return out;
}

// The host's registration callback answering only for the current user's
// table kRegistered as stored (its parts read as SQL writes them).
const char16_t *kRegistered = u"";
DB_ConnectionRecord *kRegistryConn = nullptr;
int S_registered_only(void *, const SE_WCHAR *table, SE_Registration *reg) {
  std::u16string owner, name;
  if (!db_table_stored_parts(kRegistryConn, table, kRegistryConn->user_name, &owner, &name) ||
      owner != kRegistryConn->user_name || name != kRegistered)
    return SE_REGISTRATION_NOEXIST;
  *reg = SE_Registration{};
  reg->object_flags = DB_REG_ARCHIVING;
  return SE_SUCCESS;
}

// The registration of the table named is asked for as SQL writes that
// table: "Gsq" (or "Gs q"), registered beside GSQ (or "GS Q"), is found.
TEST_F(TableIndexes, TheRegistrationOfTheTableAsStoredIsFound) {
  kRegistryConn = conn();
  DB_RegistrationCallback kept = conn()->host_block.host_registration_cb;
  conn()->host_block.host_registration_cb = S_registered_only;
  for (const char16_t *table : {u"Gsq", u"Gs q"}) {
    kRegistered = table;
    std::u16string quoted = u"\"" + std::u16string(table) + u"\"";
    EXPECT_EQ(DB_table_create_indexes(conn(), quoted.c_str(), 0, nullptr, nullptr, 0), 0)
        << utf8(table);
  }
  conn()->host_block.host_registration_cb = kept;
}

TEST_F(TableIndexes, CreatedDescribedAndDropped) {
  exec(conn(), u"CREATE TABLE roads (id INTEGER, name VARCHAR2(20), kind INTEGER)");
  exec(conn(), u"CREATE INDEX roads_fn_ix ON roads (UPPER(name))");
  Def defs[] = {Def(u"roads_id_uk", {u"id"}, 1),
                Def(u"roads_kn_ix", {u"kind", u"name"}, 0, {1, 2})};
  DB_IndexDefinition two[] = {defs[0].d, defs[1].d};
  ASSERT_EQ(DB_table_create_indexes(conn(), u"roads", 2, two, nullptr, 0), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(),
                  u"SELECT descend FROM user_ind_columns WHERE index_name = "
                  u"'ROADS_KN_IX' AND column_name = 'NAME'"),
            "DESC");
  int status = -1;
  EXPECT_EQ(S_describe(conn(), u"roads", &status), "ROADS_ID_UKu:ID ROADS_KN_IX:KIND,NAME");
  EXPECT_EQ(status, 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(S_describe(conn(), (owner() + u".ROADS").c_str(), &status),
            "ROADS_ID_UKu:ID ROADS_KN_IX:KIND,NAME");
  EXPECT_EQ(S_describe(conn(), u"gone", &status), "");
  EXPECT_EQ(status, 0);

  SE_WCHAR table[DB_TABLE_NAME_UNITS] = {0};
  EXPECT_EQ(DB_table_get_name_from_index_name(conn(), u"roads_kn_ix", table), 0);
  EXPECT_EQ(utf8(table), "ROADS");
  EXPECT_EQ(DB_table_get_name_from_index_name(conn(), u"no_ix", table), SE_INDEX_NOEXIST);

  EXPECT_EQ(DB_table_drop_index(conn(), u"roads", u"roads_kn_ix"), 0);
  EXPECT_EQ(S_describe(conn(), u"roads", &status), "ROADS_ID_UKu:ID");
}

// The third definition fails: the two made before it are dropped again.
TEST_F(TableIndexes, AllOrNone) {
  exec(conn(), u"CREATE TABLE parcels (id INTEGER, name VARCHAR2(20))");
  exec(conn(), u"CREATE INDEX parcels_taken ON parcels (name)");
  struct Case {
    const char *what;
    Def third;
    int status;
  } cases[] = {
      {"missing column", Def(u"p_c_ix", {u"nosuch"}, 0), SE_ATTR_NOEXIST},
      {"name taken", Def(u"parcels_taken", {u"id"}, 0), SE_INDEX_EXISTS},
      {"column text stays one name", Def(u"p_c_ix", {u"id) --"}, 0), SE_ATTR_NOEXIST},
      {"column with a quote", Def(u"p_c_ix", {u"id\") --"}, 0), SE_INVALID_PARAM_VALUE},
  };
  for (Case &c : cases) {
    Def a(u"p_a_ix", {u"id"}, 0), b(u"p_b_ix", {u"id", u"name"}, 1);
    DB_IndexDefinition three[] = {a.d, b.d, c.third.d};
    EXPECT_EQ(DB_table_create_indexes(conn(), u"parcels", 3, three, nullptr, 0), c.status)
        << c.what;
    EXPECT_EQ(query_list(conn(),
                         u"SELECT index_name FROM user_indexes WHERE table_name = "
                         u"'PARCELS' ORDER BY index_name"),
              "PARCELS_TAKEN")
        << c.what;
  }
  Def a(u"p_a_ix", {u"id"}, 0);
  EXPECT_EQ(DB_table_create_indexes(conn(), u"gone", 1, &a.d, nullptr, 0), SE_TABLE_NOEXIST);
}

TEST_F(TableIndexes, IndexFromColumnList) {
  exec(conn(), u"CREATE TABLE lots (id INTEGER, name VARCHAR2(20))");
  const SE_WCHAR *columns[] = {u"name", u"id"};
  EXPECT_EQ(
      db_table_create_index_by_config_string(conn(), u"lots", columns, 2, u"lots_ix", u"PCTFREE 0"),
      0)
      << utf8(conn()->xerr.message);
  int status = -1;
  EXPECT_EQ(S_describe(conn(), u"lots", &status), "LOTS_IX:NAME,ID");
  EXPECT_EQ(
      db_table_create_index_by_config_string(conn(), u"lots", columns, 2, u"lots_ix", nullptr),
      SE_INDEX_EXISTS);
}

}  // namespace
}  // namespace repotest
