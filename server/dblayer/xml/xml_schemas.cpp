// XML schemas of the connected user, against which XMLType columns are
// validated: registered, evolved and deleted through DBMS_XMLSCHEMA in
// anonymous blocks that report their outcome, read from ALL_XML_SCHEMAS,
// and the hidden binary copies an evolution or deletion leaves purged. A
// column's link to its schema is its validation trigger
// (xmldb_indexes.cpp); nothing here touches columns.
//
// Invariants:
//   1. Schema URLs, documents and schema ids reach the database only as
//      bound values.
//   2. A block's refusal (its SQLCODE) is mapped as every repository call's
//      is (db_package_outcome_status), under the label of the procedure.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "qel_convert.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

using Text = std::u16string;

// Longest schema URL in characters. It sizes the VARCHAR2 declarations in the blocks and caps the
// URL in DB_xmlschema_create; the 768-unit buffer in db_xml_schema_get_info is this plus a
// terminator.
constexpr int kUrlChars = 767;
// SQLCODE gives +100 for NO_DATA_FOUND, unlike the negative codes of other Oracle errors.
constexpr int kNoRowsReport = 100;

// The result points into t, so it is valid only while t lives and is not modified.
const SE_WCHAR *S_w(const Text &t) { return reinterpret_cast<const SE_WCHAR *>(t.c_str()); }

// "OWNER.<label>" for the extended error of a refused block.
std::string S_label(DB_ConnectionRecord *conn, const char *label) {
  // The owner is narrowed unit by unit, with '?' for anything outside ASCII. Owner HR and label
  // DBMS_XMLSCHEMA.PURGESCHEMA give "HR.DBMS_XMLSCHEMA.PURGESCHEMA".
  std::string out;
  for (const SE_WCHAR *p = conn->schema_owner; *p; p++) out += char(*p < 128 ? *p : '?');
  return out + "." + label;
}

// A document of a list as UTF-16 text; false when there is none.
bool S_document(const SE_XmlDocumentList *list, Text *out) {
  // Only the first entry is read, however many the list holds. A present value of length zero is
  // not "none": it yields an empty text and true, and DB_xmlschema_update relies on that
  // difference.
  if (!list || list->count <= 0 || !list->entries || !list->entries[0].value) return false;
  const SE_XmlValue *v = list->entries[0].value;
  // One UTF-16 unit is reserved per source byte, and the text is then cut to the units really
  // produced. If the conversion reports zero or less, the text ends up empty and the result is
  // still true.
  out->assign(size_t(v->length > 0 ? v->length : 0), u'\0');
  if (v->length > 0 && v->data) {
    LONG n = SES_WCharsFromAChars(reinterpret_cast<SE_WCHAR *>(out->data()),
                                  reinterpret_cast<const char *>(v->data), v->length);
    out->resize(size_t(n > 0 ? n : 0));
  }
  return true;
}

// The binds of one schema block: the URL and up to two documents, each
// bound only when the block names it.
struct SchemaBinds {
  // The binds point straight into these strings, so they must stay alive and unchanged until the
  // block has executed.
  Text url, doc, style;
  // Indicator for the document bind: 0 sends the text, -1 sends NULL.
  sb2 doc_ind = 0;
  bool with_doc = false, with_style = false;
  // Must match the placeholder in the block's text. DB_xmlschema_update replaces it because its
  // block says :NewSchemaDoc.
  const char *doc_name = ":SchemaDoc";
};

// Callback that S_run_status hands to db_package_execute. It stops at the first bind that fails
// and returns that code, 0 meaning all were bound.
int S_bind_schema(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<SchemaBinds *>(context);
  // Lengths are in bytes, two per UTF-16 unit and without a terminator: a URL of 40 units is bound
  // as 80 bytes. :SchemaURL is bound unconditionally, so a block run with a SchemaBinds has to
  // name it.
  int rc = db_sda_bind_by_name(sda, ":SchemaURL", b->url.data(), sb4(2 * b->url.size()), SQLT_CHR,
                               nullptr, nullptr);
  if (rc == 0 && b->with_doc)
    rc = db_sda_bind_by_name(sda, b->doc_name, b->doc.data(), sb4(2 * b->doc.size()), SQLT_LNG,
                             &b->doc_ind, nullptr);
  if (rc == 0 && b->with_style)
    rc = db_sda_bind_by_name(sda, ":StyleSheetDoc", b->style.data(), sb4(2 * b->style.size()),
                             SQLT_LNG, nullptr, nullptr);
  return rc;
}

// Runs a complete block once; the procedure's refusal under label. With
// no_rows_ok a report of SQLCODE 100 counts as success (it is still
// logged and recorded).
int S_run_status(DB_ConnectionRecord *conn, const Text &block, const char *label,
                 SchemaBinds *binds, bool no_rows_ok = false) {
  // Clears the previous extended error first, so that what the connection holds afterwards belongs
  // to this block.
  DB_instance_clear_xerr(conn);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // The largest block names five placeholders: URL, document and stylesheet, plus :sql_code and
  // :error_string from kBlockTail.
  sda.nbind_cols = 5;
  int rc = db_sda_prepare_stmt(&sda, S_w(block));
  DB_PackageOutcome out;
  if (rc == SE_SUCCESS)
    rc = db_package_execute(&sda, binds ? S_bind_schema : nullptr, binds, DB_EXEC_PLAIN, &out);
  db_sda_free(&sda);
  // A failure to prepare or execute returns here, before the outcome is looked at. A refusal by
  // the procedure is different: the block's handler catches it, the execution succeeds, and the
  // error is found in out.
  if (rc != SE_SUCCESS) return rc;
  // The status is worked out before the no-rows exception is applied, so that code 100 is still
  // logged and recorded although the caller sees success.
  rc = db_package_outcome_status(conn, &out, S_label(conn, label).c_str());
  return no_rows_ok && out.sql_code == kNoRowsReport ? SE_SUCCESS : rc;
}

// The first option whose bit is set, in table order, else the default.
const char16_t *S_option(int32_t bits, const std::vector<std::pair<int32_t, const char16_t *>> &t,
                         const char16_t *none) {
  // Table order decides when several bits are set, and just one option reaches the block. With the
  // table in DB_xmlschema_delete, RESTRICT and CASCADE_FORCE together give DELETE_RESTRICT.
  for (const auto &[bit, text] : t)
    if (bits & bit) return text;
  return none;
}

// Closes the BEGIN that the caller's block opened, so a block must stop after its last statement
// and add no END of its own. The callers widen it through "%s" and append it to their UTF-16 text.
const char kBlockTail[] =
    " EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;";

// Purges one hidden schema by its id.
int S_xmlschema_purge(DB_ConnectionRecord *conn, const SE_WCHAR *id) {
  Text block =
      Text(u"DECLARE BEGIN DBMS_XMLSCHEMA.PURGESCHEMA(:SchemaURL);") + db_wformat("%s", kBlockTail);
  SES_print_qelerr(db_conn_log(conn), 1, "<< S_xmlschema_purge: %U >> \n", S_w(block));
  SchemaBinds b;
  // The id travels in the url field because S_bind_schema binds that field as :SchemaURL, the name
  // this block uses for its argument.
  b.url = id;
  // The final true accepts a no-rows report, so an id that turns up nothing does not end the
  // caller's loop over the remaining ids.
  return S_run_status(conn, block, "DBMS_XMLSCHEMA.PURGESCHEMA", &b, true);
}

}  // namespace

extern "C" {

// Selects the hidden binary copies by exact URL and by the connected user as owner, then purges
// them one by one. DB_xmlschema_update and DB_xmlschema_delete call it after their own block has
// succeeded.
int db_xml_schema_purge(DB_ConnectionRecord *conn, const SE_WCHAR *url) try {
  if (!conn || !url) return SE_INVALID_POINTER;
  Text sql =
      u"SELECT SCHEMA_ID FROM ALL_XML_SCHEMAS WHERE OWNER = :owner AND SCHEMA_URL = :url "
      u"AND HIDDEN = 'YES' AND BINARY = 'YES' ";
  SES_print_qelerr(db_conn_log(conn), 1, "<< db_xml_schema_purge: %U >> \n", S_w(sql));
  DB_instance_clear_xerr(conn);
  DB_XmlTextBind owner, schema;
  owner.set(conn->user_name, false);
  schema.set(url, false);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 1;
  // Room for 32 characters and a terminator; the define below gives the same buffer as 66 bytes.
  SE_WCHAR id[33] = {0};
  sb2 ind = 0;
  ub2 len = 0;
  int rc = db_sda_prepare_stmt(&sda, S_w(sql));
  if (rc == SE_SUCCESS && (owner.bind(&sda, ":owner") != 0 || schema.bind(&sda, ":url") != 0 ||
                           db_sda_define_by_pos(&sda, 1, id, 66, SQLT_STR, &ind, &len, nullptr))) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  // The ids first: each purge runs its own block on the connection. An
  // empty id ends the list.
  struct Ids {
    // The row callback captures nothing, so it can serve as a plain function pointer and gets its
    // state through this struct. id and ind refer to the buffers that a fetch overwrites, which is
    // why each id is copied into list.
    std::vector<Text> list;
    const SE_WCHAR *id;
    const sb2 *ind;
  } ids{{}, id, &ind};
  if (rc == SE_SUCCESS)
    rc = db_xml_fetch_each(
        conn, &sda,
        [](void *c) {
          auto *r = static_cast<Ids *>(c);
          // A nonzero indicator means the id is NULL or was cut short, so it is not used for a
          // purge.
          if (*r->ind != 0 || !r->id[0]) return false;
          r->list.push_back(Text(r->id));
          return true;
        },
        &ids);
  // The query is released before the first purge prepares a statement of its own.
  db_sda_free(&sda);
  // The first purge that fails ends the loop; its status is returned and the ids after it stay
  // unpurged.
  for (size_t i = 0; rc == SE_SUCCESS && i < ids.list.size(); i++)
    rc = S_xmlschema_purge(conn, S_w(ids.list[i]));
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xmlschema_create(DB_ConnectionRecord *conn, const SE_XmlSchemaInfo *schema) try {
  if (!conn || !schema) return SE_INVALID_POINTER;
  // Refused before any call to the database. A URL of exactly 767 characters still passes.
  if (SES_wstrlen(schema->schema_url) > kUrlChars) return SE_XML_SCHEMA_ERROR;
  // The option is spliced into the block as text, not bound, since it names a package constant. It
  // can only be one of the literals here, so no caller text enters the block.
  const char16_t *option =
      S_option(schema->flags,
               {{SE_XML_SCHEMA_REGISTER_NODOCID, u"DBMS_XMLSCHEMA.REGISTER_NODOCID"},
                {SE_XML_SCHEMA_REGISTER_BINARYXML, u"DBMS_XMLSCHEMA.REGISTER_BINARYXML"},
                {SE_XML_SCHEMA_REGISTER_NT_AS_IOT, u"DBMS_XMLSCHEMA.REGISTER_NT_AS_IOT"}},
               u"0");
  SchemaBinds b;
  b.url = schema->schema_url;
  // Without a document there is nothing to register (answered as an
  // evolution without a new schema is).
  if (!S_document(schema->documents, &b.doc)) return SE_XML_SCHEMA_NO_DOCUMENT;
  b.with_doc = true;
  Text block =
      db_wformat(
          "DECLARE SchemaURL       VARCHAR2(%d); SchemaDoc       CLOB; BEGIN "
          "DBMS_XMLSCHEMA.registerSchema(schemaurl => :SchemaURL, schemadoc => :SchemaDoc, "
          "local     => TRUE, genTypes  => FALSE, genBean   => FALSE, genTables => TRUE, "
          "force     => FALSE, options =>  %U );",
          kUrlChars, option) +
      db_wformat("%s", kBlockTail);
  return S_run_status(conn, block, "DBMS_XMLSCHEMA.registerSchema", &b);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xmlschema_update(DB_ConnectionRecord *conn, const SE_WCHAR *url,
                        const SE_XmlSchemaInfo *schema, const SE_XmlSchemaInfo *stylesheet,
                        int32_t options) try {
  if (!conn || !url || !schema) return SE_INVALID_POINTER;
  // Only this one bit of options is examined; any other leaves the option at 0.
  const char16_t *option =
      options & SE_XML_SCHEMA_EVOLVE_BINARY_XML ? u"DBMS_XMLSCHEMA.COPYEVOLVE_BINARY_XML" : u"0";
  SchemaBinds b;
  b.url = url;
  b.doc_name = ":NewSchemaDoc";
  // The order of the tests matters: S_document proves that the first entry has a value before its
  // length is read. An empty stylesheet counts as none, which selects the block without
  // transforms.
  b.with_style = stylesheet && S_document(stylesheet->documents, &b.style) &&
                 stylesheet->documents->entries[0].value->length > 0;
  if (!S_document(schema->documents, &b.doc)) return SE_XML_SCHEMA_NO_DOCUMENT;
  b.with_doc = true;
  // An empty document is bound as NULL, whereas a missing one was already turned away above.
  b.doc_ind = schema->documents->entries[0].value->length == 0 ? -1 : 0;
  Text block =
      b.with_style
          ? db_wformat(
                "DECLARE SchemaURL       VARCHAR2(%d); NewSchemaDoc    CLOB; xmlDoc          "
                "XMLType; StyleSheetDoc   CLOB ; StyleSheet      XMLType; BEGIN SchemaURL     := "
                ":SchemaURL; NewSchemaDoc  := :NewSchemaDoc; StyleSheetDoc  := :StyleSheetDoc; "
                "xmlDoc        := XMLType(NewSchemaDoc);StyleSheet    := "
                "XMLType(StyleSheetDoc);DBMS_XMLSCHEMA.copyEvolve( schemaurls => "
                "xdb$string_list_t(SchemaURL), newschemas => XMLSequenceType(xmlDoc), transforms "
                "=> XMLSequenceType(StyleSheet), options => %U);",
                kUrlChars, option)
          : db_wformat(
                "DECLARE SchemaURL       VARCHAR2(%d); NewSchemaDoc    CLOB; xmlDoc          "
                "XMLType; BEGIN SchemaURL     := :SchemaURL; NewSchemaDoc  := :NewSchemaDoc; "
                "xmlDoc        := XMLType(NewSchemaDoc);DBMS_XMLSCHEMA.copyEvolve( schemaurls => "
                "xdb$string_list_t(SchemaURL), newschemas => XMLSequenceType(xmlDoc), options => "
                "%U);",
                kUrlChars, option);
  block += db_wformat("%s", kBlockTail);
  int rc = S_run_status(conn, block, "DBMS_XMLSCHEMA.copyEvolve", &b);
  // The hidden copies are purged only after a successful evolution. An error from here may
  // therefore be the purge's, with the schema already evolved.
  return rc != SE_SUCCESS ? rc : db_xml_schema_purge(conn, url);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xmlschema_delete(DB_ConnectionRecord *conn, const SE_WCHAR *url, int32_t options) try {
  if (!conn || !url) return SE_INVALID_POINTER;
  // With none of the three bits set, the deletion cascades.
  const char16_t *option =
      S_option(options,
               {{SE_XML_SCHEMA_DELETE_RESTRICT, u"DBMS_XMLSCHEMA.DELETE_RESTRICT"},
                {SE_XML_SCHEMA_DELETE_INVALIDATE, u"DBMS_XMLSCHEMA.DELETE_INVALIDATE"},
                {SE_XML_SCHEMA_DELETE_CASCADE_FORCE, u"DBMS_XMLSCHEMA.DELETE_CASCADE_FORCE"}},
               u"DBMS_XMLSCHEMA.DELETE_CASCADE");
  Text block = db_wformat("BEGIN DBMS_XMLSCHEMA.DELETESCHEMA(:SchemaURL, %U);", option) +
               db_wformat("%s", kBlockTail);
  SchemaBinds b;
  b.url = url;
  int rc = S_run_status(conn, block, "DBMS_XMLSCHEMA.DeleteSchema", &b);
  // As after an evolution, an error can come from the purge when the schema itself is already
  // gone.
  return rc != SE_SUCCESS ? rc : db_xml_schema_purge(conn, url);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Reads one schema row, matching URL and owner without regard to case. On success the caller owns
// the row and releases it with db_xml_schema_rows_free; on failure after the pointer check, count
// and rows stay 0 and null.
int db_xml_schema_get_info(DB_ConnectionRecord *conn, const SE_WCHAR *url, int32_t *count,
                           DB_XmlSchemaRow **rows) try {
  if (!conn || !url || !count || !rows) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *count = 0;
  *rows = nullptr;
  DB_XmlSchemaRow *row = nullptr;
  if (!db_xml_alloc(&row, 1) || !db_xml_alloc(&row->document, 1)) {
    free(row);
    return SE_OUT_OF_MEMORY;
  }
  void *context = nullptr;
  db_oci_xml_init(conn, &context);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 7;
  OCIType *tdo = nullptr;
  void *doc = nullptr, *doc_ind = nullptr;
  DB_XmlTextBind owner, schema;
  owner.set(conn->user_name, false);
  schema.set(url, false);
  ub2 lens[6] = {0};
  // The type descriptor of SYS.XMLTYPE is needed to define column 3, the schema document, as an
  // object.
  int rc = db_sda_bind_type(conn, &sda, u"SYS", u"XMLTYPE", &tdo);
  if (rc == SE_SUCCESS)
    rc = db_sda_prepare_stmt(&sda,
                             u"Select owner, schema_url, schema, local, hier_type, binary, "
                             u"hidden From ALL_XML_SCHEMAS Where Upper(schema_url) = "
                             u"Upper(:url) And Upper(owner) = Upper(:owner)");
  if (rc == SE_SUCCESS) {
    struct Text16 {
      SE_WCHAR *at;
      size_t units;
    } texts[6] = {{row->owner, 31},     {row->schema_url, 768}, {row->local, 4},
                  {row->hier_type, 12}, {row->binary, 4},       {row->hidden, 4}};
    // Position 3 is left out because the document is defined separately below. Sizes are passed in
    // bytes, so the 768 units of schema_url become 1536.
    const ub4 positions[6] = {1, 2, 4, 5, 6, 7};
    bool failed = schema.bind(&sda, ":url") != 0 || owner.bind(&sda, ":owner") != 0;
    for (int i = 0; i < 6 && !failed; i++)
      failed = db_sda_define_by_pos(&sda, positions[i], texts[i].at, sb4(2 * texts[i].units),
                                    SQLT_STR, nullptr, &lens[i], nullptr) != 0;
    if (!failed) failed = db_sda_define_object_by_pos(&sda, 3, tdo, &doc, SQLT_NTY, &doc_ind) != 0;
    // A failed bind or define becomes -1, which is not the no-data code and so takes the same
    // error path as a failed execution. One row is fetched, even if URLs differing only in case
    // both match.
    int frc = failed ? -1 : db_sda_execute_and_fetch(&sda, 1);
    if (frc == DB_ORA_NO_DATA) {
      rc = SE_XML_SCHEMA_NOEXIST;
    } else if (frc != 0) {
      dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
    }
  }
  db_sda_free(&sda);
  // The schema document is not handed on: the row's value stays empty.
  if (doc) XmlFreeDocument(static_cast<xmlctx *>(context), static_cast<xmldocnode *>(doc));
  // The XML context goes last, since the document fetched above is freed through it.
  db_oci_xml_free(context);
  if (rc != SE_SUCCESS) {
    free(row->document);
    free(row);
    return rc;
  }
  *count = 1;
  *rows = row;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Accepts null rows and rows whose document was taken over and set to null, as
// DB_xmlschema_get_info does.
void db_xml_schema_rows_free(DB_XmlSchemaRow *rows, int32_t count) try {
  for (int32_t i = 0; rows && i < count; i++) {
    if (rows[i].document) free(rows[i].document->data);
    free(rows[i].document);
  }
  free(rows);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int DB_xmlschema_get_info(DB_ConnectionRecord *conn, const SE_WCHAR *url,
                          SE_XmlSchemaInfo *schema) try {
  if (!conn || !url || !schema) return SE_INVALID_POINTER;
  // Clears the structure without freeing anything, so documents from an earlier call must be
  // released first. After a failure below, documents is still null and DB_xmlschema_free_info
  // returns at once.
  memset(schema, 0, sizeof *schema);
  int32_t n = 0;
  DB_XmlSchemaRow *rows = nullptr;
  int rc = db_xml_schema_get_info(conn, url, &n, &rows);
  if (rc != SE_SUCCESS) return rc;
  if (n == 0) return SE_XML_SCHEMA_NOEXIST;
  // The list takes over the rows' document values (DB_xmlschema_free_info).
  auto *list = static_cast<SE_XmlDocumentList *>(calloc(1, sizeof(SE_XmlDocumentList)));
  auto *entries =
      static_cast<SE_XmlDocumentEntry *>(calloc(size_t(n), sizeof(SE_XmlDocumentEntry)));
  if (!list || !entries) {
    free(list);
    free(entries);
    db_xml_schema_rows_free(rows, n);
    return SE_OUT_OF_MEMORY;
  }
  list->count = n;
  list->entries = entries;
  for (int32_t i = 0; i < n; i++) {
    entries[i].value = rows[i].document;
    // Ownership moves to the list. Without the null, db_xml_schema_rows_free would free a value
    // the caller still holds.
    rows[i].document = nullptr;
  }
  schema->documents = list;
  // URL and flags are copied from the first row, which has to happen before the rows are freed
  // below.
  db_wcopy(schema->schema_url, SE_XML_SCHEMA_URL_UNITS, rows[0].schema_url);
  const DB_XmlSchemaRow &r = rows[0];
  if (SES_wa_strcasecmp(r.local, "YES") == 0) schema->flags |= SE_XML_SCHEMA_LOCAL;
  if (SES_wa_strcasecmp(r.binary, "YES") == 0) schema->flags |= SE_XML_SCHEMA_BINARY;
  if (SES_wa_strcasecmp(r.hidden, "YES") == 0) schema->flags |= SE_XML_SCHEMA_HIDDEN;
  // The three hierarchy types exclude one another, so at most one of these bits is set; a
  // different value sets none.
  if (SES_wa_strcasecmp(r.hier_type, "NONE") == 0) schema->flags |= SE_XML_SCHEMA_HIER_NONE;
  if (SES_wa_strcasecmp(r.hier_type, "RESMETADATA") == 0)
    schema->flags |= SE_XML_SCHEMA_HIER_RESMETADATA;
  if (SES_wa_strcasecmp(r.hier_type, "CONTENTS") == 0) schema->flags |= SE_XML_SCHEMA_HIER_CONTENTS;
  db_xml_schema_rows_free(rows, n);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Frees the value data, the values, the entries and the list, but not the structure itself, which
// belongs to the caller.
void DB_xmlschema_free_info(SE_XmlSchemaInfo *schema) try {
  if (!schema || !schema->documents) return;
  for (int32_t i = 0; i < schema->documents->count; i++) {
    SE_XmlValue *v = schema->documents->entries[i].value;
    if (v) free(v->data);
    free(v);
  }
  free(schema->documents->entries);
  free(schema->documents);
  // Makes a second call on the same structure return at the first check instead of freeing twice.
  schema->documents = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
