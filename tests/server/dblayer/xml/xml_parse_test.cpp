// The tag-value parse of XML documents: the values collected under their
// element paths with their types, the index's say over them, the
// document's text value, the declared encoding, and the parse errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log_capture.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

std::string S_narrow(const SE_WCHAR *w) {
  std::string out;
  for (; w && *w; w++) out += *w < 128 ? char(*w) : '?';
  return out;
}

struct Outcome {
  int status;
  std::string values;     // "path=type:value" in document order
  std::string conflicts;  // the same for the conflict list
  std::string text;
  std::string encoding;
};

std::string S_list(const DB_XmlTagList &l) {
  std::string out;
  int32_t n = 0;
  for (const XMLTAG_INFO *v = l.first; v && n < l.count; v = v->next, n++)
    out += (n ? "," : "") + S_narrow(v->tag_path) + "=" + std::to_string(v->data_type) + ":" +
           (v->data_type == 2 ? std::to_string(int(v->number)) : S_narrow(v->value));
  return out;
}

Outcome S_parse(const std::string &doc, const SE_XmlIndexInfo *index = nullptr,
                bool with_conflicts = true) {
  SE_XmlValue v{1, int32_t(doc.size()),
                reinterpret_cast<unsigned char *>(const_cast<char *>(doc.data()))};
  DB_XmlTagList tags{}, conflicts{};
  SE_WCHAR *text = nullptr;
  int32_t size = 0;
  SE_WCHAR encoding[64] = {};
  Outcome o{};
  o.status = DB_xml_parse_doc(nullptr, &v, index, 1, &tags, with_conflicts ? &conflicts : nullptr,
                              &text, &size, encoding);
  o.values = S_list(tags);
  o.conflicts = S_list(conflicts);
  o.text = S_narrow(text);
  o.encoding = S_narrow(encoding);
  DB_xml_free_tag_values(tags.first, tags.count);
  DB_xml_free_tag_values(conflicts.first, conflicts.count);
  free(text);
  return o;
}

TEST(XmlParse, ValuesTypesAndPaths) {
  struct Case {
    const char *doc;
    const char *values;
  } cases[] = {
      {"<a><b>12</b><c>x y</c><d>abc</d><e> </e></a>", "/a/b=2:12,/a/c=1:x y,/a/d=3:abc"},
      {"<a><b n=\"4\">t</b><c n=\"\">u</c></a>", "/a/b/@n=2:4,/a/b=3:t,/a/c=3:u"},
      {"<a><b>0abc</b><c>12abc</c><d> 12</d><e>12 </e></a>",
       "/a/b=3:0abc,/a/c=1:12abc,/a/d=2:12,/a/e=1:12 "},
      {"<a>x<b>y</b>z</a>", "/a=3:x,/a/b=3:y"},
      {"<metadata><Binary><Thumbnail><Data>QUJD</Data></Thumbnail></Binary></metadata>",
       "/metadata/Binary/Thumbnail/Data=5:QUJD"},
      {"<a><b>5</b><b>x y</b></a>", "/a/b=1:5,/a/b=1:x y"},
      {"<a/>", ""},
  };
  for (const Case &c : cases) {
    Outcome o = S_parse(c.doc);
    EXPECT_EQ(o.status, 0) << c.doc;
    EXPECT_EQ(o.values, c.values) << c.doc;
  }
  EXPECT_EQ(S_parse("<a>x</a>").text, " ; x");
  EXPECT_EQ(
      S_parse("<metadata><Binary><Thumbnail><Data>QUJD</Data></Thumbnail></Binary></metadata>")
          .text,
      "");
  EXPECT_EQ(S_parse("<a/>").text, "");
}

// An element whose path passes 512 units is skipped with its content.
TEST(XmlParse, LongPathsAreSkipped) {
  std::string deep =
      "<a><" + std::string(520, 'x') + "><y>1</y></" + std::string(520, 'x') + "><z>2</z></a>";
  EXPECT_EQ(S_parse(deep).values, "/a/z=2:2");
}

TEST(XmlParse, IndexDecidesAndConflicts) {
  SE_XmlIndexTag tags[3] = {};
  db_wcopy(tags[0].tag_name, SE_XML_TAG_NAME_UNITS, u"/a/b");
  tags[0].data_type = 2;
  db_wcopy(tags[1].tag_name, SE_XML_TAG_NAME_UNITS, u"/a/c");
  tags[1].data_type = 3;
  db_wcopy(tags[2].tag_name, SE_XML_TAG_NAME_UNITS, u"/a/d");
  tags[2].data_type = 1;
  tags[2].is_excluded = 1;
  SE_XmlIndexInfo index{};
  index.index_id = 1;
  index.index_type = 1;
  index.tag_count = 3;
  index.tags = tags;
  Outcome o = S_parse("<a><b>abc</b><c>12</c><d>no</d><e>other</e></a>", &index);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.values, "/a/c=3:12");
  EXPECT_EQ(o.conflicts, "/a/b=3:abc");
  EXPECT_EQ(S_parse("<a><b>abc</b></a>", &index, false).status, SE_XML_NOT_WELL_FORMED);
}

TEST(XmlParse, EncodingAndErrors) {
  EXPECT_EQ(S_parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>x</a>").encoding,
            "ISO-8859-1");
  EXPECT_EQ(S_parse("<a>x</a>").encoding, "");
  for (const char *bad : {"<a><b>1</a>", "<a>", "", "not xml", "<a>&undefined;</a>"})
    EXPECT_EQ(S_parse(bad).status, SE_XML_NOT_WELL_FORMED) << bad;
}

// A document reads no file it names, and its entities expand within bounds.
TEST(XmlParse, OutsideReferencesAndEntityExpansion) {
  Outcome o = S_parse(
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><a><b>&e;</b><c>1</c></a>");
  EXPECT_EQ(o.values.find("/a/b"), std::string::npos) << o.values;
  std::string laughs = "<!DOCTYPE a [<!ENTITY l0 \"ha\">";
  for (int i = 1; i <= 12; i++)
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
      std::string r;
      for (int k = 0; k < 8; k++) r += "&l" + std::to_string(i - 1) + ";";
      return r;
    }() + "\">";
  laughs += "]><a>&l12;</a>";
  EXPECT_EQ(S_parse(laughs).status, SE_XML_NOT_WELL_FORMED);
}

SE_XmlIndexInfo S_number_index(SE_XmlIndexTag *tag) {
  db_wcopy(tag->tag_name, SE_XML_TAG_NAME_UNITS, u"/a/b");
  tag->data_type = 2;
  SE_XmlIndexInfo index{};
  index.index_id = 1;
  index.index_type = 1;
  index.tag_count = 1;
  index.tags = tag;
  return index;
}

// A failed parse hands back neither list: conflicts collected before the
// failure are freed with the values.
TEST(XmlParse, AFailedParseKeepsNoConflicts) {
  SE_XmlIndexTag tag{};
  SE_XmlIndexInfo index = S_number_index(&tag);
  std::string doc = "<a><b>x</b><c>";
  SE_XmlValue v{1, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
  DB_XmlTagList tags{}, conflicts{};
  EXPECT_EQ(DB_xml_parse_doc(nullptr, &v, &index, 1, &tags, &conflicts, nullptr, nullptr, nullptr),
            -340);
  EXPECT_EQ(tags.count, 0);
  EXPECT_EQ(tags.first, nullptr);
  EXPECT_EQ(conflicts.count, 0);
  EXPECT_EQ(conflicts.first, nullptr);
}

// A document's many conflicting values or its refusal write one line each,
// not one per value.
TEST(XmlParse, OneLogLinePerDocument) {
  SE_XmlIndexTag tag{};
  SE_XmlIndexInfo index = S_number_index(&tag);
  std::string doc = "<a>";
  for (int i = 0; i < 1000; i++) doc += "<b>x</b>";
  {
    dbtest::LogCapture log;
    Outcome o = S_parse(doc + "</a>", &index);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(std::count(o.conflicts.begin(), o.conflicts.end(), '='), 1000);
    EXPECT_EQ(log.lines().size(), 1u);
  }
  {
    dbtest::LogCapture log;
    EXPECT_EQ(S_parse(doc).status, SE_XML_NOT_WELL_FORMED);
    EXPECT_EQ(log.lines().size(), 1u);
  }
}

// Many values of one path: their types settle as they did value by value
// (two types meeting make every value of the path text), and the text
// holds every value.
TEST(XmlParse, ManyValuesOfOnePath) {
  std::string doc = "<a>", text;
  for (int i = 0; i < 20000; i++) {
    doc += "<b>" + std::to_string(i % 7 + 1) + "</b>";
    text += " ; " + std::to_string(i % 7 + 1);
  }
  doc += "<c>5</c><b>x y</b><b>9</b><d>q</d><d>r</d></a>";
  text += " ; 5 ; x y ; 9 ; q ; r";
  Outcome o = S_parse(doc);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.text, text);
  size_t b_values = 0, texts = 0;
  for (size_t at = o.values.find("/a/b="); at != std::string::npos;
       at = o.values.find("/a/b=", at + 1)) {
    b_values++;
    texts += o.values.compare(at, 7, "/a/b=1:") == 0;
  }
  EXPECT_EQ(b_values, 20002u);
  EXPECT_EQ(texts, b_values);
  EXPECT_NE(o.values.find("/a/c=2:5"), std::string::npos);
  EXPECT_NE(o.values.find("/a/d=3:q,/a/d=3:r"), std::string::npos);
}

// A document past the documented size is refused before a byte is read.
TEST(XmlParse, DocumentsPastTheLimitAreRefused) {
  unsigned char small[8] = "<a>x</a";
  SE_XmlValue v{1, DB_XML_MAX_DOCUMENT_BYTES + 1, small};
  DB_XmlTagList tags{};
  EXPECT_EQ(DB_xml_parse_doc(nullptr, &v, nullptr, 1, &tags, nullptr, nullptr, nullptr, nullptr),
            -340);
  EXPECT_EQ(tags.count, 0);
}

// Tag definitions from a sample: a path with a number and a text value
// becomes one text tag.
TEST(XmlParse, IndexFromSample) {
  SE_XmlValue v{1, 0, nullptr};
  std::string doc = "<a><b>5</b><b>x y</b><c>w</c></a>";
  v.length = int32_t(doc.size());
  v.data = reinterpret_cast<unsigned char *>(doc.data());
  DB_XmlTagList tags{};
  ASSERT_EQ(DB_xml_parse_doc(nullptr, &v, nullptr, 1, &tags, nullptr, nullptr, nullptr, nullptr),
            0);
  SE_XmlIndexInfo index{};
  ASSERT_EQ(DB_xml_copy_xmlindexinfo_from_tags(&index, 1, &tags), 0);
  ASSERT_EQ(index.tag_count, 2);
  EXPECT_EQ(S_narrow(index.tags[0].tag_name), "/a/b");
  EXPECT_EQ(index.tags[0].data_type, 1);
  EXPECT_EQ(index.tags[1].data_type, 3);
  DB_xml_free_tag_values(tags.first, tags.count);
  DB_xmlindex_free_tags(&index);
}

}  // namespace
