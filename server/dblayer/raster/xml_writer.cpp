// The XML document writer: the process-wide Xerces initialisation, the XML
// error object that the writer and the XML column parser throw, and DOM
// documents built element by element and serialized into memory. The
// parser of XML column documents is the XML column subsystem's.
//
// Invariants:
//   1. Xerces is initialised once, by its first user, under a lock, and
//      never terminated on unload; terminate() runs only when the memory
//      manager has gone.
//   2. A QelXMLError message is always terminated and holds at most 4,095
//      units.
//   3. A QelXMLDocument owns its document, serializer, output, handler and
//      memory target and releases them all in its destructor.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "db_raster.h"
#include "qel_string.h"

// Builds a DOM tree in memory and turns it into bytes. Constructing a document starts Xerces if
// needed and asks the cached DOM implementation for an empty document. The appendChild and
// setAttribute overloads format numbers and booleans as narrow text, which passes through two
// transcoding buffers held by the document into the tree. Output, serializer and error handler are
// made on first need, so encoding and features can be set before or between calls to getXMLText.
// Failures of setup or transcoding leave as QelXMLError, whose text is gathered in a fixed buffer.
XERCES_CPP_NAMESPACE_USE

bool XercesLib::m_isInitialized = false;

namespace {
// Serialises the initialisation: two threads opening their first XML
// handle at once must not both initialise Xerces.
std::mutex g_xerces_lock;
}  // namespace

bool XercesLib::initialize() {
  std::lock_guard<std::mutex> hold(g_xerces_lock);
  // The flag alone is not enough: Xerces clears its memory manager when it is terminated
  // elsewhere, and then it has to be started again.
  if (m_isInitialized && XMLPlatformUtils::fgMemoryManager) return true;
  if (m_isInitialized) terminate();
  try {
    XMLPlatformUtils::Initialize(XMLUni::fgXercescDefaultLocale);
  } catch (const XMLException &e) {
    QelXMLError::print("XercesLib::initialize()", e, nullptr);
    return false;
  }
  // Set after Initialize has succeeded, so a failed start is tried again by the next caller.
  m_isInitialized = true;
  return true;
}

// Takes no lock itself, because initialize() calls it with g_xerces_lock held and that mutex is
// not recursive.
void XercesLib::terminate() {
  if (!m_isInitialized) return;
  XMLPlatformUtils::Terminate();
  m_isInitialized = false;
}

// ---- QelXMLError -------------------------------------------------------------

QelXMLError::QelXMLError() : m_code(0) { m_message[0] = 0; }

// A null message leaves the text empty and keeps the code. Narrow text is widened into a zeroed
// buffer of strlen + 1 units first, since S_append takes wide text.
QelXMLError::QelXMLError(const char *message, int code) : m_code(code) {
  m_message[0] = 0;
  if (!message) return;
  std::u16string w(strlen(message) + 1, u'\0');
  w[0] = 0;
  SES_wa_strcat(w.data(), message);
  S_append(w.c_str());
}

QelXMLError::QelXMLError(const SE_WCHAR *message, int code) : m_code(code) {
  m_message[0] = 0;
  if (message) S_append(message);
}

QelXMLError::QelXMLError(const SAXParseException &e, const SE_WCHAR *tag) : m_code(-1) {
  m_message[0] = 0;
  if (e.getMessage()) S_append(e.getMessage());
  // The position goes in whole or not at all: once the message has 3,999 units or more, it is left
  // out rather than cut in the middle of a number.
  if (kMessageUnits - 1 - SES_wstrlen(m_message) > 96) {
    char where[64];
    snprintf(where, sizeof where, ", line %d, char %d", int(e.getLineNumber()),
             int(e.getColumnNumber()));
    std::u16string w(sizeof where, u'\0');
    w[0] = 0;
    SES_wa_strcat(w.data(), where);
    S_append(w.c_str());
  }
  if (tag && tag[0]) {
    S_append(u", tag: ");
    S_append(tag);
  }
}

QelXMLError::QelXMLError(const QelXMLError &other) : m_code(other.m_code) {
  memcpy(m_message, other.m_message, sizeof m_message);
}

QelXMLError &QelXMLError::operator=(const QelXMLError &other) {
  m_code = other.m_code;
  memcpy(m_message, other.m_message, sizeof m_message);
  return *this;
}

// Appends text, cut so that the message keeps room for its terminator.
void QelXMLError::S_append(const SE_WCHAR *text) {
  size_t have = SES_wstrlen(m_message);
  // With 4,090 units present the room is 5, so a text of ten units adds its first five; a full
  // message has room 0 and stays unchanged.
  size_t room = kMessageUnits - 1 - have;
  size_t n = SES_wstrlen(text);
  if (n > room) n = room;
  memcpy(m_message + have, text, n * sizeof(SE_WCHAR));
  m_message[have + n] = 0;
}

void QelXMLError::print(const char *where, const XMLException &e, SE_ERRLOG log) {
  SES_print_qelerr(log, 0, "\nError: %s\n       %U", where, e.getMessage());
}

void QelXMLError::print(const char *where, const DOMException &e, SE_ERRLOG log) {
  SES_print_qelerr(log, 0, "\nError: %s\n       DOMException (%d)", where, int(e.code));
}

// ---- DOM implementation and serializer errors ----------------------------------

class QelDOMErrorHandler : public DOMErrorHandler {
 public:
  bool handleError(const DOMError &error) override {
    if (error.getSeverity() == DOMError::DOM_SEVERITY_WARNING)
      SES_print_qelerr(nullptr, 0, "Warning: QelDOMErrorHandler::handleError\n         %U\n",
                       error.getMessage());
    else
      SES_print_qelerr(nullptr, 0, "Error: QelDOMErrorHandler::handleError\n       %U\n",
                       error.getMessage());
    // True tells the serializer to carry on after the reported problem.
    return true;
  }
};

namespace {

// Looked up once and shared by all documents, which borrow it and do not release it.
DOMImplementation *g_impl = nullptr;

DOMImplementation *S_impl() {
  if (g_impl) return g_impl;
  XMLCh ls[16];
  XMLString::transcode("Core LS", ls, 15);
  g_impl = DOMImplementationRegistry::getDOMImplementation(ls);
  if (!g_impl) throw QelXMLError("Requested DOM implementation not supported", -1);
  return g_impl;
}

// "%.16G" or "%.14f" text with the trailing zeros of its fraction removed
// (one digit kept after the point); exponent forms stay as written.
std::string S_trim_zeros(const char *text) {
  std::string s(text);
  // Without a point the zeros are significant: "100" must not become "1".
  if (s.find_first_of("Ee") != std::string::npos || s.find('.') == std::string::npos) return s;
  size_t end = s.find_last_not_of('0');
  // "2.50000000000000" gives "2.5"; in "3.00000000000000" the last character that is not a zero is
  // the point, so one zero is kept and the result is "3.0".
  if (s[end] == '.') end++;
  return s.substr(0, end + 1);
}

}  // namespace

// ---- QelXMLDocument ------------------------------------------------------------

QelXMLDocument::QelXMLDocument()
    : m_doc(nullptr),
      m_writer(nullptr),
      m_output(nullptr),
      m_config(nullptr),
      m_handler(nullptr),
      m_target(nullptr) {
  m_name[0] = m_value[0] = 0;
  if (!XercesLib::initialize()) throw QelXMLError("Xerces initialization failed", -1);
  // The last step that can throw, so a constructor that fails leaves no document behind, which
  // matters because the destructor would not run.
  m_doc = S_impl()->createDocument(XMLPlatformUtils::fgMemoryManager);
}

QelXMLDocument::~QelXMLDocument() {
  // Output and serializer go before the memory target and handler they point to. m_config belongs
  // to the serializer and is not released separately.
  if (m_output) m_output->release();
  if (m_writer) m_writer->release();
  if (m_doc) m_doc->release();
  delete m_handler;
  delete m_target;
}

// The result lies in m_name and lasts until the next S_name call; S_value does the same with
// m_value.
const XMLCh *QelXMLDocument::S_name(const char *text) {
  if (!XMLString::transcode(text, m_name, 8191, XMLPlatformUtils::fgMemoryManager))
    throw QelXMLError("Transcode failed", -1);
  return m_name;
}

const XMLCh *QelXMLDocument::S_value(const char *text) {
  if (!XMLString::transcode(text, m_value, 8191, XMLPlatformUtils::fgMemoryManager))
    throw QelXMLError("Transcode failed", -1);
  return m_value;
}

// A null parent makes the element the document's root. DOM allows a single root, so a second such
// call raises a DOMException.
DOMElement *QelXMLDocument::appendChild(DOMElement *parent, const char *name) {
  DOMElement *e = m_doc->createElement(S_name(name));
  if (parent)
    parent->appendChild(e);
  else
    m_doc->appendChild(e);
  return e;
}

DOMElement *QelXMLDocument::appendChild(DOMElement *parent, const char *name, const char *value) {
  DOMElement *e = appendChild(parent, name);
  e->appendChild(m_doc->createTextNode(S_value(value)));
  return e;
}

DOMElement *QelXMLDocument::appendChild(DOMElement *parent, const char *name, int value) {
  char text[32];
  snprintf(text, sizeof text, "%d", value);
  return appendChild(parent, name, text);
}

DOMElement *QelXMLDocument::appendChild(DOMElement *parent, const char *name, bool value) {
  return appendChild(parent, name, value ? "true" : "false");
}

DOMElement *QelXMLDocument::appendChild(DOMElement *parent, const char *name, double value) {
  return appendChild(parent, name, &value, 1);
}

DOMElement *QelXMLDocument::appendChild(DOMElement *parent, const char *name, const double *values,
                                        int count) {
  std::string text;
  // At most three values are written, separated by blanks: 1.5, 2 and 0.25 become "1.5 2 0.25".
  for (int i = 0; i < count && i < 3; i++) {
    char one[64];
    snprintf(one, sizeof one, "%.16G", values[i]);
    if (i) text += " ";
    text += S_trim_zeros(one);
  }
  return appendChild(parent, name, text.c_str());
}

void QelXMLDocument::setAttribute(DOMElement *element, const char *name, const char *value) {
  S_name(name);
  // Name and value are both needed during this call, hence the separate buffers.
  element->setAttribute(m_name, S_value(value));
}

void QelXMLDocument::setAttribute(DOMElement *element, const char *name, int value) {
  char text[32];
  snprintf(text, sizeof text, "%d", value);
  setAttribute(element, name, text);
}

void QelXMLDocument::setAttribute(DOMElement *element, const char *name, double value) {
  // Fixed notation of the largest double takes 309 digits before the point, so the buffer must be
  // far larger than for "%.16G". Attributes thus get no exponent, and 1e-15 is written as "0.0".
  char text[400];
  snprintf(text, sizeof text, "%.14f", value);
  setAttribute(element, name, S_trim_zeros(text).c_str());
}

void QelXMLDocument::initDOMWriter() {
  if (m_writer) return;
  m_output = S_impl()->createLSOutput(XMLPlatformUtils::fgMemoryManager);
  m_writer = S_impl()->createLSSerializer(XMLPlatformUtils::fgMemoryManager);
  m_config = m_writer->getDomConfig();
  if (!m_handler) m_handler = new QelDOMErrorHandler();
  // The parameter travels as an untyped pointer and is read back as a DOMErrorHandler, so the cast
  // to that base must come first.
  m_config->setParameter(XMLUni::fgDOMErrorHandler, static_cast<DOMErrorHandler *>(m_handler));
}

void QelXMLDocument::setWriterEncoding(const SE_WCHAR *encoding) {
  initDOMWriter();
  m_output->setEncoding(encoding);
}

void QelXMLDocument::setWriterFeature(const SE_WCHAR *name, bool value) {
  initDOMWriter();
  // An unsupported feature is passed over silently; setting it unasked would raise a DOMException.
  if (m_config->canSetParameter(name, value)) m_config->setParameter(name, value);
}

// The bytes returned belong to m_target: they last until the next getXMLText call or the end of
// the document, and the caller must not free them. The length counts bytes in the output encoding,
// not characters.
void QelXMLDocument::getXMLText(void **text, int *length) {
  *text = nullptr;
  *length = 0;
  initDOMWriter();
  if (m_target)
    m_target->reset();
  else
    m_target = new MemBufFormatTarget(1023, XMLPlatformUtils::fgMemoryManager);
  m_output->setByteStream(m_target);
  m_writer->write(m_doc, m_output);
  *text = const_cast<XMLByte *>(m_target->getRawBuffer());
  *length = static_cast<int>(m_target->getLen());
}
