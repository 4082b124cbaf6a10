// Set-up of the archiving tests: a schema of its own per test with the
// registry, column registry and archives tables and their packages, a
// registered table PARCELS (row-id column ID, a unique index on CODE)
// holding rows, and helpers that read the server's clock and run plain SQL.
#pragma once

#include <time.h>

#include <string>
#include <vector>

#include "db_archive.h"
#include "repo_fixture.h"

namespace archivetest {

using repotest::query;
using repotest::query_list;
using repotest::utf8;

constexpr int32_t kParcelsId = 1;

class ArchiveTest : public repotest::RepositoryTest {
 protected:
  void SetUp() override;
  // PARCELS made, registered (id kParcelsId) and filled through the
  // library with the given number of rows (ID 1..n, NAME p<ID>, CODE 10*ID).
  void make_parcels(int rows);
  SE_Registration parcels() const;
  // The registration of PARCELS' history table PARCELS_H: id 2, row-id
  // column HID, a layer, the history-table flag.
  SE_Registration parcels_history() const;
  // Runs one statement and commits; fails the test on an error.
  void run(const std::u16string &sql);
  // The lineage subquery text of suffix c: the states of lineage
  // ":lineage_name<c>" after ":start_id<c>" up to ":state_id<c>".
  std::u16string lineage_range(char c) const;
  // The archive pass of archiving at moment `when` over the states of
  // lineage 1 after state 0 up to state 1 (the three subqueries of
  // lineage_range); its status.
  int archive_pass(const SE_Registration &archiving, int64_t when);
  // The archive information of a history table (qualified with the test's
  // schema; none when empty) with date columns H_FROM and H_TO.
  SE_ArchiveInfo history_info(const std::u16string &history_table) const;
  // Column records with the given names.
  static std::vector<SE_COLUMN_DEFW> named_columns(const std::vector<std::u16string> &names);
  // Runs the statements of a null-terminated list.
  void run_all(const char16_t *const *statements);
  // Runs sql once with ":d" bound to bytes as LONG RAW.
  void run_with_bytes(const std::u16string &sql, const std::vector<unsigned char> &bytes);
  // A server UTC moment as an OLE date after every edit made so far and
  // before every edit made next; the transactions that read it are ended.
  double server_moment();
  std::string q(const std::u16string &sql) { return query(conn(), sql); }
  std::string list(const std::u16string &sql) { return query_list(conn(), sql); }
};

// A zeroed stream record on conn, freed at destruction.
class BareStream {
 public:
  explicit BareStream(DB_ConnectionRecord *conn);
  ~BareStream();
  DB_StreamRecord *get() const { return s_; }
  DB_StreamRecord *operator->() const { return s_; }

 private:
  DB_StreamRecord *s_;
};

std::u16string u16(const std::string &s);

// A calendar record of a full year (2010) and a month 1 to 12; the year is
// stored as given.
struct tm calendar(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Runs a prepared statement whose one column is text and joins up to 50
// rows with ","; the statement is freed. Failures fail the test.
std::string fetch_joined(DB_ConnectionRecord *conn, DB_SDA_DEF *sda);

}  // namespace archivetest
