// XML schemas against the server: registered, read back with their
// properties, evolved (the hidden binary copy purged), deleted, and the
// refusals before any SQL runs.
#include <gtest/gtest.h>

#include <string>

#include "qel_status.h"
#include "qel_string.h"
#include "xml_fixture.h"

namespace xmltest {
namespace {

const char kSchema[] =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
    "<xs:element name=\"parcel\"><xs:complexType><xs:sequence>"
    "<xs:element name=\"id\" type=\"xs:integer\"/></xs:sequence></xs:complexType></xs:element>"
    "</xs:schema>";

// A schema record over one document (none for an empty text).
struct Schema {
  std::string text;
  SE_XmlValue value{};
  SE_XmlDocumentEntry entry{};
  SE_XmlDocumentList list{};
  SE_XmlSchemaInfo info{};
  Schema(const std::u16string &url, const std::string &doc, int32_t flags) : text(doc) {
    value = SE_XmlValue{0, int32_t(text.size()), reinterpret_cast<unsigned char *>(text.data())};
    entry.value = &value;
    list = SE_XmlDocumentList{doc.empty() ? 0 : 1, &entry};
    db_wcopy(info.schema_url, SE_XML_SCHEMA_URL_UNITS, url.c_str());
    info.documents = &list;
    info.flags = flags;
  }
};

class XmlSchemas : public XmlTest {
 protected:
  std::string rows(const std::u16string &url) {
    return list(u"SELECT binary || hidden FROM all_xml_schemas WHERE schema_url = '" + url +
                u"' ORDER BY hidden");
  }
};

TEST_F(XmlSchemas, CreateReadUpdateDeleteRoundTrip) {
  const std::u16string url = u"urn:s:a.b.xsd";
  Schema binary(url, kSchema, SE_XML_SCHEMA_REGISTER_BINARYXML | SE_XML_SCHEMA_REGISTER_NT_AS_IOT);
  ASSERT_EQ(DB_xmlschema_create(conn(), &binary.info), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(url), "YESNO");
  // The same URL again is the procedure's refusal, mapped as any
  // repository call's.
  EXPECT_EQ(DB_xmlschema_create(conn(), &binary.info), SE_DB_IO_ERROR);
  EXPECT_NE(utf8(conn()->xerr.message).find("DBMS_XMLSCHEMA.registerSchema"), std::string::npos);

  SE_XmlSchemaInfo got{};
  ASSERT_EQ(DB_xmlschema_get_info(conn(), url.c_str(), &got), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(utf8(got.schema_url), utf8(url));
  EXPECT_EQ(got.flags, SE_XML_SCHEMA_LOCAL | SE_XML_SCHEMA_BINARY | SE_XML_SCHEMA_HIER_CONTENTS);
  ASSERT_NE(got.documents, nullptr);
  ASSERT_EQ(got.documents->count, 1);
  EXPECT_EQ(got.documents->entries[0].value->length, 0);
  DB_xmlschema_free_info(&got);

  // An evolution without a stylesheet document of some length runs
  // without transforms; the old binary copy is purged after it.
  Schema empty_style(u"", "x", 0);
  empty_style.value.length = 0;
  Schema evolved(url, std::string(kSchema), 0);
  ASSERT_EQ(DB_xmlschema_update(conn(), url.c_str(), &evolved.info, &empty_style.info, 0), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(url), "YESNO");
  Schema none(url, "", 0);
  EXPECT_EQ(DB_xmlschema_update(conn(), url.c_str(), &none.info, nullptr, 0), -482);

  // Deleting a binary schema leaves a hidden copy, which the purge takes.
  ASSERT_EQ(DB_xmlschema_delete(conn(), url.c_str(), 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(url), "");
  EXPECT_EQ(DB_xmlschema_get_info(conn(), url.c_str(), &got), -485);
  EXPECT_EQ(got.documents, nullptr);
  EXPECT_EQ(DB_xmlschema_delete(conn(), url.c_str(), 0), SE_DB_IO_ERROR);
}

// Register options and refusals that run no SQL.
TEST_F(XmlSchemas, OptionsAndLimits) {
  const std::u16string plain_url = u"urn:plain.xsd";
  Schema plain(plain_url, kSchema, 0);
  ASSERT_EQ(DB_xmlschema_create(conn(), &plain.info), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(plain_url), "NONO");
  // A URL of 767 characters registers; one more is refused first.
  std::u16string longest = u"urn:" + std::u16string(763, u'x');
  Schema edge(longest, kSchema, SE_XML_SCHEMA_REGISTER_NODOCID);
  EXPECT_EQ(DB_xmlschema_create(conn(), &edge.info), 0) << utf8(conn()->xerr.message);
  Schema over(longest + u"y", kSchema, 0);
  EXPECT_EQ(DB_xmlschema_create(conn(), &over.info), SE_XML_SCHEMA_ERROR);
  Schema missing(u"urn:none.xsd", "", 0);
  EXPECT_EQ(DB_xmlschema_create(conn(), &missing.info), -482);
  // A quote in a URL stays part of the value.
  const std::u16string quoted = u"urn:it's.xsd";
  Schema q(quoted, kSchema, 0);
  EXPECT_EQ(DB_xmlschema_create(conn(), &q.info), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(DB_xmlschema_delete(conn(), quoted.c_str(), SE_XML_SCHEMA_DELETE_RESTRICT), 0);
  EXPECT_EQ(list(u"SELECT COUNT(*) FROM all_xml_schemas"), "2");
}

}  // namespace
}  // namespace xmltest
