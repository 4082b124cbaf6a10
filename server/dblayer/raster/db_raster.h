/* db_raster.h -- the operations of the raster column subsystem that other
 * subsystems call, and the XML document writer (Xerces initialisation, the
 * XML error object, DOM documents written out as text) that the XML column
 * subsystem shares. Operations not built yet sit in raster_pending.cpp.
 */
#ifndef DB_RASTER_H
#define DB_RASTER_H

#include "db_connection.h"
#include "db_host_records.h"
#include "db_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 with the record filled, or a non-zero status. */
int DB_rastercolumn_get_info_by_id(DB_ConnectionRecord *conn, void *unused, int32_t id,
                                   SE_RasterColumnRecord *out);
/* Releases the stream's raster handle and raster statements. */
void db_free_raster_handle(DB_StreamRecord *stream, int release_all);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* ---- XML document writer (xml_writer.cpp) ----------------------------------
 * Xerces is initialised once per process by its first user and stays so;
 * XML failures travel as QelXMLError. */
#include <xercesc/util/XercesDefs.hpp>

#include "qel_log.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class DOMError;
class DOMException;
class DOMLSOutput;
class DOMLSSerializer;
class DOMConfiguration;
class MemBufFormatTarget;
class SAXParseException;
class XMLException;
XERCES_CPP_NAMESPACE_END

class XercesLib {
 public:
  /* true when Xerces is ready (initialised now or before); a failure is
   * logged and gives false. */
  static bool initialize();
  /* Terminates Xerces when this class initialised it. */
  static void terminate();
  static bool m_isInitialized;
};

/* An XML failure: a code and a UTF-16 message of at most 4,095 units. */
class QelXMLError {
 public:
  static const int kMessageUnits = 4096;
  QelXMLError();
  QelXMLError(const char *message, int code);
  QelXMLError(const SE_WCHAR *message, int code);
  /* Code -1; the parser's message, ", line %d, char %d" when more than 96
   * units are left, then ", tag: " and tag when tag is not empty. */
  QelXMLError(const XERCES_CPP_NAMESPACE::SAXParseException &e, const SE_WCHAR *tag);
  QelXMLError(const QelXMLError &other);
  QelXMLError &operator=(const QelXMLError &other);
  ~QelXMLError() {}
  int code() const { return m_code; }
  const SE_WCHAR *message() const { return m_message; }
  static void print(const char *where, const XERCES_CPP_NAMESPACE::XMLException &e, SE_ERRLOG log);
  static void print(const char *where, const XERCES_CPP_NAMESPACE::DOMException &e, SE_ERRLOG log);

 private:
  void S_append(const SE_WCHAR *text);
  int m_code;
  SE_WCHAR m_message[kMessageUnits];
};

/* One document being composed, by one thread. Elements and attributes are
 * created from 8-bit texts; getXMLText's text belongs to the document and
 * stays valid until the next call or the document's destruction. */
class QelXMLDocument {
 public:
  QelXMLDocument();
  ~QelXMLDocument();
  QelXMLDocument(const QelXMLDocument &) = delete;
  QelXMLDocument &operator=(const QelXMLDocument &) = delete;
  XERCES_CPP_NAMESPACE::DOMElement *appendChild(XERCES_CPP_NAMESPACE::DOMElement *parent,
                                                const char *name);
  XERCES_CPP_NAMESPACE::DOMElement *appendChild(XERCES_CPP_NAMESPACE::DOMElement *parent,
                                                const char *name, const char *value);
  XERCES_CPP_NAMESPACE::DOMElement *appendChild(XERCES_CPP_NAMESPACE::DOMElement *parent,
                                                const char *name, int value);
  XERCES_CPP_NAMESPACE::DOMElement *appendChild(XERCES_CPP_NAMESPACE::DOMElement *parent,
                                                const char *name, bool value);
  XERCES_CPP_NAMESPACE::DOMElement *appendChild(XERCES_CPP_NAMESPACE::DOMElement *parent,
                                                const char *name, double value);
  /* At most the first 3 values, each "%.16G" without trailing zeros. */
  XERCES_CPP_NAMESPACE::DOMElement *appendChild(XERCES_CPP_NAMESPACE::DOMElement *parent,
                                                const char *name, const double *values,
                                                int count);
  void setAttribute(XERCES_CPP_NAMESPACE::DOMElement *element, const char *name,
                    const char *value);
  void setAttribute(XERCES_CPP_NAMESPACE::DOMElement *element, const char *name, int value);
  /* "%.14f" without trailing zeros, one digit kept after the point. */
  void setAttribute(XERCES_CPP_NAMESPACE::DOMElement *element, const char *name, double value);
  void initDOMWriter();
  void setWriterEncoding(const SE_WCHAR *encoding);
  void setWriterFeature(const SE_WCHAR *name, bool value);
  void getXMLText(void **text, int *length);

 private:
  const XMLCh *S_name(const char *text);
  const XMLCh *S_value(const char *text);
  XERCES_CPP_NAMESPACE::DOMDocument *m_doc;
  XMLCh m_name[8192];
  XMLCh m_value[8192];
  XERCES_CPP_NAMESPACE::DOMLSSerializer *m_writer;
  XERCES_CPP_NAMESPACE::DOMLSOutput *m_output;
  XERCES_CPP_NAMESPACE::DOMConfiguration *m_config;
  class QelDOMErrorHandler *m_handler;
  XERCES_CPP_NAMESPACE::MemBufFormatTarget *m_target;
};
#endif

#endif /* DB_RASTER_H */
