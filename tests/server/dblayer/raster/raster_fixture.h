// Set-up of the raster column tests over the repository fixture: the
// registry, DBTUNE and RASTER_COLUMNS tables and the rastercolumns_util
// package in the test's schema, business tables T<n> with an ID column,
// raster column records, and a host change time the tests move.
#pragma once

#include <string>

#include "db_access.h"
#include "db_raster.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace rastertest {

using repotest::utf8;

inline std::u16string S16(long long v) { return db_wformat("%lld", v); }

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
  std::string one(const std::u16string &sql) { return repotest::query(conn(), sql); }
  std::string list(const std::u16string &sql) { return repotest::query_list(conn(), sql); }
  std::string xerr() const { return utf8(conn()->xerr.message) + " " + utf8(conn()->xerr.detail); }
  // The host's raster change time: reads are served from the cache while
  // it stays.
  static uint32_t tlm_;
  static uint32_t S_tlm(void *) { return tlm_; }
};

}  // namespace rastertest
