// statement_bench: the statement path of the access layer beside the fastest
// raw libpq form of the same work, both sides interleaved round by round on
// the same local server:
//   fetch     100,000 and 1,000,000 rows x 3 columns in arrays of 250
//             (libpq: single-row mode; PQexec shown too)
//   lookup    a primary-key SELECT of one row, 20,000 times (PQexecPrepared)
//   insert    a one-row INSERT, 20,000 times in one transaction (PQexecPrepared)
//   array     100,000 rows (int, varchar(30), double) in arrays of 1,000
//             (libpq: multi-row INSERT ... VALUES of 1,000 rows; COPY shown too)
//   raw       100,000 rows of two NUMBERs and a RAW(64) in arrays of 250
//             (libpq: single-row mode reading text, and reading binary)
// Prints min/median/max of each side, the ratio of the medians and each side's CPU
// time per unit (the bench process's and its server process's).
// Usage: statement_bench [rounds] [fetch|fetch1m|lookup|insert|raw ...]; needs scripts/pg.sh env
// (insert1 runs the one-row INSERTs alone, array the array INSERTs alone).
#include <charconv>
#include <cstring>

#include "bench_support.h"

namespace {

using bench::fetch_sda;
using bench::kTextUnits;
using bench::Rounds;
using Side = std::function<bool()>;

constexpr int kLookups = 20000;
// Must not exceed kArrayRows: the one-row INSERTs take the first kInserts rows of the same
// InsertData.
constexpr int kInserts = 20000;
constexpr int kArrayRows = 100000;
// kArrayRows must be a multiple of this, as both array loops step by whole batches and read base +
// i with no check against the end: 100000 / 1000 gives 100 executions.
constexpr int kInsertArray = 1000;
constexpr int kNameUnits = 31;

// Selects the same rows as fetch_sda's "id < :n". No parameter types are passed, so the server
// infers the type of $1 from the comparison with the column.
const char *kFetchSql = "SELECT \"ID\", \"X\", \"S\" FROM \"SYS\".\"BENCH_ROWS\" WHERE \"ID\" < $1";

// Creates the table through the statement layer, so that it has that layer's column types, but
// lets the server generate the rows, which avoids sending up to a million of them. Ids run from 0
// to nrows - 1, so "id < nrows" selects all of them.
bool fill_rows(DB_ConnectionRecord *conn, PGconn *pg, int nrows) {
  db_execute_ddlsql(conn, u"DROP TABLE BENCH_ROWS", 0, DB_EXEC_PLAIN);
  if (db_execute_ddlsql(conn,
                        u"CREATE TABLE BENCH_ROWS (id NUMBER(10) PRIMARY KEY, x NUMBER, "
                        u"s VARCHAR2(16))",
                        1, DB_EXEC_PLAIN) != 0)
    return false;
  // No transaction is open on pg, so the INSERT commits by itself and the statement layer's
  // session sees the rows. ANALYZE then gives the planner statistics before anything is timed.
  return bench::pq_run(pg,
                       "INSERT INTO \"SYS\".\"BENCH_ROWS\" SELECT g, g * 0.25, 'row-' || g "
                       "FROM generate_series(0, " +
                           std::to_string(nrows - 1) + ") g") &&
         bench::pq_run(pg, "ANALYZE \"SYS\".\"BENCH_ROWS\"");
}

// CPU time of `sides` sides: side 0 is the statement layer's (its server
// process is the database's other session), the others raw libpq's.
bench::CpuRounds side_cpu(PGconn *pg, size_t sides) {
  bench::CpuRounds cpu;
  // CpuRounds reads backends[i] at every run, so there must be one entry per side. All start as
  // pg's own server process, then entry 0 is replaced. If that process can't be singled out its
  // pid is 0, and side 0's server time then reads as 0.
  cpu.backends.assign(sides, PQbackendPID(pg));
  cpu.backends[0] = bench::other_backend_pid(pg);
  return cpu;
}

// ---- fetch ------------------------------------------------------------------

long fetch_single_row_mode(PGconn *pg, int limit, double *checksum) {
  // The parameter travels as text, and vals only points into n, so n has to live until the call
  // returns.
  std::string n = std::to_string(limit);
  const char *vals[1] = {n.c_str()};
  return bench::pq_fetch_single_row_mode(pg, kFetchSql, 1, vals, checksum);
}

// Here the whole result is held in client memory before the first row is converted, unlike
// single-row mode, where each row is converted and freed as it arrives.
long fetch_pqexec(PGconn *pg, int limit, double *checksum) {
  std::string n = std::to_string(limit);
  const char *vals[1] = {n.c_str()};
  return bench::pq_fetch_exec(pg, kFetchSql, 1, vals, checksum);
}

void bench_fetch(DB_ConnectionRecord *conn, PGconn *pg, int nrows, int rounds) {
  // Each side adds to its own sum over all its rounds. The values added are multiples of 0.25, so
  // the sums are exact and don't depend on the order in which rows arrive.
  double sums[3] = {0, 0, 0};
  Rounds r{{"statement layer (arrays of 250)", "libpq single-row mode", "libpq PQexec"}, {}};
  std::vector<Side> sides = {
      [&] { return fetch_sda(conn, nrows, &sums[0]) == nrows; },
      [&] { return fetch_single_row_mode(pg, nrows, &sums[1]) == nrows; },
      [&] { return fetch_pqexec(pg, nrows, &sums[2]) == nrows; },
  };
  if (!bench::run_rounds(r, rounds, sides)) return;
  std::string title = "fetch " + std::to_string(nrows) + " rows x 3 columns";
  // The goal text is printed only beside the ratio to side 1, single-row mode; the PQexec ratio is
  // shown without one.
  bench::print_rounds(title.c_str(), r, nrows, "rows", false, "  (goal >= 0.80)");
  if (sums[0] != sums[1] || sums[1] != sums[2]) std::printf("  [checksums differ]\n");
}

// ---- raw: numbers and bytes -------------------------------------------------

constexpr int kRawRows = 100000;
constexpr int kRawBytes = 64;

const char *kRawSql = "SELECT \"ID\", \"X\", \"B\" FROM \"SYS\".\"BENCH_RAWS\" WHERE \"ID\" < $1";

bool fill_raws(DB_ConnectionRecord *conn, PGconn *pg) {
  db_execute_ddlsql(conn, u"DROP TABLE BENCH_RAWS", 0, DB_EXEC_PLAIN);
  if (db_execute_ddlsql(conn, u"CREATE TABLE BENCH_RAWS (id NUMBER(10), x NUMBER, b RAW(64))", 1,
                        DB_EXEC_PLAIN) != 0)
    return false;
  // 64 bytes a row: the row number's md5 twice, as bytes.
  return bench::pq_run(pg,
                       "INSERT INTO \"SYS\".\"BENCH_RAWS\" SELECT g, g * 0.25, "
                       "decode(md5(g::text) || md5((g + 1)::text), 'hex') FROM "
                       "generate_series(0, " +
                           std::to_string(kRawRows - 1) + ") g") &&
         bench::pq_run(pg, "ANALYZE \"SYS\".\"BENCH_RAWS\"");
}

// Rows of BENCH_RAWS with id < limit through the statement layer into an
// int, a double and the bytes; -1 on failure.
long raw_sda(DB_ConnectionRecord *conn, int limit, double *checksum) {
  // Static, so the 250 * 64 = 16,000 bytes are a single buffer reused by every call instead of
  // taking stack space. Each fetched array overwrites the one before, so the taker must use its
  // values at once.
  static unsigned char bytes[bench::kArray][kRawBytes];
  return bench::fetch_sda_arrays(
      conn, u"SELECT id, x, b FROM BENCH_RAWS WHERE id < :n", limit, bytes, kRawBytes, SQLT_BIN,
      [&](const int *ids, const double *xs, long n) {
        for (long i = 0; i < n; i++)
          *checksum += ids[i] + xs[i] + bytes[i][5] + bytes[i][kRawBytes - 1];
      });
}

// Takes a valid hex digit and checks nothing. Digits sort before letters in ASCII, and the 0x20
// bit turns upper case into lower: 'B' (0x42) becomes 'b' (0x62), which gives 1 + 10 = 11.
int hex_digit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The row's values from their text forms (the bytes from bytea's hex).
void raw_row_text(const PGresult *r, int row, double *checksum) {
  unsigned char bytes[kRawBytes];
  int id = std::atoi(PQgetvalue(r, row, 0));
  double x = std::strtod(PQgetvalue(r, row, 1), nullptr);
  // Relies on the server's hex output form for bytea; the two characters skipped here are also
  // taken off the length below.
  const char *h = PQgetvalue(r, row, 2) + 2;  // after "\\x"
  int n = std::min((PQgetlength(r, row, 2) - 2) / 2, kRawBytes);
  for (int k = 0; k < n; ++k)
    bytes[k] = (unsigned char)(hex_digit(h[2 * k]) << 4 | hex_digit(h[2 * k + 1]));
  *checksum += id + x + bytes[5] + bytes[kRawBytes - 1];
}

// A numeric's binary form (digit count, weight, sign, scale, base-10,000
// digits, each big-endian) as a double.
double numeric_binary(const char *v) {
  // The casts to unsigned char matter where char is signed: a byte of 0x80 or more would otherwise
  // be sign-extended and spoil the upper bits. Bytes 0x27 and 0x0F give 9999.
  auto u16 = [&](int at) { return uint16_t((unsigned char)v[at] << 8 | (unsigned char)v[at + 1]); };
  // The weight is the power of 10,000 of the first digit and can be negative, hence int16_t: 0.25
  // is stored as the single digit 2500 with weight -1. The scale at offset 6 is skipped, since it
  // only concerns display.
  int ndigits = u16(0), weight = int16_t(u16(2)), sign = u16(4);
  double x = 0;
  for (int k = 0; k < ndigits; ++k) x = x * 10000 + u16(8 + 2 * k);
  // The digits were gathered as one whole number, so this is the power of 10,000 still missing.
  // For 1234.5 the digits 1234 and 5000 give 12345000, and weight 0 gives 0 - 2 + 1 = -1, one
  // division. For 20000 the only digit is 2 with weight 1, so one multiplication restores the
  // dropped zeros.
  int exp = weight - ndigits + 1;
  for (; exp > 0; --exp) x *= 10000;
  for (; exp < 0; ++exp) x /= 10000;
  return sign == 0x4000 ? -x : x;
}

// Works only on results asked for in format 1, with the first two columns of type numeric; text
// results go to raw_row_text.
void raw_row_binary(const PGresult *r, int row, double *checksum) {
  unsigned char bytes[kRawBytes];
  int id = int(numeric_binary(PQgetvalue(r, row, 0)));
  double x = numeric_binary(PQgetvalue(r, row, 1));
  std::memcpy(bytes, PQgetvalue(r, row, 2), std::min(PQgetlength(r, row, 2), kRawBytes));
  *checksum += id + x + bytes[5] + bytes[kRawBytes - 1];
}

void bench_raw(DB_ConnectionRecord *conn, PGconn *pg, int rounds) {
  if (!fill_raws(conn, pg)) {
    std::fprintf(stderr, "could not fill BENCH_RAWS: ORA-%d\n", conn->xerr.dbms_error);
    return;
  }
  std::string n = std::to_string(kRawRows);
  const char *vals[1] = {n.c_str()};
  double sums[3] = {0, 0, 0};
  Rounds r{
      {"statement layer (arrays of 250)", "libpq single-row, binary", "libpq single-row, text"},
      {}};
  // The functions made by cpu.side keep a pointer to this object, so it must stay in place and
  // outlive the sides vector.
  bench::CpuRounds cpu = side_cpu(pg, 3);
  std::vector<Side> sides = {
      cpu.side(0, [&] { return raw_sda(conn, kRawRows, &sums[0]) == kRawRows; }),
      cpu.side(1,
               [&] {
                 // The 1 before the lambda asks for binary values, which raw_row_binary needs.
                 return bench::pq_rows_single_row_mode(pg, kRawSql, 1, vals, 1,
                                                       [&](const PGresult *res, int row) {
                                                         raw_row_binary(res, row, &sums[1]);
                                                       }) == kRawRows;
               }),
      cpu.side(2,
               [&] {
                 // The same query with format 0, so the server sends text and the client pays for
                 // parsing it.
                 return bench::pq_rows_single_row_mode(pg, kRawSql, 1, vals, 0,
                                                       [&](const PGresult *res, int row) {
                                                         raw_row_text(res, row, &sums[2]);
                                                       }) == kRawRows;
               }),
  };
  // The session's first run of the query reads its values as text and
  // learns that they can come in binary; it is made before the rounds, so
  // that every round times the same work.
  double learned = 0;
  // Its sum goes into a variable of its own, as sums[0] would otherwise count one pass more than
  // the other sides.
  if (raw_sda(conn, kRawRows, &learned) != kRawRows) return;
  if (bench::run_rounds(r, rounds, sides)) {
    bench::print_rounds("fetch 100,000 rows of NUMBER(10), NUMBER, RAW(64)", r, kRawRows, "rows",
                        false, "  (goal >= 1.00)");
    bench::print_cpu(r, cpu, kRawRows, "row");
  }
  if (sums[0] != sums[1] || sums[1] != sums[2]) std::printf("  [checksums differ]\n");
  // Reached after failed rounds as well, so they leave no table behind.
  db_execute_ddlsql(conn, u"DROP TABLE BENCH_RAWS", 0, DB_EXEC_PLAIN);
}

// ---- lookup -----------------------------------------------------------------

int lookup_id(int i, int nrows) { return int((long(i) * 7919) % nrows); }

// Prepares, binds and defines once, then executes kLookups times. The bind holds the address of id
// and the defines those of x and text, so the loop only has to change id and read the results.
bool lookup_sda(DB_ConnectionRecord *conn, int nrows, double *checksum) {
  int id = 0;
  double x = 0;
  char16_t text[kTextUnits];
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 2;
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, u"SELECT x, s FROM BENCH_ROWS WHERE id = :id");
  if (rc == 0) rc = db_sda_bind_by_name(&sda, ":id", &id, sizeof id, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, &x, sizeof x, SQLT_FLT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 2, text, sizeof text, SQLT_STR, nullptr, nullptr, nullptr);
  for (int i = 0; rc == 0 && i < kLookups; ++i) {
    // 7919 shares no factor with 100,000 or 1,000,000, so the 20,000 ids of a round are all
    // different and spread over the table: i = 13 gives 102947 % 100000 = 2947.
    id = lookup_id(i, nrows);
    // The count of 1 brings the row in with the execute itself, so no separate fetch call is made.
    rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
    *checksum += x + text[4];
  }
  db_sda_free(&sda);
  return rc == 0;
}

bool lookup_libpq(PGconn *pg, int nrows, double *checksum) {
  // A prepared statement belongs to its session and its name can be used once there, so it is made
  // in the first call and kept for later rounds. This ties the function to one connection per
  // process.
  static bool prepared = false;
  if (!prepared) {
    PGresult *p =
        PQprepare(pg, "bench_lookup",
                  "SELECT \"X\", \"S\" FROM \"SYS\".\"BENCH_ROWS\" WHERE \"ID\" = $1", 0, nullptr);
    prepared = PQresultStatus(p) == PGRES_COMMAND_OK;
    PQclear(p);
    if (!prepared) return false;
  }
  // std::to_chars writes no terminator, so the loop below adds it at the returned end, and the
  // last byte is held back for it. Ids have at most 6 digits.
  char buf[16];
  const char *vals[1] = {buf};
  char16_t text[kTextUnits];
  for (int i = 0; i < kLookups; ++i) {
    *std::to_chars(buf, buf + sizeof buf - 1, lookup_id(i, nrows)).ptr = 0;
    PGresult *r = PQexecPrepared(pg, "bench_lookup", 1, vals, nullptr, nullptr, 0);
    // Exactly one row is required: the id is a primary key and lookup_id stays within 0 to nrows -
    // 1.
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
      PQclear(r);
      return false;
    }
    double x = std::strtod(PQgetvalue(r, 0, 0), nullptr);
    // Makes the same conversion to UTF-16 as convert_row, so that this side also ends with a
    // double and wide text. The column's 16 characters and the terminator just fit the 17 units.
    LONG units = SES_WCharsFromAChars(text, PQgetvalue(r, 0, 1), PQgetlength(r, 0, 1));
    text[units > 0 ? units : 0] = 0;
    *checksum += x + text[4];
    PQclear(r);
  }
  return true;
}

void bench_lookup(DB_ConnectionRecord *conn, PGconn *pg, int nrows, int rounds) {
  double sums[2] = {0, 0};
  Rounds r{{"statement layer (execute, 1 row)", "libpq PQexecPrepared"}, {}};
  bench::CpuRounds cpu = side_cpu(pg, 2);
  std::vector<Side> sides = {
      cpu.side(0, [&] { return lookup_sda(conn, nrows, &sums[0]); }),
      cpu.side(1, [&] { return lookup_libpq(pg, nrows, &sums[1]); }),
  };
  if (!bench::run_rounds(r, rounds, sides)) return;
  // With time_ratio set, times per lookup are compared instead of rates, so a lower ratio is
  // better and the goal is an upper bound.
  bench::print_rounds("primary-key SELECT of one row, 20,000 times", r, kLookups, "lookup", true,
                      "  (goal <= 1.10)");
  bench::print_cpu(r, cpu, kLookups, "lookup");
  if (sums[0] != sums[1]) std::printf("  [checksums differ]\n");
}

// ---- inserts ----------------------------------------------------------------

// The rows inserted: an id, a name and a value.
struct InsertData {
  std::vector<int> ids;
  std::vector<double> xs;
  // Each name is kept twice: narrow for libpq's text parameters and wide for the statement layer's
  // binds, so that no side converts it inside the timed part.
  std::vector<std::string> names;
  std::vector<char16_t> wnames;  // kNameUnits + 1 units per row
  // A row's wide name starts at i * 32 units, for example unit 224 for row 7, and insert_sda binds
  // elements of that same size. The longest name, "name-99999", has 10 characters.
  explicit InsertData(int n) : ids(n), xs(n), names(n), wnames(size_t(n) * (kNameUnits + 1)) {
    for (int i = 0; i < n; ++i) {
      ids[i] = i;
      xs[i] = i * 1.5 + 0.125;
      names[i] = "name-" + std::to_string(i);
      for (size_t k = 0; k <= names[i].size(); ++k)
        wnames[size_t(i) * (kNameUnits + 1) + k] = char16_t(k < names[i].size() ? names[i][k] : 0);
    }
  }
};

bool make_insert_table(DB_ConnectionRecord *conn) {
  db_execute_ddlsql(conn, u"DROP TABLE BENCH_INS", 0, DB_EXEC_PLAIN);
  return db_execute_ddlsql(conn,
                           u"CREATE TABLE BENCH_INS (id NUMBER(10), s VARCHAR2(30), "
                           u"x BINARY_DOUBLE)",
                           1, DB_EXEC_PLAIN) == 0;
}

// Inserts rows [0, n) of d in statement-layer executions of `array` rows, then commits.
bool insert_sda(DB_ConnectionRecord *conn, const InsertData &d, int n, int array) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 3;
  int rc = db_sda_prepare_stmt(&sda, u"INSERT INTO BENCH_INS (id, s, x) VALUES (:id, :s, :x)");
  // n must be a multiple of array, as each execution takes array rows from base on. The one-row
  // case makes 20,000 executions, the array case 100.
  for (int base = 0; rc == 0 && base < n; base += array) {
    // The binds take writable pointers, hence the casts; the values are only input to the INSERT.
    // Pointing straight into d saves copying each batch.
    auto *ids = const_cast<int *>(&d.ids[size_t(base)]);
    auto *xs = const_cast<double *>(&d.xs[size_t(base)]);
    auto *ws = const_cast<char16_t *>(&d.wnames[size_t(base) * (kNameUnits + 1)]);
    // Unlike lookup_sda, which reuses one variable, this loop moves to new addresses with each
    // batch, so all three columns are bound again before every execution.
    rc = db_sda_bind_array_by_name(&sda, ":id", ids, sizeof(int), SQLT_INT, nullptr, nullptr, 0,
                                   nullptr, 0, nullptr);
    if (rc == 0)
      rc = db_sda_bind_array_by_name(&sda, ":s", ws, (kNameUnits + 1) * 2, SQLT_STR, nullptr,
                                     nullptr, 0, nullptr, 0, nullptr);
    if (rc == 0)
      rc = db_sda_bind_array_by_name(&sda, ":x", xs, sizeof(double), SQLT_FLT, nullptr, nullptr, 0,
                                     nullptr, 0, nullptr);
    if (rc == 0) rc = db_sda_execute_stmt(&sda, ub4(array), DB_EXEC_PLAIN);
  }
  db_sda_free(&sda);
  // The commit is part of the timed work, as it is on the libpq sides. It also releases the table
  // lock, on which the TRUNCATE sent over pg before the next side would otherwise wait.
  return rc == 0 && db_transaction_commit(conn) == 0;
}

const char *kInsertSql = "INSERT INTO \"SYS\".\"BENCH_INS\" (\"ID\", \"S\", \"X\") VALUES ";

// Text of row i's three values, kept in `store`.
void row_texts(const InsertData &d, int i, std::string *store) {
  // 32 bytes are enough for any int or double here. std::to_chars gives the shortest text that
  // reads back as the same double, so row 1's value is sent as 1.625, with no precision lost.
  char buf[32];
  store[0].assign(buf, std::to_chars(buf, buf + sizeof buf, d.ids[size_t(i)]).ptr);
  store[1] = d.names[size_t(i)];
  store[2].assign(buf, std::to_chars(buf, buf + sizeof buf, d.xs[size_t(i)]).ptr);
}

// Takes over the result and clears it, so callers must not use it afterwards. A null result counts
// as a failure, because libpq reports PGRES_FATAL_ERROR for it.
bool pq_ok(PGresult *r) {
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok) std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(r));
  PQclear(r);
  return ok;
}

// One-row INSERTs through PQexecPrepared in one transaction.
bool insert_single_libpq(PGconn *pg, const InsertData &d) {
  static bool prepared = false;
  if (!prepared) {
    std::string sql = std::string(kInsertSql) + "($1, $2, $3)";
    prepared = pq_ok(PQprepare(pg, "bench_insert1", sql.c_str(), 0, nullptr));
    if (!prepared) return false;
  }
  // One explicit transaction around all rows; without it every INSERT would commit on its own and
  // the commits would dominate the time.
  if (!bench::pq_run(pg, "BEGIN")) return false;
  std::string store[3];
  const char *vals[3];
  for (int i = 0; i < kInserts; ++i) {
    row_texts(d, i, store);
    for (int k = 0; k < 3; ++k) vals[k] = store[k].c_str();
    if (!pq_ok(PQexecPrepared(pg, "bench_insert1", 3, vals, nullptr, nullptr, 0))) return false;
  }
  return bench::pq_run(pg, "COMMIT");
}

// The same with each INSERT between SAVEPOINT and RELEASE, all three in one
// pipeline: what statement-level rollback costs the server.
bool insert_savepoint_libpq(PGconn *pg, const InsertData &d) {
  // BEGIN and COMMIT stay outside the pipeline, because pq_run uses PQexec, which libpq refuses in
  // pipeline mode.
  if (!bench::pq_run(pg, "BEGIN")) return false;
  std::string store[3];
  const char *vals[3];
  bool ok = PQenterPipelineMode(pg);
  for (int i = 0; ok && i < kInserts; ++i) {
    row_texts(d, i, store);
    for (int k = 0; k < 3; ++k) vals[k] = store[k].c_str();
    // "bench_insert1" is the statement prepared by insert_single_libpq, which therefore has to run
    // earlier on this connection; in the first round, side 1 comes before side 2. The sync ends
    // the group of three and makes libpq send it.
    ok = PQsendQueryParams(pg, "SAVEPOINT bench_sp", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
         PQsendQueryPrepared(pg, "bench_insert1", 3, vals, nullptr, nullptr, 0) &&
         PQsendQueryParams(pg, "RELEASE SAVEPOINT bench_sp", 0, nullptr, nullptr, nullptr, nullptr,
                           0) &&
         PQpipelineSync(pg);
    // Results come back in the order of sending, one group per statement, each ended by a null.
    // The inner loop reads up to that null, so that the next PQgetResult starts on the next
    // statement.
    for (int k = 0; ok && k < 3; ++k) {
      ok = pq_ok(PQgetResult(pg));
      while (PGresult *e = PQgetResult(pg)) PQclear(e);
    }
    // The sync point arrives as a result of its own with no null after it, so one read takes it.
    PGresult *sync = PQgetResult(pg);
    ok = ok && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
  }
  // The call stands before "&& ok" so that it is made after a failure too; the COMMIT below is
  // ordered the same way. In a failed transaction, COMMIT ends it by rolling back.
  ok = PQexitPipelineMode(pg) && ok;
  return bench::pq_run(pg, "COMMIT") && ok;
}

// Multi-row INSERT ... VALUES of kInsertArray rows, prepared once.
bool insert_values_libpq(PGconn *pg, const InsertData &d) {
  static bool prepared = false;
  if (!prepared) {
    // Row i uses parameters 3i + 1 to 3i + 3, so row 0 adds "($1, $2, $3)" and row 999 ends at
    // $3000. The protocol allows 65,535 parameters per statement, which limits kInsertArray to
    // 21,845.
    std::string sql = kInsertSql;
    for (int i = 0; i < kInsertArray; ++i)
      sql += (i ? ", ($" : "($") + std::to_string(3 * i + 1) + ", $" + std::to_string(3 * i + 2) +
             ", $" + std::to_string(3 * i + 3) + ")";
    prepared = pq_ok(PQprepare(pg, "bench_insert_values", sql.c_str(), 0, nullptr));
    if (!prepared) return false;
  }
  if (!bench::pq_run(pg, "BEGIN")) return false;
  // store owns the texts and vals points into them. Neither vector is resized in the loop, but the
  // strings are rewritten for each batch, so the pointers are taken again after row_texts.
  std::vector<std::string> store(3 * kInsertArray);
  std::vector<const char *> vals(3 * kInsertArray);
  for (int base = 0; base < kArrayRows; base += kInsertArray) {
    for (int i = 0; i < kInsertArray; ++i) {
      row_texts(d, base + i, &store[size_t(3 * i)]);
      for (int k = 0; k < 3; ++k) vals[size_t(3 * i + k)] = store[size_t(3 * i + k)].c_str();
    }
    if (!pq_ok(PQexecPrepared(pg, "bench_insert_values", 3 * kInsertArray, vals.data(), nullptr,
                              nullptr, 0)))
      return false;
  }
  return bench::pq_run(pg, "COMMIT");
}

bool insert_copy_libpq(PGconn *pg, const InsertData &d) {
  // COPY runs as a transaction of its own here, so no BEGIN or COMMIT is needed around it.
  PGresult *r = PQexec(pg, "COPY \"SYS\".\"BENCH_INS\" (\"ID\", \"S\", \"X\") FROM STDIN");
  bool ok = PQresultStatus(r) == PGRES_COPY_IN;
  PQclear(r);
  if (!ok) return false;
  std::string buf, store[3];
  for (int i = 0; i < kArrayRows && ok; ++i) {
    row_texts(d, i, store);
    // This is COPY's text format, with tabs between columns and a newline after each row. The
    // values hold only letters, digits, dots and hyphens, so nothing needs escaping.
    buf += store[0] + '\t' + store[1] + '\t' + store[2] + '\n';
    // Sends the rows in pieces of a little over 64 KiB, which avoids both a library call per row
    // and one buffer with all rows. The remainder goes out after the loop.
    if (buf.size() > (64 << 10)) {
      ok = PQputCopyData(pg, buf.data(), int(buf.size())) == 1;
      buf.clear();
    }
  }
  if (ok && !buf.empty()) ok = PQputCopyData(pg, buf.data(), int(buf.size())) == 1;
  // A message instead of null makes the server abandon the COPY, so no rows are kept. Errors in
  // the data show up only in the results read after this call.
  if (PQputCopyEnd(pg, ok ? nullptr : "failed") != 1) return false;
  while (PGresult *e = PQgetResult(pg)) ok = pq_ok(e) && ok;
  return ok;
}

// The one-row INSERTs (single) and the array INSERTs (arrays).
void bench_insert(DB_ConnectionRecord *conn, PGconn *pg, int rounds, bool single, bool arrays) {
  InsertData d(kArrayRows);
  if (!make_insert_table(conn)) return;
  // Runs untimed before every side, so each starts with an empty table. TRUNCATE needs an
  // exclusive lock, which is why every side has to end its transaction.
  auto reset = [&] { return bench::pq_run(pg, "TRUNCATE \"SYS\".\"BENCH_INS\""); };
  Rounds one_row{
      {"statement layer (execute, 1 row)", "libpq PQexecPrepared", "libpq with SAVEPOINT/RELEASE"},
      {}};
  bench::CpuRounds cpu = side_cpu(pg, 3);
  std::vector<Side> sides = {
      cpu.side(0, [&] { return insert_sda(conn, d, kInserts, 1); }),
      cpu.side(1, [&] { return insert_single_libpq(pg, d); }),
      cpu.side(2, [&] { return insert_savepoint_libpq(pg, d); }),
  };
  // When single is false the && skips the rounds altogether; building the sides above runs none of
  // them.
  if (single && bench::run_rounds(one_row, rounds, sides, reset)) {
    bench::print_rounds("one-row INSERT, 20,000 times in one transaction", one_row, kInserts,
                        "insert", true, "  (goal <= 1.10)");
    bench::print_cpu(one_row, cpu, kInserts, "insert");
  }
  Rounds array{{"statement layer (arrays of 1,000)", "libpq INSERT VALUES x 1,000", "libpq COPY"},
               {}};
  bench::CpuRounds array_cpu = side_cpu(pg, 3);
  std::vector<Side> array_sides = {
      array_cpu.side(0, [&] { return insert_sda(conn, d, kArrayRows, kInsertArray); }),
      array_cpu.side(1, [&] { return insert_values_libpq(pg, d); }),
      array_cpu.side(2, [&] { return insert_copy_libpq(pg, d); }),
  };
  if (arrays && bench::run_rounds(array, rounds, array_sides, reset)) {
    bench::print_rounds("array INSERT of 100,000 rows (int, varchar(30), double)", array,
                        kArrayRows, "rows", false, "  (goal >= 0.70)");
    bench::print_cpu(array, array_cpu, kArrayRows, "row");
  }
  db_execute_ddlsql(conn, u"DROP TABLE BENCH_INS", 0, DB_EXEC_PLAIN);
}

bool wanted(int argc, char **argv, const char *name) {
  // argv[1] is the number of rounds, so names start at argv[2], and with none given everything
  // runs. Names must match in full: "7 fetch1m" selects the million-row fetch but not "fetch".
  if (argc <= 2) return true;
  for (int i = 2; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  return bench::run_connected(argc, argv, [&](DB_ConnectionRecord *conn, PGconn *pg, int rounds) {
    int rc = 0;
    // One table serves both fetches and the lookups. When it holds a million rows, the 100,000-row
    // fetch still gets its count through "id < 100000", while the lookups spread over the whole
    // table.
    const int big = wanted(argc, argv, "fetch1m") ? 1000000 : 100000;
    if (!fill_rows(conn, pg, big)) {
      std::fprintf(stderr, "could not fill BENCH_ROWS: ORA-%d\n", conn->xerr.dbms_error);
      rc = 1;
    } else {
      if (wanted(argc, argv, "fetch")) bench_fetch(conn, pg, 100000, rounds);
      if (big == 1000000) bench_fetch(conn, pg, 1000000, rounds);
      if (wanted(argc, argv, "lookup")) bench_lookup(conn, pg, big, rounds);
      const bool inserts = wanted(argc, argv, "insert");
      // "insert" stands for both parts, while "insert1" and "array" each select one; bench_insert
      // gets the two choices as separate flags.
      if (inserts || wanted(argc, argv, "insert1") || wanted(argc, argv, "array"))
        bench_insert(conn, pg, rounds, inserts || wanted(argc, argv, "insert1"),
                     inserts || wanted(argc, argv, "array"));
      if (wanted(argc, argv, "raw")) bench_raw(conn, pg, rounds);
    }
    db_execute_ddlsql(conn, u"DROP TABLE BENCH_ROWS", 0, DB_EXEC_PLAIN);
    return rc;
  });
}
