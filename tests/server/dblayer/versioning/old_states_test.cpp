// Scans of the older STATES layouts, each on a schema of its own: lineage
// lists held in a BLOB or a LONG RAW column (one of them longer than the
// 256 bytes fetched with the row), and lineages listed per state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_versioning.h"
#include "qel_status.h"
#include "repo_fixture.h"
#include "versioning_fixture.h"
#include "versioning_internal.h"

namespace {

using versiontest::lineage_of;

// The hexadecimal text of a lineage list's encoding.
std::u16string S_hex(const std::vector<int64_t> &ids) {
  // The buffer is sized for the same ids first, because S_encode_lineage is handed a bare pointer
  // and no capacity.
  std::vector<unsigned char> bytes(S_lineage_bytes(ids));
  S_encode_lineage(ids, bytes.data());
  std::u16string hex;
  // Two digits for each byte, leading zero included: byte 10 becomes "0A". HEXTORAW would read a
  // shorter text as different bytes.
  for (unsigned char b : bytes) hex += db_wformat("%02X", b);
  return hex;
}

// Gives 301 ids: 0, then 100 to 399. The last 300 alone encode to 600 bytes, so the list cannot
// fit in the part fetched with the row.
std::vector<int64_t> S_long_lineage() {
  std::vector<int64_t> ids{0};
  for (int64_t id = 100; id < 400; id++) ids.push_back(id);  // two bytes each
  return ids;
}

// Every row a scan delivers: its id, count and lineage.
std::string S_scan(DB_ConnectionRecord *conn, int per_state, int *last_rc) {
  SE_StateRecord rec{};
  std::string out;
  // Operation 1 opens the scan and already delivers the first row; operation 2 fetches the next.
  // The ORDER BY rides along in the condition text and fixes the order the expected strings rely
  // on.
  int rc = db_old_state_scan(conn, 1, u"1 = 1 ORDER BY state_id", per_state, &rec);
  // A missing lineage does not end the loop. Any other nonzero code does, and it goes to last_rc
  // so that the caller can tell SE_FINISHED from a failure.
  for (; rc == 0 || rc == SE_STATE_NOEXIST;
       rc = db_old_state_scan(conn, 2, nullptr, per_state, &rec)) {
    if (rc == SE_STATE_NOEXIST) {
      out += "missing;";
      continue;
    }
    std::vector<int64_t> ids = lineage_of(rec);
    // The last id is added only when there is one, as back() on an empty vector is undefined.
    // State 2 with the long list reads "2:301:301:399;", an empty state 0 reads "0:0:0;".
    out += std::to_string(rec.state_id) + ":" + std::to_string(rec.lineage_count) + ":" +
           std::to_string(ids.size()) + (ids.empty() ? "" : ":" + std::to_string(ids.back())) + ";";
  }
  *last_rc = rc;
  return out;
}

TEST(OldStates, ListsHeldInStatesRowsAreReadWhole) {
  std::string why;
  if (!repotest::prepare(&why)) GTEST_SKIP() << why;
  const std::pair<const char16_t *, const char16_t *> layouts[] = {{u"R_OLD_81", u"BLOB"},
                                                                   {u"R_OLD_801", u"LONG RAW"}};
  for (const auto &[user, type] : layouts) {
    SCOPED_TRACE(repotest::utf8(type));
    repotest::make_user(user);
    repotest::BareSchema schema(user);
    DB_ConnectionRecord *c = schema.get();
    repotest::exec(c, std::u16string(u"CREATE TABLE states (state_id INTEGER, owner NVARCHAR2(32), "
                                     u"creation_time DATE, closing_time DATE, lineage_length "
                                     u"INTEGER, lineage ") +
                          type + u")");
    // The index is also the state id. State 0's empty list becomes HEXTORAW(''), which Oracle
    // treats as NULL, so a row without a lineage value is covered too.
    const std::vector<int64_t> lineages[] = {{}, {0}, S_long_lineage()};
    for (int64_t id = 0; id < 3; id++)
      repotest::exec(c,
                     db_wformat("INSERT INTO states VALUES (%lld, 'U', SYSDATE, NULL, %d, "
                                "HEXTORAW('%U'))",
                                static_cast<long long>(id), static_cast<int>(lineages[id].size()),
                                S_hex(lineages[id]).c_str()));
    int rc = 0;
    EXPECT_EQ(S_scan(c, 0, &rc), "0:0:0;1:1:1:0;2:301:301:399;");
    EXPECT_EQ(rc, SE_FINISHED);
    SE_StateRecord rec{};
    // Reaching SE_FINISHED has already closed the scan, so a further fetch finds none open.
    EXPECT_EQ(db_old_state_scan(c, 2, nullptr, 0, &rec), SE_NO_SCAN_OPEN);
    ASSERT_EQ(db_old_state_scan(c, 1, u"state_id = 2", 0, &rec), 0);
    EXPECT_EQ(lineage_of(rec), S_long_lineage());
    // This scan was not read to its end, so operation 3 closes it explicitly.
    EXPECT_EQ(db_old_state_scan(c, 3, nullptr, 0, &rec), 0);
    // The connection comes from schema, so this must run before schema goes out of scope at the
    // end of the iteration.
    db_versioning_connection_free(c);
  }
}

TEST(OldStates, PerStateLineagesAreListedUnderTheirState) {
  std::string why;
  if (!repotest::prepare(&why)) GTEST_SKIP() << why;
  repotest::make_user(u"R_OLD_PER_STATE");
  repotest::BareSchema schema(u"R_OLD_PER_STATE");
  DB_ConnectionRecord *c = schema.get();
  // STATES has no lineage columns here, so the ids can come only from state_lineages. State 4 has
  // three rows there but is expected to list two ids ending in 2, and state 0 none despite its row
  // (0, 0), which fits a state's own id being left out.
  for (const char16_t *sql :
       {u"CREATE TABLE states (state_id INTEGER, owner NVARCHAR2(32), creation_time DATE, "
        u"closing_time DATE)",
        u"CREATE TABLE state_lineages (state_id INTEGER, lineage_id INTEGER)",
        u"INSERT INTO states VALUES (0, 'U', SYSDATE, SYSDATE)",
        u"INSERT INTO states VALUES (4, 'U', SYSDATE, NULL)",
        u"INSERT INTO states VALUES (5, 'U', SYSDATE, NULL)",
        u"INSERT INTO state_lineages VALUES (0, 0)", u"INSERT INTO state_lineages VALUES (4, 0)",
        u"INSERT INTO state_lineages VALUES (4, 2)", u"INSERT INTO state_lineages VALUES (4, 4)"})
    repotest::exec(c, sql);
  int rc = 0;
  // State 5 has no lineage rows: its row answers -172 and the scan goes on.
  EXPECT_EQ(S_scan(c, 1, &rc), "0:0:0;4:2:2:2;missing;");
  EXPECT_EQ(rc, SE_FINISHED);
  db_versioning_connection_free(c);
}

}  // namespace
