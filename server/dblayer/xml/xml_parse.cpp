// Document tag indexing: a SAX parse of one XML document that collects the
// character data of every element and the value of every attribute under
// its element path, types each value (text, number, string), checks it
// against the column's XML index, and appends the non-binary values to the
// document's text for the text index. Also the tag list services. Writing
// the collected values as index rows is xml_documents.cpp.
//
// Handler states: outside any element; in an element (its character data
// is collected until a child element starts or the element ends); in an
// attribute (while one attribute value is handled). An element whose path
// would pass 512 units is skipped with everything inside it.
//
// Invariants:
//   1. Every value costs time in its own length only: the text's length is
//      kept, its buffer grows geometrically, and without an index a value
//      finds the earlier values of its path through a map.
//   2. A document of more than DB_XML_MAX_DOCUMENT_BYTES, or whose text
//      would pass DB_XML_MAX_TEXT_UNITS, is refused (-340): every size in
//      bytes stays within 32 bits.
//   3. A parse logs its failure, and its first tag conflict or warning,
//      once: never once per value.
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "db_guard.h"
#include "db_raster.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

XERCES_CPP_NAMESPACE_USE

namespace {

constexpr size_t kMaxPath = 512;
constexpr XMLSize_t kEntityExpansions = 10000;

const char *const kBinaryPaths[] = {"/metadata/Binary/Thumbnail/Data",
                                    "/metadata/Binary/Enclosure/Data",
                                    "/metadata/idinfo/browse/browseem"};

bool S_all_spaces(const std::u16string &s) {
  for (char16_t c : s)
    if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') return false;
  return true;
}

SE_WCHAR *S_dup(const std::u16string &s) {
  auto *out = static_cast<SE_WCHAR *>(malloc((s.size() + 1) * sizeof(SE_WCHAR)));
  if (out) memcpy(out, s.c_str(), (s.size() + 1) * sizeof(SE_WCHAR));
  return out;
}

// The value's type by the C library's reading of it as a number: 2 a whole
// number, 1 text (a blank, or a non-zero number followed by more), 3 a
// single word, 4 nothing but white space.
int S_value_type(const std::u16string &value, double *number) {
  std::string narrow;
  for (char16_t c : value) narrow += c < 128 ? char(c) : 'x';
  const char *start = narrow.c_str();
  char *end = nullptr;
  *number = strtod(start, &end);
  bool blank = value.empty() || S_all_spaces(value);
  if (end && *end) {
    if (*number != 0) return 1;
    if (blank) return 4;
    return narrow.find(' ') != std::string::npos ? 1 : 3;
  }
  if (*number != 0) return 2;
  return blank ? 4 : 2;
}

class QELParseHandlers : public HandlerBase {
 public:
  QELParseHandlers(const SE_XmlIndexInfo *index, bool case_sensitive, DB_XmlTagList *tags,
                   DB_XmlTagList *conflicts, SE_WCHAR **text, int32_t *text_size)
      : m_index(index),
        m_case(case_sensitive),
        m_tags(tags),
        m_conflicts(conflicts),
        m_text(text),
        m_text_size(text_size) {
    if (m_text && *m_text && m_text_size && *m_text_size >= 2) (*m_text)[0] = 0;
  }

  // Whether the failure that ended the parse has been logged already.
  bool logged() const { return m_logged_failure; }

  void startElement(const XMLCh *const name, AttributeList &attrs) override {
    size_t len = XMLString::stringLen(name);
    if (m_skip > 0 || m_path.size() + len > kMaxPath) {
      m_skip++;
      return;
    }
    m_path += u"/";
    m_path += reinterpret_cast<const char16_t *>(name);
    for (XMLSize_t i = 0; i < attrs.getLength(); i++) {
      m_attr = reinterpret_cast<const char16_t *>(attrs.getName(i));
      m_in_element = m_in_attribute = true;
      const XMLCh *v = attrs.getValue(i);
      characters(v, XMLString::stringLen(v));
    }
    m_in_element = true;
    m_in_attribute = false;
  }

  void endElement(const XMLCh *const) override {
    if (m_skip > 0) {
      m_skip--;
      return;
    }
    size_t slash = m_path.rfind(u'/');
    m_path.resize(slash == std::u16string::npos ? 0 : slash);
    m_in_element = false;
  }

  void characters(const XMLCh *const chars, const XMLSize_t length) override {
    if (!m_in_element || m_skip > 0) return;
    std::u16string value(reinterpret_cast<const char16_t *>(chars), length);
    if (value == u"<") {
      m_in_element = false;
      return;
    }
    size_t base = m_path.size();
    if (m_in_attribute) m_path += u"/@" + m_attr;
    S_value(value);
    m_path.resize(base);
    if (m_in_attribute) {
      m_attr.clear();
      m_in_attribute = false;
    }
  }

  void endDocument() override {
    m_tags->count = m_count;
    for (XMLTAG_INFO *n = m_tags->first; n; n = n->next)
      if (n->data_type == 2) {
        free(n->value);
        n->value = nullptr;
      }
  }

  void error(const SAXParseException &e) override { S_fail(e, "error"); }
  void fatalError(const SAXParseException &e) override { S_fail(e, "fatalError"); }
  void warning(const SAXParseException &e) override {
    if (m_warnings++ > 0) return;  // the first of a document stands for all
    QelXMLError w(e, nullptr);
    SES_print_qelerr(nullptr, 0, "Warning: QelParseHandlers::warning()\n         %U\n",
                     w.message());
  }

  // Frees the values collected so far, and the conflicts: a failed parse
  // hands back neither list.
  void freeTagList() {
    DB_xml_free_tag_values(m_tags->first, m_count);
    m_tags->first = nullptr;
    m_tags->count = 0;
    m_count = 0;
    m_tail = nullptr;
    m_paths.clear();
    if (m_conflicts) {
      DB_xml_free_tag_values(m_conflicts->first, m_conflicts->count);
      m_conflicts->first = nullptr;
      m_conflicts->count = 0;
      m_conflict_tail = nullptr;
    }
  }

 private:
  void S_fail(const SAXParseException &e, const char *which) {
    freeTagList();
    QelXMLError err(e, m_path.c_str());
    SES_print_qelerr(nullptr, 0, "Error: QelParseHandlers::%s()\n       %U\n", which,
                     err.message());
    m_logged_failure = true;
    throw err;
  }

  // Ends the parse of a document whose text would pass the limit.
  [[noreturn]] void S_too_large() {
    freeTagList();
    throw QelXMLError("The document's text is longer than the XML column subsystem takes",
                      SE_XML_NOT_WELL_FORMED);
  }

  bool S_binary() const {
    for (const char *p : kBinaryPaths)
      if (SES_wa_strncasecmp(m_path.c_str(), p, strlen(p)) == 0) return true;
    return false;
  }

  // Appends " ; " and the value to the text. The buffer grows to the size
  // needed plus 40,000 bytes, and at least to twice its size, so that a
  // document's values cost a few reallocations whatever their number.
  void S_text(const std::u16string &value) {
    if (!m_text || !m_text_size) return;
    size_t units = m_text_units + 3 + value.size();
    if (units > DB_XML_MAX_TEXT_UNITS) S_too_large();
    size_t need = (units + 1) * sizeof(SE_WCHAR);
    size_t have = *m_text && *m_text_size > 0 ? size_t(*m_text_size) : 0;
    if (have < need) {
      size_t cap = (size_t(DB_XML_MAX_TEXT_UNITS) + 1) * sizeof(SE_WCHAR);
      size_t grown = std::min(std::max(need + 40000, 2 * have), std::max(cap, need));
      void *p = realloc(*m_text, grown);
      if (!p) return;  // the value is dropped from the text
      *m_text = static_cast<SE_WCHAR *>(p);
      *m_text_size = int32_t(grown);
    }
    SE_WCHAR *at = *m_text + m_text_units;
    memcpy(at, u" ; ", 3 * sizeof(SE_WCHAR));
    memcpy(at + 3, value.data(), value.size() * sizeof(SE_WCHAR));
    at[3 + value.size()] = 0;
    m_text_units = units;
  }

  // Without an index: the values of one path so far share their type,
  // until two types meet and all of them become text (1) for good.
  void S_retype_by_path(int *type) {
    PathValues &seen = m_paths[m_path];
    if (seen.nodes.empty() && seen.type == 0) {
      seen.type = *type;
      return;
    }
    if (seen.type == *type) return;
    for (XMLTAG_INFO *n : seen.nodes) n->data_type = 1;
    seen.nodes.clear();
    seen.type = 1;
    *type = 1;
  }

  // Handles one value at the current path (the attribute suffix added).
  void S_value(const std::u16string &value) {
    double number = 0;
    int type = 5;
    if (!S_binary()) {
      type = S_value_type(value, &number);
      if (type == 4) return;
      S_text(value);
    }
    if (m_index) {
      const SE_XmlIndexTag *tag = nullptr;
      for (int32_t i = 0; i < m_index->tag_count && !tag; i++) {
        const SE_XmlIndexTag &t = m_index->tags[i];
        bool same = m_case ? SES_wstrcmp(t.tag_name, m_path.c_str()) == 0
                           : SES_wstrcasecmp(t.tag_name, m_path.c_str()) == 0;
        if (same && m_index->index_type != 4) tag = &t;
      }
      if (!tag || tag->is_excluded) return;
      if (tag->data_type == 1 || tag->data_type == 3) {
        type = tag->data_type;
      } else if (tag->data_type == 2 && type != 2) {
        if (m_conflicts) {
          if (S_add(value, number, type, 1) != SE_SUCCESS) S_out_of_memory();
          if (m_conflicts->count == 1)  // the first of a document stands for all
            SES_print_qelerr(nullptr, 0, "Tag Conflict Warning: %U.\n\n", tag->tag_name);
          return;
        }
        SES_print_qelerr(nullptr, 0, "Tag Conflict Error: %U.\n\n", tag->tag_name);
        m_logged_failure = true;
        std::u16string msg = db_wformat("Tag Conflict Error: %U.\n\n", tag->tag_name);
        throw QelXMLError(msg.c_str(), SE_XML_TAG_TYPE_MISMATCH);
      }
    } else {
      S_retype_by_path(&type);
    }
    if (S_add(value, number, type, 0) != SE_SUCCESS) S_out_of_memory();
  }

  [[noreturn]] void S_out_of_memory() {
    freeTagList();
    throw QelXMLError("out of memory", 0);
  }

  // Appends a node to the tag list (list 0) or the conflict list (1).
  int S_add(const std::u16string &value, double number, int type, int list) {
    if (m_path.size() > kMaxPath) return SE_SUCCESS;
    auto *node = static_cast<XMLTAG_INFO *>(calloc(1, sizeof(XMLTAG_INFO)));
    if (!node) return SE_OUT_OF_MEMORY;
    node->tag_path = S_dup(m_path);
    node->value = S_dup(value);
    if (!node->tag_path || !node->value) {
      free(node->tag_path);
      free(node->value);
      free(node);
      return SE_OUT_OF_MEMORY;
    }
    node->data_type = type;
    if (type == 2) node->number = number;
    DB_XmlTagList *target = list == 0 ? m_tags : m_conflicts;
    XMLTAG_INFO *&tail = list == 0 ? m_tail : m_conflict_tail;
    node->previous = tail;
    if (tail)
      tail->next = node;
    else
      target->first = node;
    tail = node;
    if (list == 0) {
      m_count++;
      if (!m_index) {
        PathValues &seen = m_paths[m_path];
        if (seen.type != 1) seen.nodes.push_back(node);  // text stays text: no need to keep it
      }
    } else {
      target->count++;
    }
    return SE_SUCCESS;
  }

  // The values of one path collected so far (no index): their common type,
  // and the nodes while that type may still change.
  struct PathValues {
    int type = 0;
    std::vector<XMLTAG_INFO *> nodes;
  };

  std::u16string m_path;
  std::u16string m_attr;
  bool m_in_element = false;
  bool m_in_attribute = false;
  int m_skip = 0;
  int32_t m_count = 0;
  const SE_XmlIndexInfo *m_index;
  bool m_case;
  DB_XmlTagList *m_tags;
  DB_XmlTagList *m_conflicts;
  XMLTAG_INFO *m_tail = nullptr;
  XMLTAG_INFO *m_conflict_tail = nullptr;
  SE_WCHAR **m_text;
  int32_t *m_text_size;
  size_t m_text_units = 0;  // units of the text before its terminator
  std::unordered_map<std::u16string, PathValues> m_paths;
  int32_t m_warnings = 0;
  bool m_logged_failure = false;
};

// The parser with the encoding named by the document's declaration.
class QELSAXParser : public SAXParser {
 public:
  QELSAXParser() : SAXParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr) {}
  void Initialize() { m_encoding.clear(); }
  void XMLDecl(const XMLCh *const, const XMLCh *const, const XMLCh *const,
               const XMLCh *const detected) override {
    std::u16string d = detected ? reinterpret_cast<const char16_t *>(detected) : u"";
    size_t open = d.find(u'(', 1);
    if (open != std::u16string::npos) {
      std::u16string head = d.substr(0, open);
      size_t blank = head.find(u' ');
      if (blank != std::u16string::npos) head.resize(blank);
      size_t close = d.find(u')', open);
      m_encoding = head + d.substr(open + 1, close == std::u16string::npos ? std::u16string::npos
                                                                           : close - open - 1);
    } else {
      m_encoding = d;
    }
  }
  std::u16string m_encoding;
};

}  // namespace

extern "C" {

int DB_xml_parse_doc(DB_ConnectionRecord *conn, const SE_XmlValue *value,
                     const SE_XmlIndexInfo *index, int32_t case_sensitive, DB_XmlTagList *tags,
                     DB_XmlTagList *conflicts, SE_WCHAR **text, int32_t *text_size,
                     SE_WCHAR *encoding) try {
  if (!value || !tags) return SE_INVALID_POINTER;
  if (value->length > DB_XML_MAX_DOCUMENT_BYTES) {
    DB_ExtendedErrorRecord x{};
    x.status = SE_XML_NOT_WELL_FORMED;
    x.dbms_error = SE_XML_NOT_WELL_FORMED;
    db_wcopy(x.message, DB_ERROR_MESSAGE_UNITS,
             u"DB_xml_parse_doc: The document is larger than the XML column subsystem takes");
    if (conn) db_instance_set_xerr(conn, &x);
    return SE_XML_NOT_WELL_FORMED;
  }
  if (!XercesLib::initialize()) return SE_XML_NOT_WELL_FORMED;
  QELSAXParser parser;
  parser.Initialize();
  parser.setValidationScheme(SAXParser::Val_Auto);
  parser.setDoNamespaces(false);
  // A document comes from outside: it names no file or address the parser
  // would read, and its entities cannot expand without bound.
  parser.setLoadExternalDTD(false);
  parser.setDisableDefaultEntityResolution(true);
  SecurityManager limits;
  limits.setEntityExpansionLimit(kEntityExpansions);
  parser.setSecurityManager(&limits);
  MemBufInputSource source(value->data, XMLSize_t(value->length > 0 ? value->length : 0),
                           "DB_xml_parse_doc", false);
  QELParseHandlers handler(index, case_sensitive != 0, tags, conflicts, text, text_size);
  parser.setDocumentHandler(&handler);
  parser.setErrorHandler(&handler);
  try {
    parser.parse(source);
  } catch (const QelXMLError &e) {
    handler.freeTagList();
    DB_ExtendedErrorRecord x{};
    x.status = SE_XML_NOT_WELL_FORMED;
    x.dbms_error = e.code();
    db_wcopy(x.message, DB_ERROR_MESSAGE_UNITS,
             u"DB_xml_parse_doc: A syntax error was found in the XML document");
    db_wcopy(x.detail, DB_ERROR_DETAIL_UNITS, e.message());
    if (conn) db_instance_set_xerr(conn, &x);
    if (!handler.logged())
      SES_print_qelerr(conn ? db_conn_log(conn) : nullptr, 0, "%U\n", e.message());
    return SE_XML_NOT_WELL_FORMED;
  }
  if (encoding) db_wcopy(encoding, 64, parser.m_encoding.c_str());
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void DB_xml_free_tag_values(XMLTAG_INFO *first, int32_t count) try {
  if (count <= 0 || !first) return;
  XMLTAG_INFO *last = first;
  while (last->next) last = last->next;
  for (int32_t i = 0; i < count && last; i++) {
    XMLTAG_INFO *previous = last->previous;
    free(last->tag_path);
    free(last->value);
    free(last);
    last = previous;
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int DB_xml_copy_xmlindexinfo_from_tags(SE_XmlIndexInfo *index, int32_t case_sensitive,
                                       const DB_XmlTagList *tags) try {
  if (!index || !tags) return SE_INVALID_POINTER;
  if (!index->tags) index->tag_count = 0;
  void *grown =
      realloc(index->tags, sizeof(SE_XmlIndexTag) * size_t(index->tag_count + tags->count + 1));
  if (!grown) return SE_OUT_OF_MEMORY;
  index->tags = static_cast<SE_XmlIndexTag *>(grown);
  int32_t n = 0;
  for (const XMLTAG_INFO *v = tags->first; v && n < tags->count; v = v->next, n++) {
    SE_XmlIndexTag *found = nullptr;
    for (int32_t i = 0; i < index->tag_count && !found; i++) {
      bool same = case_sensitive ? SES_wstrcmp(index->tags[i].tag_name, v->tag_path) == 0
                                 : SES_wstrcasecmp(index->tags[i].tag_name, v->tag_path) == 0;
      if (same) found = &index->tags[i];
    }
    if (found) {
      if (found->data_type == 2 && v->data_type == 1) found->data_type = 1;
      continue;
    }
    SE_XmlIndexTag &t = index->tags[index->tag_count++];
    memset(&t, 0, sizeof t);
    db_wcopy(t.tag_name, SE_XML_TAG_NAME_UNITS, v->tag_path);
    t.data_type = v->data_type == 1 ? 1 : v->data_type == 3 ? 3 : 2;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
