// XMLType through the whole client against the real server: documents
// loaded, bound, stored in an XMLType column, fetched and saved back; the
// XMLType methods and XMLEXISTS in SQL; XMLIndexes in the dictionary; XML
// schemas registered, read, evolved, deleted and purged through
// DBMS_XMLSCHEMA; a validation trigger that checks isSchemaValid and reads
// back as written.
#include <gtest/gtest.h>

#include <string>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

const OraText *ot(const std::string &s) { return reinterpret_cast<const OraText *>(s.data()); }

const char kSchema[] =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
    "<xs:element name=\"parcel\"><xs:complexType><xs:sequence>"
    "<xs:element name=\"id\" type=\"xs:integer\"/><xs:element name=\"owner\" type=\"xs:string\"/>"
    "</xs:sequence></xs:complexType></xs:element></xs:schema>";

class OciXmlType : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { make_user("XMLT", "pw"); }
  void SetUp() override {
    ASSERT_EQ(s.logon("XMLT", "pw"), OCI_SUCCESS) << errtext(s.err);
    s.exec("CREATE TABLE xt_report (code INTEGER)");  // shared by the tests of the user
  }
  OCIType *xmltype() {
    OCIType *tdo = nullptr;
    std::string sc = s.text("SYS"), nm = s.text("XMLTYPE");
    EXPECT_EQ(OCITypeByName(s.env, s.err, s.svc, ot(sc), ub4(sc.size()), ot(nm), ub4(nm.size()),
                            nullptr, 0, OCI_DURATION_SESSION, OCI_TYPEGET_HEADER, &tdo),
              OCI_SUCCESS)
        << errtext(s.err);
    return tdo;
  }
  // A PL/SQL block's report (its SQLCODE, 0 when it ran through).
  int64_t block(const std::string &body) {
    s.must("BEGIN DELETE FROM xt_report; INSERT INTO xt_report VALUES (0); " + body +
           " EXCEPTION WHEN OTHERS THEN UPDATE xt_report SET code = SQLCODE; END;");
    return s.count("SELECT code FROM xt_report");
  }
  Session s;
};

// A document loaded on the client goes into an XMLType column through an
// object bind and comes back through an object define as the same text;
// NULL goes both ways; a text that is not well formed does not load.
TEST_F(OciXmlType, DocumentsRoundTripThroughObjectBindsAndDefines) {
  s.must("CREATE TABLE xt_docs (id INTEGER, doc XMLTYPE) XMLTYPE COLUMN doc STORE AS BINARY XML");
  OCIType *tdo = xmltype();
  ASSERT_NE(tdo, nullptr);
  xmlctx *x = OCIXmlDbInitXmlCtx(s.env, s.svc, s.err, nullptr, 0);
  ASSERT_NE(x, nullptr);
  const std::u16string buffer = u"buffer", length = u"buffer_length", validate = u"validate";
  const std::string text = "<parcel><id>7</id><owner>R&amp;D</owner></parcel>";
  xmlerr e = 1;
  xmldocnode *doc = XmlLoadDom(x, &e, buffer.c_str(), text.data(), length.c_str(), ub4(text.size()),
                               validate.c_str(), TRUE, nullptr);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(e, 0u);
  const std::string bad = "<parcel><id>7</parcel>";
  EXPECT_EQ(XmlLoadDom(x, &e, buffer.c_str(), bad.data(), length.c_str(), ub4(bad.size()), nullptr),
            nullptr);
  EXPECT_NE(e, 0u);

  for (int id = 1; id <= 2; ++id) {
    OCIStmt *ins = s.prepare("INSERT INTO xt_docs VALUES (" + std::to_string(id) + ", :d)");
    OCIBind *b = nullptr;
    std::string nd = s.text(":d");
    sb2 ind = id == 1 ? 0 : -1;
    ASSERT_EQ(OCIBindByName(ins, &b, s.err, ot(nd), sb4(nd.size()), nullptr, 0, SQLT_NTY, &ind,
                            nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(
        OCIBindObject(b, s.err, tdo, reinterpret_cast<void **>(&doc), nullptr, nullptr, nullptr),
        OCI_SUCCESS);
    ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << errtext(s.err);
    OCIHandleFree(ins, OCI_HTYPE_STMT);
  }
  XmlFreeDocument(x, doc);

  OCIStmt *sel = s.prepare("SELECT doc FROM xt_docs ORDER BY id");
  xmldocnode *rows[2] = {nullptr, nullptr};
  sb2 inds[2] = {5, 5};
  OCIDefine *d = nullptr;
  ASSERT_EQ(
      OCIDefineByPos(sel, &d, s.err, 1, nullptr, 0, SQLT_NTY, inds, nullptr, nullptr, OCI_DEFAULT),
      OCI_SUCCESS);
  ASSERT_EQ(
      OCIDefineObject(d, s.err, tdo, reinterpret_cast<void **>(rows), nullptr, nullptr, nullptr),
      OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, sel, s.err, 2, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(inds[0], 0);
  EXPECT_EQ(inds[1], -1);
  ASSERT_NE(rows[0], nullptr);
  EXPECT_EQ(rows[1], nullptr);
  ub4 need = XmlSaveDom(x, &e, rows[0], nullptr);
  EXPECT_EQ(need, text.size());
  std::string back(need, '\0');
  const std::u16string utf8 = u"UTF-8", encoding = u"output_encoding", step = u"indent_step";
  EXPECT_EQ(XmlSaveDom(x, &e, rows[0], buffer.c_str(), back.data(), length.c_str(), need,
                       encoding.c_str(), utf8.c_str(), step.c_str(), ub4(0), nullptr),
            need);
  EXPECT_EQ(back, text);
  // A buffer too small reports the overflow.
  EXPECT_EQ(
      XmlSaveDom(x, &e, rows[0], buffer.c_str(), back.data(), length.c_str(), ub4(3), nullptr), 0u);
  EXPECT_NE(e, 0u);
  XmlFreeDocument(x, rows[0]);
  OCIHandleFree(sel, OCI_HTYPE_STMT);
  OCIXmlDbFreeXmlCtx(x);
  // The column describes as an object of SYS.XMLTYPE.
  EXPECT_EQ(s.scalar("SELECT data_type FROM user_tab_columns WHERE table_name = 'XT_DOCS' AND "
                     "column_name = 'DOC'"),
            "XMLTYPE");
}

// The XMLType constructor and methods, and XMLEXISTS with the document
// passed as a variable, over stored documents.
TEST_F(OciXmlType, MethodsAndXmlExists) {
  s.must("CREATE TABLE xt_m (id INTEGER, doc SYS.XMLTYPE)");
  s.must("INSERT INTO xt_m VALUES (1, XMLType('<a><b>1</b><b>2</b></a>'))");
  s.must("INSERT INTO xt_m VALUES (2, XMLType('<a><c>3</c></a>'))");
  const struct {
    const char *sql, *result;
  } cases[] = {
      {"SELECT t.doc.getClobVal() FROM xt_m t WHERE id = 2", "<a><c>3</c></a>"},
      {"SELECT x.doc.extract('/a/b').getStringVal() FROM xt_m x WHERE id = 1", "<b>1</b><b>2</b>"},
      {"SELECT t.doc.existsNode('/a/c') FROM xt_m t WHERE id = 2", "1"},
      {"SELECT t.doc.existsNode('/a/c') FROM xt_m t WHERE id = 1", "0"},
      {"SELECT id FROM xt_m WHERE XMLEXISTS('$XPATHCOL/a/b' PASSING DOC AS \"XPATHCOL\")", "1"},
      {"SELECT COUNT(*) FROM xt_m WHERE  XMLEXISTS('$XPATHCOL/a/b[. = 2]' PASSING DOC AS "
       "\"XPATHCOL\") AND XMLEXISTS('$XPATHCOL/a' PASSING DOC AS \"XPATHCOL\") ",
       "1"},
  };
  for (const auto &c : cases) EXPECT_EQ(s.scalar(c.sql), c.result) << c.sql;
  // Text that is no XML document is refused by the constructor.
  EXPECT_NE(s.exec("INSERT INTO xt_m VALUES (3, XMLType('<a>'))"), OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 31011) << errtext(s.err);
}

// An XMLIndex is a domain index of the column that USER_XML_INDEXES lists;
// it is refused on a column of another type.
TEST_F(OciXmlType, XmlIndexesAreListed) {
  s.must("CREATE TABLE xt_i (id INTEGER, doc XMLTYPE)");
  s.must("CREATE INDEX xt_i_x ON xt_i (doc) INDEXTYPE IS XDB.XMLINDEX");
  EXPECT_EQ(s.scalar("SELECT INDEX_NAME FROM USER_XML_INDEXES WHERE TABLE_NAME = UPPER('xt_i') "
                     "AND TABLE_OWNER = UPPER('xmlt')"),
            "XT_I_X");
  EXPECT_EQ(s.scalar("SELECT index_type || ' ' || ityp_owner || '.' || ityp_name FROM "
                     "user_indexes WHERE index_name = 'XT_I_X'"),
            "DOMAIN XDB.XMLINDEX");
  EXPECT_NE(s.exec("CREATE INDEX xt_i_y ON xt_i (id) INDEXTYPE IS XDB.XMLINDEX"), OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 29855);
  s.must("DROP INDEX xt_i_x");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM USER_XML_INDEXES"), 0);
}

// A schema registered for binary XML reads back with its properties; an
// evolution keeps its old copy hidden until it is purged; deleting it hides
// it; the same URL twice is refused.
TEST_F(OciXmlType, SchemasThroughDbmsXmlschema) {
  const std::string url = "urn:xt:parcel.xsd";
  auto reg = [&](const std::string &doc, const std::string &options) {
    return block("DBMS_XMLSCHEMA.registerSchema(schemaurl => '" + url + "', schemadoc => '" + doc +
                 "', local => TRUE, genTypes => FALSE, genBean => FALSE, genTables => " +
                 "TRUE, force => FALSE, options => " + options + ");");
  };
  EXPECT_EQ(reg(kSchema, "DBMS_XMLSCHEMA.REGISTER_BINARYXML"), 0);
  EXPECT_EQ(reg(kSchema, "0"), -31085);
  EXPECT_EQ(reg("<notaschema/>", "0"), -31000);
  EXPECT_EQ(s.scalar("SELECT owner || ' ' || local || ' ' || binary || ' ' || hidden || ' ' || "
                     "hier_type FROM ALL_XML_SCHEMAS WHERE schema_url = '" +
                     url + "'"),
            "XMLT YES YES NO CONTENTS");
  EXPECT_EQ(block("DECLARE d XMLType; BEGIN d := XMLType('" + std::string(kSchema) +
                  "'); DBMS_XMLSCHEMA.copyEvolve(schemaurls => xdb$string_list_t('" + url +
                  "'), newschemas => XMLSequenceType(d), options => 0); END;"),
            0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM ALL_XML_SCHEMAS WHERE hidden = 'YES'"), 1);
  std::string id = s.scalar("SELECT schema_id FROM ALL_XML_SCHEMAS WHERE hidden = 'YES'");
  EXPECT_EQ(block("DBMS_XMLSCHEMA.PURGESCHEMA('" + id + "');"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM ALL_XML_SCHEMAS"), 1);
  EXPECT_EQ(block("DBMS_XMLSCHEMA.DELETESCHEMA('" + url + "', DBMS_XMLSCHEMA.DELETE_CASCADE);"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM ALL_XML_SCHEMAS WHERE hidden = 'NO'"), 0);
  EXPECT_EQ(block("DBMS_XMLSCHEMA.DELETESCHEMA('" + url + "', 3);"), -31000);
}

// A row trigger refuses documents its schema does not declare; its body
// reads back as written, the isSchemaValid call included.
TEST_F(OciXmlType, ValidationTriggerChecksTheSchema) {
  s.must("CREATE TABLE xt_v (id INTEGER, doc XMLTYPE)");
  ASSERT_EQ(block(std::string("DBMS_XMLSCHEMA.registerSchema(schemaurl => 'urn:v.xsd', ") +
                  "schemadoc => '" + kSchema + "');"),
            0);
  const std::string trigger =
      "CREATE OR REPLACE TRIGGER xt_v1_IU BEFORE INSERT OR UPDATE ON xt_v FOR EACH ROW DECLARE "
      "INVALID_SEQ EXCEPTION; BEGIN IF :NEW.DOC IS NOT NULL THEN IF :NEW.DOC.isSchemaValid("
      "'urn:v.xsd') != 1 THEN RAISE INVALID_SEQ; END IF; END IF; EXCEPTION WHEN INVALID_SEQ THEN "
      "RAISE_APPLICATION_ERROR (-20000,'not valid'); END;";
  s.must(trigger);
  s.must("INSERT INTO xt_v VALUES (1, XMLType('<parcel><id>1</id><owner>x</owner></parcel>'))");
  s.must("INSERT INTO xt_v VALUES (2, NULL)");
  EXPECT_NE(s.exec("INSERT INTO xt_v VALUES (3, XMLType('<parcel><area>1</area></parcel>'))"),
            OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 20000);
  EXPECT_NE(s.exec("INSERT INTO xt_v VALUES (4, XMLType('<other/>'))"), OCI_SUCCESS);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM xt_v"), 2);
  std::string body = s.scalar("SELECT trigger_body FROM all_triggers WHERE table_name = 'XT_V'");
  EXPECT_EQ(body, trigger.substr(trigger.find("DECLARE")));
  s.must("DROP TABLE xt_v");
  EXPECT_EQ(block("DBMS_XMLSCHEMA.DELETESCHEMA('urn:v.xsd', DBMS_XMLSCHEMA.DELETE_CASCADE);"), 0);
}

}  // namespace
