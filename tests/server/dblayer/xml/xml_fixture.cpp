// The XML column tests' set-up (see the header).
#include "xml_fixture.h"

#include <cstdlib>
#include <map>

#include "db_access.h"
#include "db_instance.h"
#include "db_registry.h"
#include "qel_deflate.h"
#include "qel_query.h"
#include "qel_string.h"
#include "qel_varint.h"

namespace xmltest {

// A long document by its size and ends, so that a failure stays readable.
std::string short_document(const std::string &doc) {
  // Up to 200 bytes pass whole. A 70014-byte "<r><t>bbb...</t></r>" becomes
  // "<r><t>bbbbbb...70014...bbbb</t></r>", so two long documents compared in this form are told
  // apart by their size and outer 12 bytes alone.
  if (doc.size() <= 200) return doc;
  return doc.substr(0, 12) + "..." + std::to_string(doc.size()) + "..." +
         doc.substr(doc.size() - 12);
}

// A document as the host reads it back: an uncompressed one behind its
// header (checked), a compressed one inflated.
std::string host_document(const SE_XmlValue &v) {
  if (!v.data) return "<none>";
  // The header opens with the document's plain length as a varint, has its flags in byte 5 and
  // ends before byte 8. Without compression v.length counts the text alone and must equal that
  // length; with it, v.length includes the 8 header bytes, hence the subtraction at the inflate
  // call.
  LONG length = 0;
  SES_decode_varLONG(v.data, &length);
  if (v.data[5] & 0x02) {
    if (length != v.length) return "<bad header>";
    return std::string(reinterpret_cast<const char *>(v.data) + 8, size_t(v.length));
  }
  SES_DeflateState *z = nullptr;
  if (SES_inflate_init(&z) != 0) return "<no inflate>";
  // The 16 spare bytes let data that inflates past the stated length show as a differing count,
  // where an exact buffer would simply be full.
  std::string out(size_t(length) + 16, '\0');
  size_t got = 0;
  int rc = SES_inflate(z, v.data + 8, size_t(v.length - 8),
                       reinterpret_cast<unsigned char *>(out.data()), out.size(), &got);
  SES_inflate_end(z);
  return rc == 0 && got == size_t(length) ? out.substr(0, got) : "<bad deflate>";
}

// The record is returned by value, so copies share one tags array and just one of them may be
// freed. A copy put in indexes_ is freed by TearDown.
SE_XmlIndexInfo index_record(const std::u16string &name, const std::vector<Tag> &tags) {
  SE_XmlIndexInfo index{};
  index.index_type = 1;
  db_wcopy(index.index_name, 32, name.c_str());
  index.tag_count = int32_t(tags.size());
  // One entry more than needed keeps the allocation from being of size zero, for which calloc may
  // return null; zeroed entries leave is_excluded at 0.
  index.tags = static_cast<SE_XmlIndexTag *>(calloc(tags.size() + 1, sizeof(SE_XmlIndexTag)));
  for (size_t i = 0; i < tags.size(); i++) {
    db_wcopy(index.tags[i].tag_name, SE_XML_TAG_NAME_UNITS, tags[i].path);
    index.tags[i].data_type = tags[i].data_type;
  }
  return index;
}

void XmlTest::SetUp() {
  WriteTest::SetUp();
  // A fatal failure or skip in the base set-up returns only from that function, so it has to be
  // tested here before the connection is used.
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_instance_xml_tables_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  static const char *const kPackages[] = {"xml_util", nullptr};
  repotest::load_packages(conn(), kPackages);
  host_registrations(DB_REG_HAS_XML);  // the tables' registrations hold XML columns
}

void XmlTest::TearDown() {
  for (SE_XmlIndexInfo &i : indexes_) DB_xmlindex_free_tags(&i);
  WriteTest::TearDown();
}

// The text in more goes straight after the ID column and so must begin with a comma, as in ", doc
// INTEGER".
void XmlTest::business_table(int32_t id, const std::u16string &more) {
  std::u16string table = u"T" + S16(id);
  repotest::exec(conn(), u"CREATE TABLE " + table + u" (id INTEGER" + more + u")");
  repotest::exec(conn(),
                 u"INSERT INTO table_registry (registration_id, table_name, owner, "
                 u"rowid_column, object_flags, registration_date) VALUES (" +
                     S16(id) + u", '" + table + u"', '" + owner() + u"', 'ID', 0, 0)");
}

// ASSERT macros need a void function, so a failed create is reported by EXPECT and the test goes
// on with whatever column_id holds, 0 if nothing set it.
int32_t XmlTest::xml_column(int32_t id, SE_XmlIndexInfo *index, const std::u16string &keyword,
                            int32_t xflags, const std::u16string &column) {
  SE_XmlColumnInfo info{};
  std::u16string table = owner() + u".T" + S16(id);
  db_wcopy(info.table_name, 226, table.c_str());
  db_wcopy(info.column_name, 32, column.c_str());
  db_wcopy(info.config_keyword, 32, keyword.c_str());
  info.xflags = xflags;
  info.index_info = index;
  SE_Registration r = reg(id);
  EXPECT_EQ(DB_xmlcolumn_create(conn(), &info, &r), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  return info.column_id;
}

namespace {
int32_t g_next_doc_id = 1;
// Hands out count ids as one block: with the counter at 100, a request for 5 returns 100 and the
// next block starts at 105.
int32_t S_doc_ids(void *, int32_t, const SE_COLUMN_DEFW *, int32_t count) {
  int32_t first = g_next_doc_id;
  g_next_doc_id += count;
  return first;
}
}  // namespace

namespace {
std::u16string g_owner;
int32_t g_flags = 0;
// Registrations of tables made by stored_table, by stored name.
std::map<std::u16string, int32_t> g_stored;
// Names from stored_table are tried first, as they need not end in digits. Otherwise the
// registration id is read from the digits ending the name, without asking the database whether the
// table exists.
int S_registration(void *, const SE_WCHAR *table, SE_Registration *out) {
  std::u16string owner, stored;
  db_table_stored_parts(nullptr, table, &owner, &stored);
  auto named = g_stored.find(stored);
  if (named != g_stored.end() && (owner.empty() || owner == g_owner)) {
    *out = writetest::registration(named->second, g_owner, stored, g_flags);
    return SE_SUCCESS;
  }
  std::u16string name(table);
  name = name.substr(name.find(u'.') == std::u16string::npos ? 0 : name.find(u'.') + 1);
  // For "T83" the last non-digit is at 0, so the id starts at 1 and is 83. "NOTABLE" gives 7, its
  // own size, and is no table.
  size_t digits = name.find_last_not_of(u"0123456789") + 1;
  if (digits >= name.size()) return SE_TABLE_NOEXIST;
  *out = writetest::registration(std::stoi(std::string(name.begin() + digits, name.end())), g_owner,
                                 name, g_flags);
  return SE_SUCCESS;
}
}  // namespace

std::string XmlTest::fetch_documents(const SE_QueryInfo *info, DB_StateSelect *sel,
                                     const SE_Registration &reg, int32_t rows,
                                     DB_StreamRecord **stream) {
  DB_StreamRecord *s = plain_stream(rows);
  // Handed out before the first step that can fail, so that the caller can read the error or close
  // the stream after a failure too.
  if (stream) *stream = s;
  int rc = DB_stream_init_query_layer(s, info, sel, nullptr, nullptr);
  if (rc != 0) return "status " + std::to_string(rc);
  SE_Registration r = reg;
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  if ((rc = DB_stream_describe_sql(s, &r, &n, &defs, nullptr, nullptr)) != 0)
    return "describe " + std::to_string(rc);
  EXPECT_EQ(defs[1].qel_type, DB_COLTYPE_XML);
  std::string out;
  if ((rc = DB_stream_execute_query(s, 0, 0, nullptr, nullptr)) == 0) {
    int32_t row_id = 0;
    SE_XmlValue doc{};
    void *values[2] = {&row_id, &doc};
    int16_t ind[2] = {0, 0};
    // The same doc is filled for each row, so it is turned into text before the next fetch.
    while ((rc = DB_stream_fetch_row(s, 0, values, ind, nullptr, nullptr)) == 0)
      out += (out.empty() ? "" : ",") + std::to_string(row_id) + "=" +
             (ind[1] == 1 ? "NULL" : short_document(host_document(doc)));
  }
  // Cleared before the free, so that the stream's field is not left pointing at released memory.
  s->column_defs = nullptr;
  free(defs);
  return rc == SE_FINISHED ? out : out + " status " + std::to_string(rc);
}

std::string XmlTest::fetch_table_documents(const std::u16string &table, DB_StateSelect *sel,
                                           const SE_Registration &reg, int32_t rows) {
  // The query description takes pointers to writable text, so these strings must outlive the whole
  // fetch, which ends before this function returns.
  std::u16string id = u"ID", doc = u"DOC", name = table, by = u"ORDER BY ID";
  SE_WCHAR *columns[2] = {id.data(), doc.data()}, *tables[1] = {name.data()};
  SE_SQL_CONSTRUCTW construct{1, tables, nullptr};
  SE_QueryInfo info;
  SES_initialize_queryinfo(&info);
  info.num_columns = 2;
  info.columns = columns;
  info.sql_construct = &construct;
  info.by_clause = by.data();
  return fetch_documents(&info, sel, reg, rows);
}

void XmlTest::stored_table(int32_t id, const std::u16string &stored,
                           const std::vector<SE_COLUMN_DEFW> &columns) {
  ASSERT_EQ(DB_table_create(conn(), quoted(stored).c_str(), int16_t(columns.size()), columns.data(),
                            u"", 0),
            0)
      << utf8(conn()->xerr.message);
  repotest::exec(conn(),
                 u"INSERT INTO table_registry (registration_id, table_name, owner, "
                 u"rowid_column, object_flags, registration_date) VALUES (" +
                     S16(id) + u", '" + stored + u"', '" + owner() + u"', 'ID', 0, 0)");
  // Reached only if the create succeeded. Without this entry a name such as "Gx q", having no
  // final digits, would be answered as no table.
  g_stored[stored] = id;
}

void XmlTest::host_registrations(int32_t flags) {
  g_owner = owner();
  g_flags = flags;
  // Forgets the names stored_table added, so this call must come before stored_table.
  g_stored.clear();
  conn()->host_block.host_registration_cb = S_registration;
}

void XmlTest::doc_id_range(int32_t first) {
  g_next_doc_id = first;
  conn()->host_block.host_xml_id_range_cb = S_doc_ids;
}

void XmlTest::insert_documents(int32_t id, const std::vector<std::string> &docs) {
  DB_StreamRecord *s = plain_stream(1);
  SE_Registration r = reg(id);
  const SE_WCHAR *names[2] = {u"ID", u"DOC"};
  std::u16string table = u"T" + S16(id);
  ASSERT_EQ(DB_stream_init_insert_table(s, table.c_str(), &r, 0, 2, names, nullptr), 0);
  SE_COLUMN_DEFW defs[2] = {writetest::column(u"ID", DB_COLTYPE_INT32),
                            writetest::column(u"DOC", DB_COLTYPE_XML)};
  ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 0), 0);
  for (size_t i = 0; i < docs.size(); i++) {
    writetest::Row row(2);
    row.set_int(0, int32_t(i + 1));
    SE_XmlValue v{10 * int32_t(i + 1), int32_t(docs[i].size()),
                  reinterpret_cast<unsigned char *>(const_cast<char *>(docs[i].data()))};
    // An empty document still uses up its numbers: after two documents, empty or not, the third
    // has row id 3 and document id 30.
    if (!docs[i].empty()) row.set_value(1, &v);
    ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0), 0)
        << utf8(s->extended_error.message);
  }
}

}  // namespace xmltest
