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
// ratio) flat from 5 to 40 MB. Build in release.
// Usage: xml_bench [rounds] (default 3).
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db_raster.h"
#include "qel_log.h"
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

}  // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (rounds < 1) rounds = 3;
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
  bool ok = S_sizes("1,000-character elements of an indexed text tag", "<t>" + text + "</t>",
                    &column, rounds) &&
            S_sizes("<n>1</n> elements of an unindexed column", "<n>1</n>", nullptr, rounds);
  return ok ? 0 : 1;
}
