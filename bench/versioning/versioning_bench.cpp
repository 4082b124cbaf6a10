// versioning_bench: moving whole states' edits, through the library's
// exported operations beside raw libpq running the same statements,
// interleaved round by round on the same local server; prints
// min/median/max of each side (microseconds per changed row) and the ratio
// of the medians.
//   The table T1 (OBJECTID, NAME, VAL) is registered and multiversioned by
//   the library (its adds and deletes tables A1 and D1); a lineage of
//   `states` states s1 ... sd, one under the other from the base, is made
//   through the repository package. Before each side (untimed) the tables
//   are filled again: `rows` changed rows spread over the states in turn,
//   half updates of base rows (a delete record and an adds row) and half new
//   rows (an adds row), every fourth new row updated again in the next
//   state; then ANALYZE.
//   - save to base: DB_registered_table_make_state_base of sd, the whole
//     lineage folded and cleared; libpq: the same DELETE / INSERT ... SELECT
//     / DELETE / UPDATE statements (the anti-join as NOT EXISTS, PostgreSQL's
//     hash anti-join), the trim lock's LOCK TABLE first, one transaction.
//   - trim: DB_registered_table_trim_states of s1 ... sd-1 into sd (the
//     run by the library's partial lineage subqueries, made once, the
//     trimmed states as a literal list); libpq: the same five statements
//     with the lists written in, one transaction.
//   Both sides once more, untimed, to compare what they left in T1, A1, D1.
// Usage: versioning_bench [rounds] [rows] [states]   (defaults 3, 100000, 10;
// at least 2 states); needs scripts/pg.sh env.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_packages.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "db_versioning.h"
#include "qel_varint.h"

namespace {

using bench::ddl;
using bench::Rounds;
using Side = std::function<bool()>;

int g_rows = 100000;
int g_states = 10;
constexpr int32_t kReg = 1;
constexpr const char16_t *kOwner = u"B_VERS";
constexpr const char16_t *kPassword = u"pw_b_vers";
constexpr const char *kSchema = "\"B_VERS\"";

std::string table(const char *name) { return std::string(kSchema) + ".\"" + name + "\""; }

// The repository a state lineage needs: states, lineages, versions, the
// modified-table marks, the registry, DBTUNE, the collection type the
// trim binds its list as, and the packages qel_util, dbtune_util,
// version_util and registry_util; then T1 with a unique index on OBJECTID.
bool make_repository(DB_ConnectionRecord *sys) {
  return bench::make_repository_user(sys, kOwner, kPassword) &&
         bench::on_owner_logon(kOwner, kPassword, [](DB_ConnectionRecord *c) {
           SE_DBTUNE_ERROR_INFO error{};
           bool made = DB_instance_states_table_create(c, nullptr) == 0 &&
                       DB_instance_lineages_table_create(c, nullptr, 0, 0, 0) == 0 &&
                       DB_instance_versions_table_create(c, nullptr) == 0 &&
                       DB_instance_modified_table_create(c, nullptr) == 0 &&
                       DBS_lineages_modified_create(c, nullptr) == 0 &&
                       DB_instance_registry_table_create(c, nullptr) == 0 &&
                       DB_instance_system_multiset_create(c) == 0 &&
                       bench::load_packages(
                           c, {"qel_util", "dbtune_util", "version_util", "registry_util"}) &&
                       DB_instance_dbtune_table_create(c, nullptr) == 0 &&
                       DB_dbtune_insert(c, nullptr, 0, 0, &error) == 0 &&
                       ddl(c,
                           u"CREATE TABLE t1 (objectid INTEGER NOT NULL, name VARCHAR2(20), val "
                           u"NUMBER(38))") &&
                       ddl(c, u"CREATE UNIQUE INDEX t1_oid ON t1 (objectid)");
           if (!made) std::fprintf(stderr, "repository: ORA-%d\n", c->xerr.dbms_error);
           return made;
         });
}

// T1 registered as multiversioned table 1 with its delta tables.
bool make_versioned(DB_ConnectionRecord *conn, SE_Registration *reg) {
  *reg = SE_Registration{};
  std::memcpy(reg->marker, "ReG", 4);
  reg->registration_id = kReg;
  std::memcpy(reg->owner, kOwner, std::char_traits<char16_t>::length(kOwner) * 2);
  std::memcpy(reg->table_name, u"T1", sizeof u"T1");
  std::memcpy(reg->rowid_column, u"OBJECTID", sizeof u"OBJECTID");
  reg->object_flags = DB_REG_MULTIVERSION;
  if (DB_sp_registry_def_insert(conn, reg) == 0 &&
      DB_registered_table_multiversion(conn, reg, 1) == 0)
    return true;
  std::fprintf(stderr, "versioning T1: %d ORA-%d\n", conn->xerr.status, conn->xerr.dbms_error);
  return false;
}

// A lineage of count states, each under the one before, from the base:
// their ids in order.
bool make_lineage(DB_ConnectionRecord *conn, int count, std::vector<int64_t> *ids) {
  std::vector<int64_t> before = {0};
  int64_t lineage_name = 0;
  std::vector<unsigned char> buffer;
  for (int i = 0; i < count; i++) {
    // The record of the parent: its lineage list ends with the parent.
    std::vector<unsigned char> body(before.size() * 10);
    unsigned char *end = body.data();
    for (int64_t id : before) end = SES_encode_varINT64(end, id);
    buffer.assign(body.size() + 10, 0);
    unsigned char *at = SES_encode_varLONG(buffer.data(), LONG(end - body.data()));
    std::memcpy(at, body.data(), size_t(end - body.data()));
    SE_StateRecord rec{};
    std::memcpy(rec.marker, "StA", 4);
    rec.state_id = before.back();
    rec.lineage_name = lineage_name;
    rec.lineage_count = int32_t(before.size());
    rec.lineage = buffer.data();
    rec.closing_time = 1;
    int64_t id = -1;
    int when = 0;
    if (DB_sp_states_def_insert(conn, &rec, &id, &lineage_name, &when) != 0) {
      std::fprintf(stderr, "state %d: %d ORA-%d\n", i, conn->xerr.status, conn->xerr.dbms_error);
      return false;
    }
    ids->push_back(id);
    before.push_back(id);
  }
  return true;
}

std::string join(const std::vector<int64_t> &ids, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; i++) out += (i > from ? "," : "") + std::to_string(ids[i]);
  return out;
}

// The tables filled again as the header says (untimed).
bool fill(PGconn *pg, const std::vector<int64_t> &states) {
  const std::string t = table("T1"), a = table("A1"), d = table("D1");
  const std::string arr = "(ARRAY[" + join(states, 0, states.size()) + "]::bigint[])";
  const std::string n = std::to_string(g_rows), half = std::to_string(g_rows / 2),
                    count = std::to_string(states.size());
  // State of row g, and of the state after it (0 for the last state).
  const std::string at = arr + "[g % " + count + " + 1]";
  const std::string next = "COALESCE(" + arr + "[g % " + count + " + 2], 0)";
  return bench::pq_run(pg, "TRUNCATE " + t + ", " + a + ", " + d) &&
         bench::pq_run(pg, "INSERT INTO " + t +
                               " (\"OBJECTID\", \"NAME\", \"VAL\") SELECT g, 'row ' || g, g FROM "
                               "generate_series(1, " +
                               half + ") g") &&
         bench::pq_run(
             pg, "INSERT INTO " + d +
                     " (\"QEL_STATE_ID\", \"QEL_DELETES_ROW_ID\", \"DELETED_AT\") SELECT 0, g, " +
                     at + " FROM generate_series(1, " + half + ") g") &&
         bench::pq_run(
             pg, "INSERT INTO " + a +
                     " (\"OBJECTID\", \"NAME\", \"VAL\", \"QEL_STATE_ID\") SELECT g, 'upd ' || g, "
                     "g + 1, " +
                     at + " FROM generate_series(1, " + half + ") g") &&
         bench::pq_run(
             pg,
             "INSERT INTO " + a +
                 " (\"OBJECTID\", \"NAME\", \"VAL\", \"QEL_STATE_ID\") SELECT g, 'new ' || g, g, " +
                 at + " FROM generate_series(" + half + " + 1, " + n + ") g") &&
         bench::pq_run(
             pg, "INSERT INTO " + d +
                     " (\"QEL_STATE_ID\", \"QEL_DELETES_ROW_ID\", \"DELETED_AT\") SELECT " + at +
                     ", g, " + next + " FROM generate_series(" + half + " + 1, " + n +
                     ") g WHERE g % 4 = 0 AND " + next + " > 0") &&
         bench::pq_run(
             pg,
             "INSERT INTO " + a +
                 " (\"OBJECTID\", \"NAME\", \"VAL\", \"QEL_STATE_ID\") SELECT g, 'again ' || g, "
                 "g + 2, " +
                 next + " FROM generate_series(" + half + " + 1, " + n +
                 ") g WHERE g % 4 = 0 AND " + next + " > 0") &&
         bench::pq_run(pg, "ANALYZE " + t) && bench::pq_run(pg, "ANALYZE " + a) &&
         bench::pq_run(pg, "ANALYZE " + d);
}

// The statements of a save to base of the whole lineage, as libpq runs them.
std::string pq_save_sql(const std::vector<int64_t> &states) {
  const std::string t = table("T1"), a = table("A1"), d = table("D1");
  const std::string l = join(states, 0, states.size()), s = std::to_string(states.back());
  return "BEGIN; LOCK TABLE " + d + " IN SHARE MODE; DELETE FROM " + t +
         " WHERE \"OBJECTID\" IN (SELECT DISTINCT \"QEL_DELETES_ROW_ID\" FROM " + d +
         " WHERE \"DELETED_AT\" IN (" + l + ")); INSERT INTO " + t +
         " (\"OBJECTID\", \"NAME\", \"VAL\") SELECT a.\"OBJECTID\", a.\"NAME\", a.\"VAL\" FROM " +
         a + " a WHERE a.\"QEL_STATE_ID\" IN (" + l + ") AND NOT EXISTS (SELECT 1 FROM " + d +
         " x WHERE x.\"DELETED_AT\" IN (" + l +
         ") AND x.\"QEL_DELETES_ROW_ID\" = a.\"OBJECTID\" AND x.\"QEL_STATE_ID\" = "
         "a.\"QEL_STATE_ID\"); "
         "DELETE FROM " +
         a + " WHERE \"QEL_STATE_ID\" IN (" + l + ") OR \"QEL_STATE_ID\" = " + s +
         "; DELETE FROM " + d + " WHERE \"DELETED_AT\" IN (" + l + ") OR \"DELETED_AT\" = " + s +
         "; UPDATE " + d + " SET \"QEL_STATE_ID\" = 0 WHERE \"QEL_STATE_ID\" IN (" + l +
         "); COMMIT";
}

// The statements of a trim of s1 ... sd-1 into sd, as libpq runs them.
std::string pq_trim_sql(const std::vector<int64_t> &states) {
  const std::string a = table("A1"), d = table("D1");
  const std::string run = join(states, 0, states.size()),
                    below = join(states, 0, states.size() - 1),
                    high = std::to_string(states.back()), low = std::to_string(states.front());
  return "BEGIN; LOCK TABLE " + d + " IN SHARE MODE; UPDATE " + a +
         " SET \"QEL_STATE_ID\" = " + high + " WHERE ctid IN (SELECT a.ctid FROM " + a +
         " a LEFT JOIN (SELECT \"QEL_DELETES_ROW_ID\", \"QEL_STATE_ID\" FROM " + d +
         " WHERE \"DELETED_AT\" IN (" + run +
         ")) d ON a.\"OBJECTID\" = d.\"QEL_DELETES_ROW_ID\" AND a.\"QEL_STATE_ID\" = "
         "d.\"QEL_STATE_ID\" WHERE "
         "a.\"QEL_STATE_ID\" IN (" +
         run + ") AND d.\"QEL_STATE_ID\" IS NULL); DELETE FROM " + a +
         " WHERE \"QEL_STATE_ID\" IN (" + below + "); UPDATE " + d +
         " SET \"DELETED_AT\" = " + high + " WHERE \"DELETED_AT\" IN (" + run +
         ") AND \"QEL_STATE_ID\" < " + low + "; UPDATE " + d + " SET \"QEL_STATE_ID\" = " + high +
         " WHERE \"DELETED_AT\" > " + high + " AND \"QEL_STATE_ID\" IN (" + below +
         "); DELETE FROM " + d + " WHERE \"DELETED_AT\" IN (" + below +
         ") OR \"QEL_STATE_ID\" IN (" + below + "); COMMIT";
}

// What the tables hold, as one text.
std::string contents(PGconn *pg) {
  std::string out;
  for (const char *name : {"T1", "A1", "D1"}) {
    PGresult *r = PQexec(pg, ("SELECT count(*) || ':' || COALESCE(md5(string_agg(x::text, ',' "
                              "ORDER BY x::text)), '') FROM " +
                              table(name) + " x")
                                 .c_str());
    out += std::string(name) + " " +
           (PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : "?") + "; ";
    PQclear(r);
  }
  return out;
}

// The delta rows of a fill: "<adds>/<deletes>".
std::string delta_counts(PGconn *pg) {
  PGresult *r = PQexec(pg, ("SELECT (SELECT count(*) FROM " + table("A1") +
                            ") || '/' || (SELECT count(*) FROM " + table("D1") + ")")
                               .c_str());
  std::string out = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : "?";
  PQclear(r);
  return out;
}

// One interleaved comparison of a library call with its libpq text; then
// both once more, untimed, compared.
bool compare(const char *what, PGconn *pg, const std::vector<int64_t> &states, int rounds,
             const std::function<bool()> &ours, const std::string &sql) {
  Rounds r{{std::string(what) + " (library)", "libpq, same statements"}, {}};
  std::vector<Side> sides = {ours, [&] { return bench::pq_run(pg, sql); }};
  auto reset = [&] { return fill(pg, states); };
  if (!bench::run_rounds(r, rounds, sides, reset)) return false;
  const std::string title = std::string(what) + " of " + std::to_string(g_rows) +
                            " changed rows over " + std::to_string(states.size()) + " states";
  bench::print_rounds(title.c_str(), r, g_rows, "row", true, "");
  std::string mine, theirs;
  bool ok = reset() && ours() && !(mine = contents(pg)).empty() && reset() &&
            bench::pq_run(pg, sql) && !(theirs = contents(pg)).empty();
  std::printf("  %s\n", ok && mine == theirs ? "[same rows on both sides]" : "[rows differ]");
  if (ok && mine != theirs)
    std::printf("  library: %s\n  libpq:   %s\n", mine.c_str(), theirs.c_str());
  return ok;
}

int bench_moves(DB_ConnectionRecord *conn, PGconn *pg, int rounds) {
  SE_Registration reg{};
  std::vector<int64_t> states;
  if (!make_versioned(conn, &reg) || !make_lineage(conn, g_states, &states)) return 1;
  if (!fill(pg, states)) return 1;
  std::printf("%d states; delta rows per fill (adds/deletes): %s; list bound as a collection: %s\n",
              g_states, delta_counts(pg).c_str(), conn->numtab_tdo ? "yes" : "no");
  const std::u16string all = [&] {
    const std::string l = join(states, 0, states.size());
    return std::u16string(l.begin(), l.end());
  }();
  auto save = [&] {
    int rc =
        DB_registered_table_make_state_base(conn, &reg, states.back(), 0, all.c_str(), all.c_str());
    if (rc != 0) std::fprintf(stderr, "make_state_base: %d ORA-%d\n", rc, conn->xerr.dbms_error);
    return rc == 0;
  };
  if (!compare("save to base", pg, states, rounds, save, pq_save_sql(states))) return 1;
  // The run s1 ... sd by the library's subqueries; the trimmed states listed.
  SE_StateRecord high{};
  if (DB_state_get_by_id(conn, states.back(), 1, &high) != 0) return 1;
  DB_ListSubquery sq[4] = {};
  for (int i = 0; i < 4; i++) sq[i].suffix = char('1' + i);
  int rc = 0;
  for (int i = 0; i < 2 && rc == 0; i++) {
    rc = DB_state_partial_lineage_subquery(conn, &high, states.front(), &sq[i]);
    sq[i].bind = 1;
  }
  const std::string below = join(states, 0, states.size() - 1);
  const std::u16string trimmed(below.begin(), below.end());
  auto trim = [&] {
    int t = DB_registered_table_trim_states(conn, &reg, states.back(), states.front(), 0,
                                            trimmed.c_str(), &sq[0], &sq[1], &sq[2], &sq[3], 0);
    if (t != 0) std::fprintf(stderr, "trim_states: %d ORA-%d\n", t, conn->xerr.dbms_error);
    return t == 0;
  };
  bool ok = rc == 0 && compare("trim", pg, states, rounds, trim, pq_trim_sql(states));
  for (DB_ListSubquery &q : sq) std::free(q.text);
  std::free(high.lineage);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 2 && std::atoi(argv[2]) > 0) g_rows = std::atoi(argv[2]);
  if (argc > 3 && std::atoi(argv[3]) > 1) g_states = std::atoi(argv[3]);
  return bench::run_connected(argc, argv, [](DB_ConnectionRecord *sys, PGconn *pg, int rounds) {
    if (!make_repository(sys)) return 1;
    DB_ConnectionRecord *conn = bench::open_instance(kOwner, kPassword);
    if (!conn) return 1;
    int rc = bench_moves(conn, pg, rounds);
    DB_instance_close(conn);
    bench::drop_user(sys, kOwner);
    return rc;
  });
}
