// Stored XML documents against the server: documents written through an
// insert stream, compressed behind their length header or stored as they
// came, the typed index rows of their indexed tags, tag conflicts and
// over-long strings, and updates that rewrite the index rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db_ora_errors.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_deflate.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"
#include "xml_fixture.h"
#include "xml_internal.h"

namespace xmltest {
namespace {

const char kDoc[] = "<a n=\"7\"><b>12</b><c>x y</c><d>abc</d><e>zzz</e></a>";

class XmlDocuments : public XmlTest {
 protected:
  // T<id> (ID, DOC) with an XML column indexed by /a/b number, /a/c text,
  // /a/d string and /a/@n number; its column id.
  int32_t indexed_table(int32_t id, const std::u16string &keyword = u"") {
    SE_XmlIndexInfo idx =
        index_record(u"IDX" + S16(id), {{u"/a/b", 2}, {u"/a/c", 1}, {u"/a/d", 3}, {u"/a/@n", 2}});
    EXPECT_EQ(DB_xmlindex_create(conn(), &idx), 0);
    indexes_.push_back(idx);
    business_table(id);
    return xml_column(id, &indexes_.back(), keyword);
  }
  // T<id> (ID, DOC) with an XML column indexed (index name) by /r/v as
  // numbers; its column id.
  int32_t numbers_table(int32_t id, const std::u16string &name) {
    SE_XmlIndexInfo idx = index_record(name, {{u"/r/v", 2}});
    EXPECT_EQ(DB_xmlindex_create(conn(), &idx), 0);
    indexes_.push_back(idx);
    business_table(id);
    return xml_column(id, &indexes_.back());
  }
  // An insert stream on T<id> (ID, DOC) ready for rows.
  DB_StreamRecord *insert_stream(int32_t id, int status = 0) {
    DB_StreamRecord *s = plain_stream(1);
    SE_Registration r = reg(id);
    const SE_WCHAR *names[2] = {u"ID", u"DOC"};
    std::u16string table = u"T" + S16(id);
    EXPECT_EQ(DB_stream_init_insert_table(s, table.c_str(), &r, 0, 2, names, nullptr), 0)
        << utf8(s->extended_error.message);
    defs_[0] = writetest::column(u"ID", DB_COLTYPE_INT32);
    defs_[1] = writetest::column(u"DOC", DB_COLTYPE_XML);
    EXPECT_EQ(DB_stream_init_array_insert(s, 2, defs_, 0), status)
        << utf8(s->extended_error.message);
    return s;
  }
  int insert(DB_StreamRecord *s, int32_t row_id, int32_t doc_id, const std::string &doc) {
    writetest::Row row(2);
    row.set_int(0, row_id);
    value_ = SE_XmlValue{doc_id, int32_t(doc.size()),
                         reinterpret_cast<unsigned char *>(const_cast<char *>(doc.data()))};
    row.set_value(1, &value_);
    return DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0);
  }
  // The index rows of a document as "path=number|string|text" in key order.
  std::string index_rows(int32_t n, int32_t doc_id) {
    std::u16string N = S16(n);
    return list(
        u"SELECT t.tag_name || '=' || x.double_tag || '|' || x.string_tag || '|' || "
        u"x.text_tag FROM qel_xml_idx" +
        N +
        u" x, qel_xml_index_tags t WHERE x.tag_id = "
        u"t.tag_id AND x.qel_xml_id = " +
        S16(doc_id) + u" ORDER BY x.xml_key_column");
  }
  SE_COLUMN_DEFW defs_[2];
  SE_XmlValue value_{};
};

// A compressed document is its length as a varint in an 8-byte header and
// the deflated bytes; the indexed values become typed rows, the value of a
// tag outside the index none, and the text value joins every value. An
// insert refused at its prepare (a lost session) fails the set-up and
// leaves no statement held, the one prepared before it neither.
TEST_F(XmlDocuments, CompressedDocumentAndIndexRows) {
  int32_t n = indexed_table(40);
  QELOCIPrepareFault("xml_key_column", DB_ORA_NOT_CONNECTED);
  const DB_XmlStreamHandle *refused = insert_stream(40, SE_DB_IO_ERROR)->xml_handle;
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->inserts_prepared, 0);
  EXPECT_EQ(refused->doc_inserts[0].stmthp, nullptr);
  EXPECT_EQ(refused->index_inserts[0].stmthp, nullptr);
  DB_StreamRecord *s = insert_stream(40);
  ASSERT_EQ(insert(s, 1, 5, kDoc), 0)
      << utf8(s->extended_error.message) << utf8(s->extended_error.detail);
  std::u16string N = S16(n);
  EXPECT_EQ(one(u"SELECT doc FROM T40 WHERE id = 1"), "5");
  geomtest::Bytes stored =
      bytes_of(u"SELECT rawtohex(xml_doc) FROM qel_xml_doc" + N + u" WHERE qel_xml_id = 5");
  ASSERT_GT(stored.size(), 8u);
  LONG length = 0;
  SES_decode_varLONG(stored.data(), &length);
  EXPECT_EQ(length, LONG(strlen(kDoc)));
  EXPECT_EQ(stored[5], 0);
  SES_DeflateState *z = nullptr;
  ASSERT_EQ(SES_inflate_init(&z), 0);
  std::string back(strlen(kDoc) + 16, '\0');
  size_t got = 0;
  ASSERT_EQ(SES_inflate(z, stored.data() + 8, stored.size() - 8,
                        reinterpret_cast<unsigned char *>(back.data()), back.size(), &got),
            0);
  SES_inflate_end(z);
  EXPECT_EQ(back.substr(0, got), kDoc);
  EXPECT_EQ(index_rows(n, 5), "/a/@n=7||,/a/b=12||,/a/c=||x y,/a/d=|abc|");
  EXPECT_EQ(one(u"SELECT xml_doc_val FROM qel_xml_doc" + N), " ; 7 ; 12 ; x y ; abc ; zzz");
  EXPECT_EQ(one(u"SELECT NVL(doc_property, 0) FROM qel_xml_doc" + N), "0");
  // A NULL document or one without id stores nothing.
  ASSERT_EQ(insert(s, 2, 0, kDoc), 0);
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_xml_doc" + N), "1");
}

// Uncompressed columns keep the bytes as given (BLOB) or the text (NCLOB).
TEST_F(XmlDocuments, UncompressedDocuments) {
  for (const char16_t *row :
       {u"('XRAW', 'XML_DOC_MODE', 'UNCOMPRESSED')", u"('XTEXT', 'XML_DOC_MODE', 'UNCOMPRESSED')",
        u"('XTEXT', 'XML_DOC_UNCOMPRESSED_TYPE', 'NCLOB')"})
    repotest::exec(
        conn(),
        std::u16string(u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ") +
            row);
  int32_t raw = indexed_table(41, u"XRAW");
  int32_t text = indexed_table(42, u"XTEXT");
  const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><d>caf\xc3\xa9</d></a>";
  ASSERT_EQ(insert(insert_stream(41), 1, 1, doc), 0);
  DB_StreamRecord *s = insert_stream(42);
  ASSERT_EQ(insert(s, 1, 1, doc), 0) << utf8(s->extended_error.message);
  geomtest::Bytes bytes = bytes_of(u"SELECT rawtohex(xml_doc) FROM qel_xml_doc" + S16(raw));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), doc);
  EXPECT_EQ(one(u"SELECT xml_doc FROM qel_xml_doc" + S16(text)), doc);
  EXPECT_EQ(index_rows(text, 1), "/a/d=|caf\xc3\xa9|");
}

// The document column's kind is what its table says: a document column
// that is no LOB refuses the write (-53) and stores nothing.
TEST_F(XmlDocuments, DocumentColumnOfAnotherTypeIsRefused) {
  int32_t column = indexed_table(43);
  std::u16string docs = u"qel_xml_doc" + S16(column);
  repotest::exec(conn(), u"ALTER TABLE " + docs + u" DROP COLUMN xml_doc");
  repotest::exec(conn(), u"ALTER TABLE " + docs + u" ADD (xml_doc VARCHAR2(100))");
  insert_stream(43, -53);
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM " + docs), "0");
}

// A value contradicting its number tag gets no row and marks the document;
// a string value of 256 units fails the insert after the document row.
TEST_F(XmlDocuments, ConflictsAndLimits) {
  int32_t n = indexed_table(43);
  std::u16string N = S16(n);
  DB_StreamRecord *s = insert_stream(43);
  ASSERT_EQ(insert(s, 1, 1, "<a><b>12abc</b><d>ok</d></a>"), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(index_rows(n, 1), "/a/d=|ok|");
  EXPECT_EQ(one(u"SELECT doc_property FROM qel_xml_doc" + N + u" WHERE qel_xml_id = 1"), "1");
  std::string d255(255, 'x'), d256(256, 'x');
  ASSERT_EQ(insert(s, 2, 11, "<a><d>" + d255 + "</d></a>"), 0);
  EXPECT_EQ(one(u"SELECT LENGTH(string_tag) FROM qel_xml_idx" + N + u" WHERE qel_xml_id = 11"),
            "255");
  EXPECT_EQ(insert(s, 3, 21, "<a><d>" + d256 + "</d></a>"), SE_XML_TAG_TOO_LONG);
  // A text of 64 KB and more is written whole, in a row of its own.
  std::string long_text(40000, 'y');
  ASSERT_EQ(insert(s, 5, 41, "<a><c>" + long_text + "</c><d>z</d></a>"), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(list(u"SELECT LENGTH(text_tag) || ':' || NVL(string_tag, '-') FROM qel_xml_idx" + N +
                 u" WHERE qel_xml_id = 41 ORDER BY xml_key_column"),
            "40000:-,:z");
  EXPECT_EQ(insert(s, 4, 31, "<a><b>1</b>"), SE_XML_NOT_WELL_FORMED);
  EXPECT_EQ(s->extended_error.status, SE_XML_NOT_WELL_FORMED);
  // A conflict met before the document fails to parse is freed with it.
  EXPECT_EQ(insert(s, 6, 51, "<a><b>x</b><c>"), SE_XML_NOT_WELL_FORMED);
  ASSERT_EQ(db_init_update_xml(s, 1, nullptr), 0) << utf8(s->extended_error.message);
  std::string broken = "<a><b>x</b><c>";
  SE_XmlValue v{1, int32_t(broken.size()), reinterpret_cast<unsigned char *>(broken.data())};
  int16_t ind[2] = {2, 2};
  void *values[2] = {nullptr, &v};
  int32_t ids[1] = {1};
  EXPECT_EQ(db_execute_update_xml(s, ind, values, 0, 1, ids), SE_XML_NOT_WELL_FORMED);
  EXPECT_EQ(index_rows(n, 1), "/a/d=|ok|") << "a refused document leaves the old one's rows";
  // A thousand conflicting values mark the document with one log line.
  std::string many = "<a>";
  for (int i = 0; i < 1000; i++) many += "<b>x</b>";
  dbtest::LogCapture log;
  ASSERT_EQ(insert(s, 7, 61, many + "</a>"), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(one(u"SELECT doc_property FROM qel_xml_doc" + N + u" WHERE qel_xml_id = 61"), "1");
  EXPECT_LE(log.lines().size(), 1u);
}

// Eleven indexed values take two blocks of row ids; an update replaces the
// document and its rows under the same id, a NULL update deletes both. A
// batch size whose statements are refused leaves none prepared.
TEST_F(XmlDocuments, RowIdsAndUpdates) {
  std::u16string N = S16(numbers_table(44, u"MANY"));
  std::string eleven = "<r>";
  for (int i = 1; i <= 11; i++) eleven += "<v>" + std::to_string(i) + "</v>";
  DB_StreamRecord *s = insert_stream(44);
  ASSERT_EQ(insert(s, 1, 1, eleven + "</r>"), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(list(u"SELECT xml_key_column FROM qel_xml_idx" + N + u" ORDER BY 1"),
            "1,2,3,4,5,6,7,8,9,10,11");

  ASSERT_EQ(db_init_update_xml(s, 1, nullptr), 0) << utf8(s->extended_error.message);
  std::string doc = "<r><v>40</v><v>41</v></r>";
  SE_XmlValue v{1, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
  int16_t ind[2] = {2, 2};
  void *values[2] = {nullptr, &v};
  int32_t ids[1] = {1};
  ASSERT_EQ(db_execute_update_xml(s, ind, values, 0, 1, ids), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(list(u"SELECT double_tag FROM qel_xml_idx" + N + u" ORDER BY xml_key_column"), "40,41");
  EXPECT_EQ(one(u"SELECT xml_doc_val FROM qel_xml_doc" + N), " ; 40 ; 41");
  // Preparing for another batch size, refused, leaves no batch prepared:
  // an update for the old size is refused and touches nothing.
  QELOCIPrepareFault("SET xml_doc", DB_ORA_NOT_CONNECTED);
  EXPECT_EQ(db_init_update_xml(s, 2, nullptr), SE_DB_IO_ERROR);
  QELOCIPrepareFault(nullptr, 0);
  std::string other = "<r><v>50</v></r>";
  SE_XmlValue w{1, int32_t(other.size()), reinterpret_cast<unsigned char *>(other.data())};
  values[1] = &w;
  EXPECT_EQ(db_execute_update_xml(s, ind, values, 0, 1, ids), SE_INVALID_PARAM_VALUE)
      << utf8(s->extended_error.message);
  EXPECT_EQ(list(u"SELECT double_tag FROM qel_xml_idx" + N + u" ORDER BY xml_key_column"), "40,41");
  EXPECT_EQ(one(u"SELECT xml_doc_val FROM qel_xml_doc" + N), " ; 40 ; 41");
  values[1] = &v;
  ASSERT_EQ(db_init_update_xml(s, 1, nullptr), 0) << utf8(s->extended_error.message);
  ind[1] = 1;
  repotest::exec(conn(), u"UPDATE T44 SET doc = NULL");
  ASSERT_EQ(db_execute_update_xml(s, ind, values, 0, 1, ids), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_xml_doc" + N), "0");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_xml_idx" + N), "0");
}

// Index-row ids come ten to a next value of the column's sequence: a block
// that would pass the last 32-bit id is refused (-41), nothing written.
TEST_F(XmlDocuments, IndexRowIdsPastThirtyTwoBitsAreRefused) {
  std::u16string N = S16(numbers_table(45, u"LAST"));
  repotest::exec(conn(), u"DROP SEQUENCE xml_idx" + N + u"_id_generator");
  repotest::exec(conn(), u"CREATE SEQUENCE xml_idx" + N + u"_id_generator START WITH 2147483640");
  std::string ten = "<r>";
  for (int i = 1; i <= 10; i++) ten += "<v>" + std::to_string(i) + "</v>";
  DB_StreamRecord *s = insert_stream(45);
  EXPECT_EQ(insert(s, 1, 1, ten + "</r>"), SE_VALUE_TOO_LARGE);
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_xml_idx" + N), "0");
}

// Indexing every document again against another index rebuilds the rows
// under its tags, marks a document whose value contradicts a tag, and
// clears the mark once it no longer does.
TEST_F(XmlDocuments, ReindexingRebuildsTheIndexRows) {
  indexes_.push_back(index_record(u"RS", {{u"/r/s", 3}}));
  indexes_.push_back(index_record(u"RB", {{u"/r/n", 2}, {u"/r/s", 3}}));
  for (SE_XmlIndexInfo &i : indexes_) ASSERT_EQ(DB_xmlindex_create(conn(), &i), 0);
  business_table(45);
  std::u16string N = S16(xml_column(45, &indexes_[0]));
  insert_documents(45, {"<r><n>1</n><s>a</s></r>", "<r><n>x</n><s>b</s></r>"});
  const struct {
    const char *name;
    const SE_XmlIndexInfo *index;
    const char *first, *second, *marks;
  } cases[] = {
      {"number_tag_added", &indexes_[1], "/r/n=1||,/r/s=|a|", "/r/s=|b|", "0,1"},
      {"strings_again", &indexes_[0], "/r/s=|a|", "/r/s=|b|", "0,0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DB_xml_index_values(conn(), u"T45", u"DOC", c.index), 0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(index_rows(std::stoi(utf8(N)), 10), c.first);
    EXPECT_EQ(index_rows(std::stoi(utf8(N)), 20), c.second);
    EXPECT_EQ(list(u"SELECT NVL(doc_property, 0) FROM qel_xml_doc" + N + u" ORDER BY qel_xml_id"),
              c.marks);
  }
  EXPECT_EQ(DB_xml_index_values(conn(), u"T45", u"NOPE", &indexes_[0]), SE_XML_COLUMN_NOEXIST);
  // A run refused before it writes (its statements cannot be made) leaves
  // the rows of the run before.
  const std::string kept = index_rows(std::stoi(utf8(N)), 10);
  QELOCIPrepareFault("xml_key_column", 3114);
  EXPECT_EQ(DB_xml_index_values(conn(), u"T45", u"DOC", &indexes_[1]), SE_DB_IO_ERROR);
  QELOCIPrepareFault(nullptr, 0);
  EXPECT_EQ(index_rows(std::stoi(utf8(N)), 10), kept);
}

}  // namespace
}  // namespace xmltest
