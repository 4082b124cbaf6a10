// The life-cycle suite's host: the part of a spatial data server that the
// suite plays. Once per binary it makes the repository owner QEL and the
// data owner LC_OWNER, installs the repository with the setup driver (or
// finds them in a database cloned from a base that has them), and
// opens LC_OWNER's connection as the server does (server configuration,
// instance init, layer cache) with the server's callbacks: registration
// look-ups from the registry, feature-id and document-id ranges, change
// times. The program's own arguments (--features N --seed S) are read here.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "qel_log.h"

namespace lifecycle {

// --features N (rows per case) and --seed S; small defaults for CI.
struct Options {
  int features = 12;
  uint32_t seed = 36;
};
const Options &options();

inline constexpr const char16_t *kOwner = u"LC_OWNER";
// The DBTUNE keyword whose binary attributes are LONG RAW columns.
inline constexpr const char16_t *kLongRawKeyword = u"LC_LONGRAW";

// UTF-8 of UTF-16 text, for messages.
std::string utf8(const std::u16string &s);
std::u16string u16(const std::string &s);
std::u16string num(long long v);

// The server's side of one connection of LC_OWNER.
class Host {
 public:
  // Installs the repository once per binary, then opens the connection;
  // ok() says whether both worked, why() why not.
  Host();
  ~Host();
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  bool ok() const { return conn_ != nullptr; }
  const std::string &why() const { return why_; }
  DB_ConnectionRecord *conn() const { return conn_; }

  // Ids the server hands out: registrations and layers are numbered by
  // the host; raster columns too.
  int32_t next_registration_id() { return ++last_registration_; }
  int32_t next_layer_id() { return ++last_layer_; }
  int32_t next_rastercolumn_id() { return ++last_rastercolumn_; }
  // Marks every cached layer and raster column stale (the host stamps a
  // change time after it changes a layer's catalogue).
  void touch() { epoch_++; }
  // While a read is set up the server answers the library's registration
  // look-ups from memory (a read changes no registration): the first
  // look-up of a table reads the registry, the rest of the read takes its
  // answer. The memory goes when the read is set up.
  class HeldRegistrations {
   public:
    explicit HeldRegistrations(Host &h) : h_(h) { h_.hold_ = true; }
    ~HeldRegistrations() {
      h_.hold_ = false;
      h_.held_.clear();
    }
    HeldRegistrations(const HeldRegistrations &) = delete;
    HeldRegistrations &operator=(const HeldRegistrations &) = delete;

   private:
    Host &h_;
  };
  // The next document id of a registration's XML column.
  int32_t next_doc_id(int32_t registration_id, const std::u16string &column);
  // True the first time a case of the kind runs on this connection: the
  // statements a connection keeps for good are prepared by the first case
  // of their kind on it.
  bool first_case_of(const std::string &kind) { return kinds_.insert(kind).second; }

  // The connection's extended error, for messages.
  std::string xerr() const;
  // The stream's extended error.
  static std::string xerr(const DB_StreamRecord *s);

  // Plain reads for the suite's checks (not the library's operations):
  // the first column of every row, as text, joined with ","; -1 / "" for
  // none. Failures fail the test.
  std::string list(const std::u16string &sql);
  long long count(const std::u16string &sql);
  bool exists(const std::u16string &object_name);  // a dictionary object of LC_OWNER

 private:
  static int32_t S_fid_range(void *host, int32_t layer_id, int32_t count);
  static int32_t S_doc_range(void *host, int32_t registration_id, const SE_COLUMN_DEFW *column,
                             int32_t count);
  static int S_registration(void *host, const SE_WCHAR *table, SE_Registration *out);
  static uint32_t S_layer_time(void *host, int32_t layer_id);
  static uint32_t S_raster_time(void *host);

  DB_ConnectionRecord *conn_ = nullptr;
  DB_ServerConfigRecord config_{};
  SE_ERRLOG log_ = nullptr;
  std::string why_;
  bool hold_ = false;
  std::map<std::u16string, SE_Registration> held_;
  std::map<int32_t, int32_t> next_fid_;
  std::map<std::pair<int32_t, std::u16string>, int32_t> next_doc_;
  int32_t last_registration_ = 100, last_layer_ = 100, last_rastercolumn_ = 100;
  uint32_t epoch_ = 1;
  std::set<std::string> kinds_;
};

}  // namespace lifecycle
