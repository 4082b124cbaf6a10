// XMLType documents for the object binds and defines of the type
// SYS.XMLTYPE (xmldom.cpp).
#pragma once

#include <string>

#include "oci.h"

namespace oci_pg {

// A new live document holding the text (UTF-8).
xmldocnode *xml_doc_new(const char *text, size_t length);
// The text of a live document; null for anything else.
const std::string *xml_doc_text(const void *doc);
// The document's own indicator (OCI_IND_NOTNULL); null for no document.
OCIInd *xml_doc_ind(void *doc);
// Frees a live document; false for anything else.
bool xml_doc_free(void *doc);

}  // namespace oci_pg
