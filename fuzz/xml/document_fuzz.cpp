// Fuzz target: the tag-value parse of an XML document on arbitrary bytes,
// without an index (every value collected) and with one of two tags.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>

#include "qel_log.h"
#include "qel_string.h"
#include "xml_internal.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  SES_errlog_set_level(nullptr, -1);  // every refused document is logged once
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SE_XmlIndexTag tags[2] = {};
  SES_wstrcpy(tags[0].tag_name, u"/a/b");
  tags[0].data_type = 2;
  SES_wstrcpy(tags[1].tag_name, u"/a/@n");
  tags[1].data_type = 3;
  SE_XmlIndexInfo index{};
  index.index_id = 1;
  index.index_type = 1;
  index.tag_count = 2;
  index.tags = tags;
  SE_XmlValue value{1, int32_t(size), const_cast<unsigned char *>(data)};
  for (const SE_XmlIndexInfo *with : {static_cast<const SE_XmlIndexInfo *>(nullptr),
                                      static_cast<const SE_XmlIndexInfo *>(&index)}) {
    DB_XmlTagList values{}, conflicts{};
    SE_WCHAR *text = nullptr;
    int32_t text_size = 0;
    SE_WCHAR encoding[64];
    DB_xml_parse_doc(nullptr, &value, with, 1, &values, &conflicts, &text, &text_size, encoding);
    DB_xml_free_tag_values(values.first, values.count);
    DB_xml_free_tag_values(conflicts.first, conflicts.count);
    free(text);
  }
  return 0;
}
