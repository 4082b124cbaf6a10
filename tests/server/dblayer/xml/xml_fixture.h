// Set-up of the XML column tests over the stream-write tests' fixture: the
// repository's registry, DBTUNE and XML catalogue tables in the test's
// schema, registered business tables T<n> (registration n) with an ID
// column, XML indexes built from a tag list, and readers of the side tables.
#pragma once

#include <string>
#include <vector>

#include "db_xml.h"
#include "write_fixture.h"

namespace xmltest {

using repotest::utf8;
using writetest::S16;

struct Tag {
  const char16_t *path;
  int32_t data_type;
};

// A long document by its size and ends, so that a failure stays readable.
std::string short_document(const std::string &doc);
// A document as the host reads it back: an uncompressed one behind its
// 8-byte header (checked), a compressed one inflated.
std::string host_document(const SE_XmlValue &v);

// An index record of the tags (the caller frees its tags).
SE_XmlIndexInfo index_record(const std::u16string &name, const std::vector<Tag> &tags);

class XmlTest : public writetest::WriteTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Table T<id> with "ID INTEGER" (and the extra column definitions), and
  // its TABLE_REGISTRY row.
  void business_table(int32_t id, const std::u16string &more = u"");
  SE_Registration reg(int32_t id, int32_t flags = 0) {
    return writetest::registration(id, owner(), u"T" + S16(id), flags);
  }
  // A table of the stored name (lower case or blanks kept, "Gx q") made by
  // the library with the columns, and its TABLE_REGISTRY row id; the
  // host's look-up answers registration id for that name alone, compared
  // as stored (OWNER."Gx q", not GX Q).
  void stored_table(int32_t id, const std::u16string &stored,
                    const std::vector<SE_COLUMN_DEFW> &columns);
  SE_Registration stored_reg(int32_t id, const std::u16string &stored, int32_t flags = 0) {
    return writetest::registration(id, owner(), stored, flags);
  }
  // The stored name written as SQL: in double quotes.
  static std::u16string quoted(const std::u16string &stored) { return u"\"" + stored + u"\""; }
  // An XML column (DOC unless named) of T<id>, with the index when given;
  // its column id.
  int32_t xml_column(int32_t id, SE_XmlIndexInfo *index, const std::u16string &keyword = u"",
                     int32_t xflags = 0, const std::u16string &column = u"doc");
  // Rows (ID, DOC) of T<id> through an insert stream, one per document:
  // row id i + 1, document id 10 * (i + 1), an empty document NULL.
  void insert_documents(int32_t id, const std::vector<std::string> &docs);
  // New document ids from the host, counting up from first.
  void doc_id_range(int32_t first);
  // Sets the query up on a fresh stream of `rows`-row arrays (the tables as
  // sel sees them, when given), describes it under reg, executes it and
  // fetches every row of its two columns, a row id and an XML column:
  // "id=document" per row (NULL for none), or the failing step's status.
  std::string fetch_documents(const SE_QueryInfo *info, DB_StateSelect *sel,
                              const SE_Registration &reg, int32_t rows,
                              DB_StreamRecord **stream = nullptr);
  // fetch_documents of "SELECT ID, DOC FROM <table> ORDER BY ID".
  std::string fetch_table_documents(const std::u16string &table, DB_StateSelect *sel,
                                    const SE_Registration &reg, int32_t rows);
  // The host answers registration look-ups of T<n> (owner-qualified or
  // not) with registration n of the test's schema, row ids in ID, with
  // these object flags; other names are no table (-37).
  void host_registrations(int32_t flags);
  // Every row's first column of the query, joined with ",".
  std::string list(const std::u16string &sql) { return repotest::query_list(conn(), sql); }
  std::string one(const std::u16string &sql) { return repotest::query(conn(), sql); }
  std::vector<SE_XmlIndexInfo> indexes_;
};

}  // namespace xmltest
