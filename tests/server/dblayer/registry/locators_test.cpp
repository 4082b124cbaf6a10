// Locators against the real server: written with and without properties
// through locator_util, read back by name, id and condition, their
// properties replaced, and deleted with the tables that lose their only
// locator reported; the locators of a registered table and the removal of
// one binding.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "db_instance.h"
#include "db_registry.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_memory.h"
#include "qel_status.h"
#include "registry_records.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// Ends in nullptr because load_packages is given no count.
const char *const kPackages[] = {"registry_util", "metadata_util", "locator_util", nullptr};

// Frees the two property arrays but not the record, which is either a local of the test or an
// element of the array that list() frees. The caller's record must be filled again by a read
// before it is passed here a second time.
void S_free(SE_LocatorRecord *r) {
  SES_free_wstring_array(r->property_names);
  SES_free_wstring_array(r->property_values);
}

// The captured log, one line after another.
std::string S_lines(const dbtest::LogCapture &log) {
  std::string out;
  for (const std::string &l : log.lines()) out += l;
  return out;
}

// "name[category]:p=v;p=v" of a record.
std::string S_text(const SE_LocatorRecord &r) {
  std::string out = utf8(r.name) + "[" + utf8(r.category) + "]:";
  // Only num_properties bounds the loop, so a record with no properties and null arrays gives just
  // "streets[ADDRESS]:", while two properties give "Style=US;Empty=" with the separator before the
  // second.
  for (int32_t i = 0; i < r.num_properties; i++)
    out += (i ? ";" : "") + utf8(r.property_names[i]) + "=" + utf8(r.property_values[i]);
  return out;
}

// Fixture that gives each test the registry and locator tables and the packages, with helpers to
// build locators, register tables and bind the two together.
class Locators : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    // A skip in the base SetUp returns only from that function, so this one has to stop by itself
    // before it uses the connection.
    if (IsSkipped()) return;
    ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0);
    ASSERT_EQ(DB_instance_qellocators_table_create(conn(), nullptr), 0)
        << utf8(conn()->xerr.message);
    load_packages(owner(), kPackages);
  }
  // Sets only the property count. The names and values stay null here and are passed to the insert
  // or update as separate arrays, which must hold nprops entries.
  SE_LocatorRecord locator(int32_t id, const char16_t *name, const char16_t *category,
                           int32_t nprops) {
    SE_LocatorRecord r{};
    r.locator_id = id;
    put_text(r.name, name);
    put_text(r.owner, owner());
    put_text(r.category, category);
    r.type = 1;
    r.num_properties = nprops;
    return r;
  }
  // Returns the listed locators as S_text joined by spaces, with the call's result in *status.
  // When the call fails and leaves count at 0, the text is empty. Each element's property arrays
  // are freed before the array that holds them.
  std::string list(const char16_t *where, int *status) {
    SE_LocatorRecord *all = nullptr;
    int32_t count = 0;
    *status = DB_locator_get_info_list(conn(), where, &all, &count);
    std::string out;
    for (int32_t i = 0; i < count; i++) {
      out += (i ? " " : "") + S_text(all[i]);
      S_free(&all[i]);
    }
    free(all);
    return out;
  }
  void register_table(int32_t reg_id, const char16_t *table) {
    SE_Registration reg{};
    reg.registration_id = reg_id;
    put_text(reg.owner, owner());
    put_text(reg.table_name, table);
    EXPECT_EQ(DB_sp_registry_def_insert(conn(), &reg), 0) << utf8(conn()->xerr.message);
  }
  // Binds the table to the locator.
  void bind(const char16_t *table, int32_t locator_id) {
    // A binding is a metadata row on the table, whose "Locator ID" property holds the locator's id
    // as text.
    SE_MetadataRecord m{};
    put_text(m.object_name, table);
    put_text(m.object_owner, owner());
    m.object_type = 1;
    put_text(m.class_name, u"QEL internal");
    put_text(m.property, u"Locator ID");
    // Makes a single digit, 2 giving "2", so the locator id must lie between 0 and 9.
    put_text(m.prop_value, std::u16string(1, u'0' + locator_id));
    EXPECT_EQ(DB_sp_metadata_def_insert(conn(), &m, 1), 0) << utf8(conn()->xerr.message);
  }
};

TEST_F(Locators, WrittenAndReadBack) {
  SE_LocatorRecord streets = locator(1, u"streets", u"ADDRESS", 0);
  ASSERT_EQ(DB_sp_qellocators_def_insert(conn(), &streets, nullptr, nullptr, nullptr), 0)
      << utf8(conn()->xerr.message);
  const SE_WCHAR *names[] = {u"Style", u"Empty"}, *values[] = {u"US", u""};
  int32_t record_ids[] = {0, 0};
  SE_LocatorRecord parcels = locator(2, u"parcels", u"PARCEL", 2);
  ASSERT_EQ(DB_sp_qellocators_def_insert(conn(), &parcels, record_ids, names, values), 0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);

  SE_LocatorRecord r{};
  ASSERT_EQ(DB_locator_get_info(conn(), u"streets", &r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(r.num_properties, 0);
  // Without properties no array is allocated, so this record needs no S_free before it is reused.
  EXPECT_EQ(r.property_names, nullptr);
  EXPECT_EQ(S_text(r), "streets[ADDRESS]:");
  // A name is found both bare and qualified by its owner.
  std::u16string qualified = owner() + u".parcels";
  ASSERT_EQ(DB_locator_get_info(conn(), qualified.c_str(), &r), 0);
  EXPECT_EQ(S_text(r), "parcels[PARCEL]:Style=US;Empty=");
  S_free(&r);
  ASSERT_EQ(DB_locator_get_info_by_id(conn(), 2, &r), 0);
  EXPECT_EQ(r.locator_id, 2);
  S_free(&r);
  // Names are matched by case: the stored name is "streets".
  EXPECT_EQ(DB_locator_get_info(conn(), u"STREETS", &r), SE_LOCATOR_NOEXIST);
  EXPECT_EQ(DB_locator_get_info_by_id(conn(), 9, &r), SE_LOCATOR_NOEXIST);

  // A null, blank or bare WHERE condition lists every locator, a leading "where" is accepted in
  // either case, and text carrying a second statement is refused with nothing listed.
  struct Case {
    const char *what;
    const char16_t *where;
    int status;
    std::string listed;
  } cases[] = {
      {"all", nullptr, 0, "streets[ADDRESS]: parcels[PARCEL]:Style=US;Empty="},
      {"blank", u" \t", 0, "streets[ADDRESS]: parcels[PARCEL]:Style=US;Empty="},
      {"where alone", u"WHERE  ", 0, "streets[ADDRESS]: parcels[PARCEL]:Style=US;Empty="},
      {"condition", u"where category = 'ADDRESS'", 0, "streets[ADDRESS]:"},
      {"no SQL", u"1 = 1; DELETE FROM locators", SE_INVALID_PARAM_VALUE, ""},
  };
  for (const Case &c : cases) {
    int status = -1;
    // The call to list sets status, so this check has to come before the one on status.
    EXPECT_EQ(list(c.where, &status), c.listed) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
  }

  const SE_WCHAR *new_names[] = {u"Style"}, *new_values[] = {u"EU"};
  // The update replaces the whole set of properties: with a count of 1, Style becomes EU and Empty
  // is gone.
  parcels.num_properties = 1;
  EXPECT_EQ(DB_sp_qellocators_def_update(conn(), &parcels, record_ids, new_names, new_values), 0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_locator_get_info_by_id(conn(), 2, &r), 0);
  EXPECT_EQ(S_text(r), "parcels[PARCEL]:Style=EU");
  S_free(&r);
  // An update of an id that was never inserted reports it and does not add a row.
  SE_LocatorRecord unknown = locator(7, u"gone", u"X", 0);
  EXPECT_EQ(DB_sp_qellocators_def_update(conn(), &unknown, nullptr, nullptr, nullptr),
            SE_LOCATOR_NOEXIST);
}

// Deleting a locator reports the tables bound to it alone; a table's
// locators are listed and one binding removed.
TEST_F(Locators, TablesLoseTheirLocator) {
  SE_LocatorRecord one = locator(1, u"one", u"C", 0), two = locator(2, u"two", u"C", 0);
  ASSERT_EQ(DB_sp_qellocators_def_insert(conn(), &one, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(DB_sp_qellocators_def_insert(conn(), &two, nullptr, nullptr, nullptr), 0);
  register_table(11, u"ONLY_ONE");
  register_table(12, u"BOTH");
  // ONLY_ONE hangs on locator 1 alone and BOTH on 1 and 2, so deleting locator 1 must report
  // registration 11 and not 12.
  bind(u"ONLY_ONE", 1);
  bind(u"BOTH", 1);
  bind(u"BOTH", 2);
  SE_Registration both{};
  both.registration_id = 12;
  put_text(both.owner, owner());
  put_text(both.table_name, u"BOTH");
  int32_t *ids = nullptr, count = 0;
  ASSERT_EQ(DB_registered_table_get_locator(conn(), &both, &ids, &count), 0);
  ASSERT_EQ(count, 2);
  // The sum 1 + 2 accepts the ids in either order.
  EXPECT_EQ(ids[0] + ids[1], 3);
  free(ids);

  ids = nullptr;
  count = 0;
  EXPECT_EQ(DB_sp_qellocators_def_delete(conn(), 1, &ids, &count), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(ids[0], 11);
  free(ids);
  // The delete also removes the bindings to locator 1, including the one of BOTH, which was not
  // reported.
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM metadata WHERE prop_value = '1'"), "0");
  int status = -1;
  EXPECT_EQ(list(nullptr, &status), "two[C]:");

  // Starts at -1 so that the 1 expected below must come from the call. It is 1 because locator 2
  // was the last one bound to BOTH, the binding to 1 having gone with its locator.
  int32_t none_other = -1;
  EXPECT_EQ(DB_registered_table_delete_locator(conn(), &both, 2, &none_other), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(none_other, 1);
  ids = nullptr;
  EXPECT_EQ(DB_registered_table_get_locator(conn(), &both, &ids, &count), 0);
  // count still held 1 from the delete, so this also shows that an empty result resets it.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ids, nullptr);
}

// A read that fails at execute (snapshot too old) is logged in the
// reader's own line, with the Oracle error recorded: the list's and the
// one locator's.
TEST_F(Locators, AFailedReadIsLoggedInItsOwnWords) {
  SE_LocatorRecord one = locator(1, u"one", u"C", 0);
  ASSERT_EQ(DB_sp_qellocators_def_insert(conn(), &one, nullptr, nullptr, nullptr), 0);
  {
    dbtest::LogCapture log;
    // The fault is picked by a piece of the statement's text, here the list's ordering, and raises
    // ORA-01555. It is cleared right after the call so that later statements run normally.
    QELOCIExecuteFault("ORDER BY locator_id", 1555);
    int status = 0;
    EXPECT_EQ(list(nullptr, &status), "");
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(status, SE_DB_IO_ERROR);
    EXPECT_EQ(conn()->xerr.dbms_error, 1555);
    // The text is compared exactly, including the capital T in "ExecuTe", which the other reader's
    // line does not have.
    EXPECT_TRUE(log.contains("DB_locator_get_info_list ExecuTe/Fetch error (1555)."))
        << S_lines(log);
  }
  dbtest::LogCapture log;
  // The look-up by id has no such ordering, so its fault is matched on its condition. Its log line
  // names S_locator_get_info, not the function called here.
  QELOCIExecuteFault("WHERE locator_id", 1555);
  SE_LocatorRecord r{};
  EXPECT_EQ(DB_locator_get_info_by_id(conn(), 1, &r), SE_DB_IO_ERROR);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ(conn()->xerr.dbms_error, 1555);
  EXPECT_TRUE(log.contains("S_locator_get_info Execute/Fetch error (1555).")) << S_lines(log);
}

}  // namespace
}  // namespace repotest
