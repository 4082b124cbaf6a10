// xml_bench: documents of 5, 10, 20 and 40 MB parsed and indexed as a
// write stream does it before the rows go to the server, beside a raw
// Xerces SAX parse of the same document that only copies out each text:
//   1. elements of 1,000 characters under an indexed text tag: the parse
//      against the column's index (text value and tag list) and the index
//      rows chosen for the values;
//   2. <n>1</n> elements of an unindexed column: the parse that collects
//      every value of the document and settles their types by path.
// Prints min/median/max microseconds per MB of each side and size, and the
// time ratio to the raw parse; a linear cost keeps the time per MB (and the
// ratio) flat from 5 to 40 MB.
//   3. An XPath filter of `terms` predicate terms (default 2,000) joined by
//      OR over 500 indexed documents, once alternating between a number
//      and a string tag (the direct route writes a subquery a term), once
//      of the number tag alone (it merges them into one subquery): its
//      documents through the log-file route (USEXPATHLOGFILE set: a
//      temporary log of the matching ids, counted and deleted as a stream's
//      close does) beside the direct route (the filter as one SQL condition
//      over the tag index, its documents counted). Prints min/median/max
//      microseconds per term and the time ratio; the two routes must find
//      the same documents. Needs scripts/pg.sh env; the bench makes its own
//      instance schema.
// Build in release. Usage: xml_bench [rounds] [terms] [parse|xpath] (default
// 3 rounds, 2,000 terms, both parts).
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_packages.h"
#include "bench_support.h"
#include "db_logfile.h"
#include "db_raster.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

XERCES_CPP_NAMESPACE_USE

constexpr size_t kMB = 1 << 20;

// A document of about `bytes` bytes of the element repeated.
std::string S_document(size_t bytes, const std::string &element) {
  std::string doc = "<r>";
  doc.reserve(bytes + element.size() + 8);
  while (doc.size() + element.size() < bytes) doc += element;
  return doc + "</r>";
}

// Our path: one parse (against the column's index when given) and, with an
// index, its rows; false when the parse failed.
bool S_index(const std::string &doc, const DB_XmlColumnEntry *column, size_t *rows) {
  SE_XmlValue v{1, int32_t(doc.size()),
                reinterpret_cast<unsigned char *>(const_cast<char *>(doc.data()))};
  int32_t size = int32_t(2 * doc.size() + 2);  // as the write stream sizes it
  auto *text = static_cast<SE_WCHAR *>(malloc(size_t(size)));
  DB_XmlTagList tags{}, conflicts{};
  const SE_XmlIndexInfo *index = column ? &column->index : nullptr;
  int rc = DB_xml_parse_doc(nullptr, &v, index, 1, &tags, column ? &conflicts : nullptr, &text,
                            &size, nullptr);
  *rows = size_t(tags.count);
  if (rc == 0 && column) {
    std::vector<DB_XmlIndexRow> chosen;
    const XMLTAG_INFO *conflict = nullptr;
    rc = db_xml_index_rows(column, true, tags, &chosen, &conflict);
    *rows = chosen.size();
  }
  DB_xml_free_tag_values(tags.first, tags.count);
  DB_xml_free_tag_values(conflicts.first, conflicts.count);
  free(text);
  return rc == 0;
}

// The raw form: the same SAX parser, its handler copying each text once.
class RawHandler : public HandlerBase {
 public:
  void characters(const XMLCh *const chars, const XMLSize_t length) override {
    text.assign(reinterpret_cast<const char16_t *>(chars), length);
    values++;
  }
  void fatalError(const SAXParseException &) override { failed = true; }
  std::u16string text;
  size_t values = 0;
  bool failed = false;
};

bool S_raw(const std::string &doc, size_t *values) {
  SAXParser parser;
  parser.setDoNamespaces(false);
  parser.setLoadExternalDTD(false);
  MemBufInputSource source(reinterpret_cast<const XMLByte *>(doc.data()), doc.size(), "raw", false);
  RawHandler handler;
  parser.setDocumentHandler(&handler);
  parser.setErrorHandler(&handler);
  parser.parse(source);
  *values = handler.values;
  return !handler.failed;
}

bool S_sizes(const char *title, const std::string &element, const DB_XmlColumnEntry *column,
             int rounds) {
  for (size_t mb : {5, 10, 20, 40}) {
    std::string doc = S_document(mb * kMB, element);
    size_t rows = 0, values = 0;
    bench::Rounds r;
    r.names = {"tag indexing", "raw Xerces SAX parse"};
    std::vector<std::function<bool()>> sides = {[&] { return S_index(doc, column, &rows); },
                                                [&] { return S_raw(doc, &values); }};
    if (!bench::run_rounds(r, rounds, sides)) return false;
    std::string head = std::string(title) + ", " + std::to_string(mb) + " MB, " +
                       std::to_string(rows) + (column ? " index rows" : " values");
    bench::print_rounds(head.c_str(), r, double(mb), "MB", true, "");
  }
  return true;
}

// ---- XPath filters: the log-file route beside the direct route

constexpr const char16_t *kOwner = u"B_XPATH";
constexpr const char16_t *kPassword = u"pw_b_xpath";
constexpr int kDocuments = 500;

SE_Registration S_table_registration() {
  SE_Registration reg = bench::layer_registration(1, kOwner, u"T1", u"ID");
  reg.object_flags = DB_REG_HAS_XML;
  return reg;
}

// The host's registration of T1: registration 1, its XML column DOC.
int S_registration(void *, const SE_WCHAR *table, SE_Registration *out) {
  if (std::u16string(table).find(u"T1") == std::u16string::npos) return SE_TABLE_NOEXIST;
  *out = S_table_registration();
  return SE_SUCCESS;
}

// The XML column's ids, once it is made.
struct XmlColumn {
  int32_t column_id = 0, index_id = 0;
  SE_WCHAR doc_table[DB_QUALIFIED_NAME_UNITS] = {};
};

// T1 (ID, DOC) registered with an XML column indexed by /r/n (a number)
// and /r/s (a string), made by the library's operations, and its
// documents <r><n>i</n><s>wi</s></r> written by an insert stream.
bool S_make_xml_table(DB_ConnectionRecord *conn, XmlColumn *column) {
  const std::u16string owner = kOwner;
  bool ok = DB_instance_registry_table_create(conn, nullptr) == 0 &&
            DB_instance_dbtune_table_create(conn, nullptr) == 0 &&
            DB_instance_xml_tables_create(conn, nullptr) == 0 &&
            bench::load_packages(conn, {"xml_util"}) &&
            bench::ddl(conn, u"CREATE TABLE t1 (id INTEGER)") &&
            bench::ddl(conn,
                       u"INSERT INTO table_registry (registration_id, table_name, owner, "
                       u"rowid_column, object_flags, registration_date) VALUES (1, 'T1', '" +
                           owner + u"', 'ID', 0, 0)");
  if (!ok) return false;
  conn->host_block.host_registration_cb = S_registration;
  SE_XmlIndexInfo index{};
  index.index_type = 1;
  db_wcopy(index.index_name, 32, u"BX");
  index.tag_count = 2;
  index.tags = static_cast<SE_XmlIndexTag *>(calloc(3, sizeof(SE_XmlIndexTag)));
  db_wcopy(index.tags[0].tag_name, SE_XML_TAG_NAME_UNITS, u"/r/n");
  index.tags[0].data_type = 2;
  db_wcopy(index.tags[1].tag_name, SE_XML_TAG_NAME_UNITS, u"/r/s");
  index.tags[1].data_type = 3;
  SE_XmlColumnInfo info{};
  db_wcopy(info.table_name, 226, (owner + u".T1").c_str());
  db_wcopy(info.column_name, 32, u"DOC");
  info.index_info = &index;
  SE_Registration reg = S_table_registration();
  ok = DB_xmlindex_create(conn, &index) == 0 && DB_xmlcolumn_create(conn, &info, &reg) == 0;
  DB_xmlindex_free_tags(&index);
  if (!ok) {
    std::fprintf(stderr, "XML column: %d ORA-%d\n", conn->xerr.status, conn->xerr.dbms_error);
    return false;
  }
  column->column_id = info.column_id;
  column->index_id = index.index_id;
  db_make_xmldoc_table_name(info.column_id, kOwner, column->doc_table);
  DB_StreamRecord *s = nullptr;
  DB_StreamSettings settings{};
  settings.array_size = 1;
  settings.attribute_buffer_size = 65536;
  settings.points_buffer_size = 65536;
  const SE_WCHAR *names[2] = {u"ID", u"DOC"};
  SE_COLUMN_DEFW defs[2] = {};
  for (int i = 0; i < 2; i++) {
    db_wcopy(defs[i].name, 32, names[i]);
    defs[i].nullable = 1;
    defs[i].row_id_type = DB_ROWID_NONE;
  }
  defs[0].qel_type = DB_COLTYPE_INT32;
  defs[1].qel_type = DB_COLTYPE_XML;
  ok = DB_stream_init(&s, conn, nullptr, &settings) == 0 &&
       DB_stream_init_insert_table(s, u"T1", &reg, 0, 2, names, nullptr) == 0 &&
       DB_stream_init_array_insert(s, 2, defs, 0) == 0;
  for (int32_t i = 1; ok && i <= kDocuments; i++) {
    std::string doc = "<r><n>" + std::to_string(i) + "</n><s>w" + std::to_string(i) + "</s></r>";
    SE_XmlValue v{10 * i, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
    void *values[2] = {&i, &v};
    int16_t ind[2] = {2, 2};
    ok = DB_stream_execute_insert_table(s, ind, values, 0, 0) == 0;
  }
  if (!ok && s)
    std::fprintf(stderr, "documents: %d ORA-%d\n", s->extended_error.status,
                 s->extended_error.dbms_error);
  db_stream_discard(&s);
  return ok && db_transaction_commit(conn) == 0 && DB_log_init(conn) == 0;
}

// The filter of `terms` OR-joined terms: n = 1 or s = 'w2' or n = 3 or
// ... (both tags, which the direct route writes as a subquery each), or
// n = 1 or n = 2 or ... (one tag, which it merges into one subquery).
std::u16string S_xpath(int terms, bool both_tags) {
  std::string x = "/r[";
  for (int i = 1; i <= terms; i++) {
    const std::string v = std::to_string((i - 1) % kDocuments + 1);
    x += (i > 1 ? " or " : "") + (i % 2 || !both_tags ? "n = " + v : "s = 'w" + v + "'");
  }
  x += "]";
  return std::u16string(x.begin(), x.end());
}

// The documents the filter selects through one route: the log-file route's
// log counted (and deleted), or the direct route's condition run; -1 (the
// failing step printed) on failure.
int32_t S_route(DB_ConnectionRecord *conn, const XmlColumn &column, const std::u16string &xpath,
                bool log_route) {
  if (log_route)
    setenv("USEXPATHLOGFILE", "", 1);
  else
    unsetenv("USEXPATHLOGFILE");
  SE_Registration reg = S_table_registration();
  SE_WCHAR log_name[DB_LOG_NAME_UNITS] = {};
  int32_t data_id = 0, count = -1;
  std::u16string sql;
  int rc = db_generate_xpath_logfile(conn, nullptr, &reg, column.column_id, column.index_id,
                                     xpath.c_str(), log_name, &data_id, column.doc_table, &sql);
  if (rc == 0 && log_route != (log_name[0] != 0)) rc = SE_FAILURE;  // the other route taken
  if (rc == 0 && log_route) {
    SE_LogFile log{};
    rc = DB_log_get_by_name(conn, log_name, &log);
    if (rc == 0) rc = DB_log_count(conn, &log, &count);
    int drc = DB_log_delete(conn, log_name);
    if (rc == 0) rc = drc;
  } else if (rc == 0) {
    std::u16string text =
        u"SELECT count(*) FROM " + std::u16string(column.doc_table) + u" WHERE" + sql;
    rc = db_execute_select_int(conn, text.c_str(), &count);
  }
  if (rc == 0) return count;
  std::fprintf(stderr, "%s route: %d ORA-%d\n", log_route ? "log-file" : "direct", rc,
               conn->xerr.dbms_error);
  return -1;
}

// One filter through both routes, interleaved; false when a side fails or
// the routes find different documents.
bool S_compare_routes(DB_ConnectionRecord *conn, const XmlColumn &column, int rounds, int terms,
                      bool both_tags) {
  const std::u16string xpath = S_xpath(terms, both_tags);
  int32_t found[2] = {-1, -1};
  bench::Rounds r;
  r.names = {"log-file route (USEXPATHLOGFILE)", "direct route (one SQL condition)"};
  std::vector<std::function<bool()>> sides;
  for (bool log_route : {true, false})
    sides.push_back([&, log_route] {
      return (found[log_route ? 0 : 1] = S_route(conn, column, xpath, log_route)) >= 0;
    });
  bool ok = bench::run_rounds(r, rounds, sides);
  unsetenv("USEXPATHLOGFILE");
  if (!ok) return false;
  const std::string head = "XPath filter of " + std::to_string(terms) + " OR-joined terms " +
                           (both_tags ? "of two tags" : "of one tag") + " over " +
                           std::to_string(kDocuments) + " documents";
  bench::print_rounds(head.c_str(), r, double(terms), "term", true, "  (goal: at most 2)");
  std::printf("  %s: %d documents\n",
              found[0] == found[1] ? "[same documents on both routes]" : "[documents differ]",
              found[0]);
  return found[0] == found[1];
}

int S_xpath_routes(DB_ConnectionRecord *conn, int rounds, int terms) {
  XmlColumn column;
  if (!S_make_xml_table(conn, &column)) return 1;
  return S_compare_routes(conn, column, rounds, terms, true) &&
                 S_compare_routes(conn, column, rounds, terms, false)
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (rounds < 1) rounds = 3;
  int terms = argc > 2 ? std::atoi(argv[2]) : 2000;
  if (terms < 2) terms = 2000;
  const std::string part = argc > 3 ? argv[3] : "";
  SES_errlog_set_level(nullptr, 0);
  if (!XercesLib::initialize()) return 1;
  SE_XmlIndexTag tag{};
  SES_wstrcpy(tag.tag_name, u"/r/t");
  tag.data_type = 1;
  tag.tag_id = 1;
  DB_XmlColumnEntry column{};
  column.index.index_id = 1;
  column.index.index_type = 1;
  column.index.tag_count = 1;
  column.index.tags = &tag;
  std::string text(1000, 'w');
  for (size_t i = 7; i < text.size(); i += 8) text[i] = ' ';
  bool ok = part == "xpath" ||
            (S_sizes("1,000-character elements of an indexed text tag", "<t>" + text + "</t>",
                     &column, rounds) &&
             S_sizes("<n>1</n> elements of an unindexed column", "<n>1</n>", nullptr, rounds));
  if (!ok) return 1;
  if (part == "parse") return 0;
  char *args[] = {argv[0], argv[1]};
  return bench::run_connected(argc > 1 ? 2 : 1, args, [&](DB_ConnectionRecord *sys, PGconn *, int) {
    if (!bench::make_repository_user(sys, kOwner, kPassword)) return 1;
    DB_ConnectionRecord *conn = bench::open_instance(kOwner, kPassword);
    if (!conn) return 1;
    int rc = S_xpath_routes(conn, rounds, terms);
    conn->host_block.host_registration_cb = nullptr;
    DB_instance_close(conn);
    bench::drop_user(sys, kOwner);
    return rc;
  });
}
