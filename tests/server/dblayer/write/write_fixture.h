// Set-up of the stream-write tests over the geometry tests' fixture: a
// registration record of a table, column definitions, and one host row
// built from integers, texts and shapes.
#pragma once

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "db_logfile.h"
#include "db_query.h"
#include "db_state_records.h"
#include "db_write.h"
#include "geometry_fixture.h"
#include "qel_status.h"

namespace writetest {

using geomtest::S16;

// A registration of owner.table with row-id column "ID".
SE_Registration registration(int32_t id, const std::u16string &owner, const std::u16string &table,
                             int32_t object_flags);

SE_COLUMN_DEFW column(const std::u16string &name, int32_t type, int32_t size = 0);

// The host's values of one row: one slot per column kept alive here.
struct Row {
  std::vector<int16_t> indicators;
  std::vector<void *> values;
  std::vector<int32_t> ints;
  std::vector<std::u16string> texts;
  explicit Row(size_t n) : indicators(n, 1), values(n, nullptr), ints(n, 0), texts(n) {}
  void set_int(size_t i, int32_t v) {
    ints[i] = v;
    values[i] = &ints[i];
    indicators[i] = 2;
  }
  void set_text(size_t i, const std::u16string &v) {
    texts[i] = v;
    values[i] = texts[i].data();
    indicators[i] = 2;
  }
  void set_value(size_t i, void *v) {
    values[i] = v;
    indicators[i] = 2;
  }
};

// The character set form of the bind named name on sda (SQLCS_IMPLICIT
// or SQLCS_NCHAR), 255 when it has no bind.
unsigned char bind_form(DB_SDA_DEF *sda, const char *name);

// n bytes of a pattern that seed varies (no run of one byte).
inline std::vector<unsigned char> pattern_bytes(size_t n, unsigned seed) {
  std::vector<unsigned char> b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>((i * 131 + seed) >> 3);
  return b;
}

// The bytes as upper-case hex digits, as RAWTOHEX writes them.
inline std::string hex_digits(const std::vector<unsigned char> &b) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Copies the feature row of f11 that fid_sql (a scalar subquery) names as
// feature new_fid. A LONG RAW points column, which no INSERT ... SELECT
// may copy, follows through the library's piecewise copy.
void copy_feature(DB_ConnectionRecord *conn, const std::u16string &fid_sql, int32_t new_fid);

// The LONG RAW column PIC of the one row of table where picks, read whole
// through the library's piecewise reader: its bytes, "null", or "failed
// <status>".
std::string longraw_pic(DB_ConnectionRecord *conn, const std::u16string &table,
                        const std::u16string &where);

// The ids of the log named owner.name, ascending (read through a log
// descriptor of its own); empty when the log cannot be read.
inline std::vector<int32_t> logged_ids(DB_ConnectionRecord *conn, const std::u16string &name) {
  SE_LogFile log{};
  int32_t fd = 0;
  std::vector<int32_t> ids;
  if (DB_log_get_by_name(conn, name.c_str(), &log) != SE_SUCCESS ||
      DB_log_open(conn, &log, 0, &fd) != SE_SUCCESS)
    return ids;
  for (;;) {
    std::vector<int32_t> batch(100, 0);
    int32_t n = 0;
    int rc = DB_log_get_id_list(conn, fd, 100, batch.data(), &n);
    if (rc != SE_SUCCESS && rc != SE_FINISHED) break;
    ids.insert(ids.end(), batch.begin(), batch.begin() + (n > 0 ? n : 0));
    if (rc == SE_FINISHED || n == 0) break;
  }
  DB_log_close(conn, fd);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// One 32-bit integer parameter of a stream (its " ?" marker), given the
// value of id at each execution; the record outlives the stream's uses.
struct IntParameter {
  DB_ParameterType type[1] = {};
  DB_ParameterValue value[1] = {};
  int32_t id = 0;
  int16_t indicator = 0;
  explicit IntParameter(DB_StreamRecord *s) {
    type[0].qel_type = DB_COLTYPE_INT32;
    value[0].value = &id;
    value[0].indicator = &indicator;
    DB_stream_set_parameter_info(s, 1, type, value);
  }
};

// The selection of state over the table entry (state 5 on lineage 1, any
// other on lineage 2, both over state 0), written into out; lineage keeps
// the lineage text alive.
void select_state(int64_t state, const DB_StateSelectTable *entry, std::u16string *lineage,
                  DB_StateSelect *out);

// A layer case of the annotation and CAD tests: the layer's eflags and
// mask, and per row of the five shape kinds (WriteTest::anno_shape) v (a
// SE_ANNO_CAD_DATA value) or - (NULL), then the SE_ANNO_TEXT value.
struct AnnoLayerCase {
  const char *name;
  int32_t eflags;
  int32_t mask;
  const char *expected;
};
const std::vector<AnnoLayerCase> &anno_layer_cases();

class WriteTest : public geomtest::GeometryTest {
 protected:
  // An SDO_GEOMETRY layer table T<id> (ID, SHAPE) with eflags and the
  // layer mask, its annotation columns added by the layer operation.
  void make_anno_layer(int32_t id, int32_t eflags, int32_t mask);
  // Shape kind 1 to 5 of the annotation tests for layer id (1 plain, 2
  // with an annotation, 3 with the host's own CAD data, 4 both, 5 NULL:
  // null), kept alive in keep.
  geomtest::Feature *anno_shape(std::vector<std::unique_ptr<geomtest::Feature>> *keep, int32_t id,
                                int kind);
  // "id:<value>:<text>" of table's rows by id, the value v or - (bytes:
  // its hex digits or -).
  std::string anno_values(const std::u16string &table, bool bytes);
  // A stream without a layer.
  DB_StreamRecord *plain_stream(int32_t rows = 10) { return open_stream(0, rows); }
  // Layer id's table T<id> (binary storage) with rows 1..n, each with a
  // small square feature and its grid rows, written by an insert stream;
  // by_layer_operations: F<id>, S<id>, the cascade trigger and the shape
  // index made by the layers subsystem, else F<id> and S<id> by hand.
  void layer_rows(int32_t id, int n, bool by_layer_operations = false);
  // A square of side 1 at (x, 10) in the layer's reference, compressed.
  void square(geomtest::Feature &f, int32_t id, double x);
  // An array-insert stream of table's ID and NAME (a text of name_units)
  // under reg into state (0: the table itself); null when a step fails
  // (the failure is recorded).
  DB_StreamRecord *id_name_inserter(const SE_Registration &reg, const std::u16string &table,
                                    int64_t state, int32_t name_units);
  // The column definitions of those streams, which the streams keep.
  std::deque<std::array<SE_COLUMN_DEFW, 2>> id_name_defs_;
  // One row through such a stream (its new id logged into log_fd when
  // given); the insert's status.
  static int insert_id_name(DB_StreamRecord *s, int32_t id, const std::u16string &name,
                            int32_t log_fd = 0);
  // The text a stream's insert statement was prepared with.
  static std::u16string prepared(const DB_SDA_DEF &sda) {
    return sda.sql_text ? std::u16string(sda.sql_text) : std::u16string();
  }
  // Log files of the test's schema: the dbtune table they read, and the
  // connection's user the schema's owner until end_logs.
  void start_logs();
  void end_logs();

 private:
  std::u16string logs_user_;  // the connection's user while the logs are started
};

// A versioned layer table T11 (registration 11, binary storage) made by
// the layer operations and turned versioned by the library, with rows
// 1..4 named n1..n4, each with its own square feature, its adds table A11
// and deletes table D11 (DBTUNE holds the built-in configuration), and the
// lineage table: lineage 1 holds states 0 and 5 (the edit state), lineage
// 2 holds 0 and 6 (a sibling).
class VersionedWriteTest : public WriteTest {
 protected:
  void SetUp() override;
  SE_Registration reg() const;
  // The selection of state (its lineage named by the state: 5 on 1, else 2).
  DB_StateSelect *selection(int64_t state);
  // "id:name" of the rows state sees, by id.
  std::string view(int64_t state);
  // The feature id of row id in the version state sees.
  int32_t fid_of(int64_t state, int32_t id);
  // Counts of A11, D11 and F11 rows, "a/d/f".
  std::string counts();
  // The base rows the set-up writes (ids 1 to base_rows_).
  int base_rows_ = 4;
  // Columns the set-up adds to T11 through the library before versioning
  // is turned on (so that A11 has them too).
  std::vector<SE_COLUMN_DEFW> extra_columns_;
  // When set, the value of ATTRIBUTE_BINARY (a keyword of its own) those
  // columns are added with.
  std::u16string attribute_binary_;

 private:
  DB_StateSelectTable entry_{};
  DB_StateSelect select_{};
  std::u16string lineage_;
};

}  // namespace writetest
