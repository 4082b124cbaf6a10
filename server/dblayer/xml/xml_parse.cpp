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
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cstdlib>
#include <cstring>
#include <string>

#include "db_guard.h"
#include "db_raster.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

XERCES_CPP_NAMESPACE_USE

namespace {

constexpr int kNotWellFormed = -340;
constexpr int kTagConflict = -332;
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
      : m_index(index), m_case(case_sensitive), m_tags(tags), m_conflicts(conflicts),
        m_text(text), m_text_size(text_size) {
    if (m_text && *m_text && m_text_size && *m_text_size >= 2) (*m_text)[0] = 0;
  }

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
      characters(attrs.getValue(i), XMLString::stringLen(attrs.getValue(i)));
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

  void characters(const XMLCh *const chars, const XMLSize_t) override {
    if (!m_in_element || m_skip > 0) return;
    std::u16string value(reinterpret_cast<const char16_t *>(chars));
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
    QelXMLError w(e, nullptr);
    SES_print_qelerr(nullptr, 0, "Warning: QelParseHandlers::warning()\n         %U\n", w.message());
  }

  void freeTagList() {
    DB_xml_free_tag_values(m_tags->first, m_count);
    m_tags->first = nullptr;
    m_tags->count = 0;
    m_count = 0;
  }

 private:
  void S_fail(const SAXParseException &e, const char *which) {
    freeTagList();
    QelXMLError err(e, m_path.c_str());
    SES_print_qelerr(nullptr, 0, "Error: QelParseHandlers::%s()\n       %U\n", which, err.message());
    throw err;
  }

  bool S_binary() const {
    for (const char *p : kBinaryPaths)
      if (SES_wa_strncasecmp(m_path.c_str(), p, strlen(p)) == 0) return true;
    return false;
  }

  void S_text(const std::u16string &value) {
    if (!m_text || !m_text_size) return;
    size_t have = *m_text ? SES_wstrlen(*m_text) : 0;
    size_t need = (have + 3 + value.size() + 1) * sizeof(SE_WCHAR);
    if (!*m_text || size_t(*m_text_size) < need) {
      size_t grown = need + 40000;
      void *p = realloc(*m_text, grown);
      if (!p) return;  // the value is dropped from the text
      *m_text = static_cast<SE_WCHAR *>(p);
      *m_text_size = int32_t(grown);
      if (have == 0) (*m_text)[0] = 0;
    }
    std::u16string add = u" ; " + value;
    memcpy(*m_text + have, add.c_str(), (add.size() + 1) * sizeof(SE_WCHAR));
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
          S_add(value, number, type, 1);
          SES_print_qelerr(nullptr, 0, "Tag Conflict Warning: %U.\n\n", tag->tag_name);
          return;
        }
        SES_print_qelerr(nullptr, 0, "Tag Conflict Error: %U.\n\n", tag->tag_name);
        std::u16string msg = db_wformat("Tag Conflict Error: %U.\n\n", tag->tag_name);
        throw QelXMLError(msg.c_str(), kTagConflict);
      }
    } else {
      bool mixed = false;
      for (XMLTAG_INFO *n = m_tags->first; n; n = n->next)
        if (SES_wstrcmp(n->tag_path, m_path.c_str()) == 0 && n->data_type != type) mixed = true;
      if (mixed) {
        for (XMLTAG_INFO *n = m_tags->first; n; n = n->next)
          if (SES_wstrcmp(n->tag_path, m_path.c_str()) == 0) n->data_type = 1;
        type = 1;
      }
    }
    if (S_add(value, number, type, 0) != SE_SUCCESS) {
      freeTagList();
      throw QelXMLError("out of memory", 0);
    }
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
    if (list == 0)
      m_count++;
    else
      target->count++;
    return SE_SUCCESS;
  }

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
  if (!XercesLib::initialize()) return kNotWellFormed;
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
    x.status = kNotWellFormed;
    x.dbms_error = e.code();
    db_wcopy(x.message, DB_ERROR_MESSAGE_UNITS,
             u"DB_xml_parse_doc: A syntax error was found in the XML document");
    db_wcopy(x.detail, DB_ERROR_DETAIL_UNITS, e.message());
    if (conn) db_instance_set_xerr(conn, &x);
    SES_print_qelerr(conn ? db_conn_log(conn) : nullptr, 0, "%U\n", e.message());
    return kNotWellFormed;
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
  void *grown = realloc(index->tags, sizeof(SE_XmlIndexTag) * size_t(index->tag_count + tags->count + 1));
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
