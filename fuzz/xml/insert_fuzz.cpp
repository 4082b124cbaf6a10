// Fuzz target: a document inserted, in memory, into an indexed and into an
// unindexed XML column as an insert stream writes it: the parse with the
// column's index and conflict list (or without an index) into a text
// buffer sized as the stream sizes it, the index rows chosen for the
// values, the tag definitions a sample makes, and the stored form
// (compressed behind its length header), which must read back as given.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qel_log.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

struct Column {
  SE_XmlIndexTag tags[4] = {};
  DB_XmlColumnEntry entry{};
  DB_XmlStreamHandle handle{};
  Column(bool indexed) {
    const struct {
      const char16_t *path;
      int32_t type;
    } kTags[4] = {{u"/a/b", 2}, {u"/a/c", 1}, {u"/a/d", 3}, {u"/a/@n", 2}};
    for (int i = 0; i < 4; i++) {
      SES_wstrcpy(tags[i].tag_name, kTags[i].path);
      tags[i].data_type = kTags[i].type;
      tags[i].tag_id = i + 1;
    }
    entry.column_id = 5;
    if (indexed) {
      entry.index.index_id = 1;
      entry.index.index_type = 1;
      entry.index.tag_count = 4;
      entry.index.tags = tags;
    }
    if (SES_deflate_init(&handle.compressor) != 0) std::abort();
  }
};

void S_insert(Column &c, const SE_XmlValue &v) {
  bool indexed = c.entry.index.index_id > 0;
  DB_XmlTagList tags{}, conflicts{};
  int32_t size = 2 * v.length + 2;
  auto *text = static_cast<SE_WCHAR *>(malloc(size_t(size)));
  SE_WCHAR encoding[64] = {};
  int rc = DB_xml_parse_doc(nullptr, &v, indexed ? &c.entry.index : nullptr, 1, &tags,
                            indexed ? &conflicts : nullptr, &text, &size, encoding);
  if (rc != 0 && (tags.count != 0 || conflicts.count != 0)) __builtin_trap();
  if (rc == 0 && indexed) {
    std::vector<DB_XmlIndexRow> rows;
    const XMLTAG_INFO *conflict = nullptr;
    db_xml_index_rows(&c.entry, true, tags, &rows, &conflict);
    for (const DB_XmlIndexRow &r : rows)
      if (r.position < 0 || r.position >= tags.count || r.value->data_type != r.tag->data_type)
        __builtin_trap();
  } else if (rc == 0) {
    SE_XmlIndexInfo sample{};
    if (DB_xml_copy_xmlindexinfo_from_tags(&sample, 1, &tags) == 0 && sample.tag_count > tags.count)
      __builtin_trap();
    DB_xmlindex_free_tags(&sample);
  }
  if (rc == 0) {
    const unsigned char *bytes = nullptr;
    int32_t length = 0;
    if (db_xml_stored_blob(&c.handle, &c.entry, &v, &bytes, &length) != 0) __builtin_trap();
    std::string stored(reinterpret_cast<const char *>(bytes), size_t(length)), back;
    if (db_xml_document_bytes(&c.entry, stored, &back) != 0 ||
        back != std::string(reinterpret_cast<const char *>(v.data), size_t(v.length)))
      __builtin_trap();
  }
  DB_xml_free_tag_values(tags.first, tags.count);
  DB_xml_free_tag_values(conflicts.first, conflicts.count);
  free(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  SES_errlog_set_level(nullptr, -1);  // every refused document is logged once
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Column indexed(true), plain(false);
  SE_XmlValue value{1, int32_t(size), const_cast<unsigned char *>(data)};
  S_insert(indexed, value);
  S_insert(plain, value);
  return 0;
}
