// Set-up of the raster column tests over the repository fixture: the
// registry, DBTUNE and RASTER_COLUMNS tables and the rastercolumns_util
// package in the test's schema, business tables T<n> with an ID column,
// raster column records, and a host change time the tests move.
#pragma once

#include <string>
#include <vector>

#include "db_access.h"
#include "db_raster.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace rastertest {

using repotest::utf8;

inline std::u16string S16(long long v) { return db_wformat("%lld", v); }

// The host's registration lookup of the tests: T<n> (n up to 9) is
// registration n with a raster column.
int raster_registration(void *, const SE_WCHAR *table, SE_Registration *out);

// The ST_Raster family in the master schema QEL, installed once per
// binary through the installer; false with the reason when it fails.
bool install_st_raster(std::string *why);

// A serialized form as the host writes one: its 4-byte little-endian total
// length, then bytes that seed tells apart.
std::string serialized_bytes(int32_t seed, int32_t length);

class RasterTest : public repotest::RepositoryTest {
 protected:
  void SetUp() override;
  // Table T<n> ("ID INTEGER" and the extra definitions) with its
  // TABLE_REGISTRY row.
  void business_table(int32_t n, const std::u16string &more = u"");
  // A record of raster column id on T<table> column "RASTER" of the given
  // storage kind.
  SE_RasterColumnRecord record(int32_t id, int32_t table, int32_t kind = DB_RASTER_KIND_BLOB);
  // The catalogue row, storage tables, column, index and trigger of a BLOB
  // raster column id on T<table> (made too).
  SE_RasterColumnRecord make_column(int32_t id, int32_t table);
  // The raster column of *r given to its table as the host gives it:
  // verification (r then names its table and column as stored), catalogue
  // row, storage tables, then the user column with its index and trigger
  // under reg. A refused step is a fatal failure and ends it.
  void add_column(SE_RasterColumnRecord *r, const SE_Registration &reg);
  std::string one(const std::u16string &sql) { return repotest::query(conn(), sql); }
  // Runs a statement that may fail; its status (the error stays recorded).
  int try_sql(const std::u16string &sql) {
    return db_execute_ddlsql(conn(), sql.c_str(), 1, DB_EXEC_PLAIN);
  }
  std::string list(const std::u16string &sql) { return repotest::query_list(conn(), sql); }
  // A stream (freed at tear-down) whose raster buffer size is buffer
  // bytes, set up for the raster column of T<table> selected by name
  // (privileges: 8 INSERT, 4 UPDATE, 2 SELECT).
  DB_StreamRecord *raster_stream(int32_t table, int32_t buffer, int32_t privileges = 8);
  void TearDown() override;
  // Writes a tile of data through the stream (its 4 reserved bytes
  // added); tile_size is the largest tile of the run.
  int write_tile(DB_StreamRecord *s, int32_t band, int32_t row, int32_t column, int32_t level,
                 const std::string &data, int32_t tile_size);
  // Raster id of raster column column with two bands (id*10+1, id*10+2),
  // written as the host writes them.
  void add_raster(int32_t column, int32_t id);
  // The registration of T<table> (flags as given).
  SE_Registration registration(int32_t table, int32_t flags = DB_REG_HAS_RASTER);
  std::string xerr(const DB_StreamRecord *s) const {
    return utf8(s->extended_error.message) + " " + utf8(s->extended_error.detail);
  }
  std::string xerr() const { return utf8(conn()->xerr.message) + " " + utf8(conn()->xerr.detail); }
  // The host's raster change time: reads are served from the cache while
  // it stays.
  static uint32_t tlm_;
  std::vector<DB_StreamRecord *> streams_;
  static uint32_t S_tlm(void *) { return tlm_; }
};

}  // namespace rastertest
