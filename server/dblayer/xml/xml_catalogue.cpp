// The XML catalogue: XML indexes with their tags, and the rows of XML
// columns, read with plain SELECTs from QEL_XML_INDEXES, QEL_XML_INDEX_TAGS
// and QEL_XML_COLUMNS and written only through the xml_util package. The
// column look-ups are xml_columns.cpp, the column DDL xml_tables.cpp.
//
// Invariants:
//   1. Every write is one anonymous block reporting its procedure's error in
//      :sql_code and :error_string; a raised -20998..-20001 becomes the code
//      plus 20000, anything else -51 (db_package_run).
//   2. Tags of an index are read in tag_id order, 100 rows per fetch.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

// One size serves three things that must agree: the row buffer, the indicator arrays and the
// growth step of the tag array in S_fetch_index_tags. A batch of more rows than the growth step
// would write past the end of the tag array.
constexpr int kTagsPerFetch = 100;

// "OWNER.xml_util.<label>" for the extended error of a refused call.
std::string S_label(DB_ConnectionRecord *conn, const char *label) {
  // Narrows the owner name to ASCII: a character of 128 or above becomes "?", so the label is for
  // messages and cannot be used to address the schema.
  std::string out;
  for (const SE_WCHAR *p = conn->schema_owner; *p; p++) out += char(*p < 128 ? *p : '?');
  return out + ".xml_util." + label;
}

// The next value of one of the catalogue's id generators, in the
// repository schema that holds the catalogue.
int S_next_id(DB_ConnectionRecord *conn, const char16_t *generator, int32_t *id) {
  std::u16string seq = std::u16string(conn->schema_owner) + u"." + generator;
  uint32_t value = 0;
  int rc = DBS_sequence_get_nextval(conn, seq.c_str(), &value);
  // Sequence values arrive unsigned while catalogue ids are signed 32-bit, so anything above
  // 2147483647 is refused and *id keeps its old value.
  if (rc == SE_SUCCESS && value > uint32_t(INT32_MAX)) return SE_VALUE_TOO_LARGE;
  if (rc == SE_SUCCESS) *id = int32_t(value);
  return rc;
}

// Runs one xml_util block (body: the call after DECLARE/BEGIN, "%U" the
// schema owner) once; its procedure's refusal is reported under label.
int S_call(DB_ConnectionRecord *conn, const char *body, const char *label, DB_PackageBinder bind,
           void *context, int nbinds) {
  // The schema owner is put into the text here because PL/SQL cannot take a schema name as a bind;
  // the values themselves go in through the bind callback.
  std::u16string block = db_package_block(body, conn->schema_owner);
  return db_package_run(conn, block.c_str(), S_label(conn, label).c_str(), bind, context, nbinds);
}

// Binds the address of a 4-byte integer, not its value, so the variable must stay alive and in
// place until the statement has run. Without an indicator the value cannot be sent as NULL. A
// non-zero result means the bind failed.
int S_bind_int(DB_SDA_DEF *sda, const char *name, int32_t *value, sb2 *ind = nullptr) {
  return db_sda_bind_by_name(sda, name, value, 4, SQLT_INT, ind, nullptr);
}

// ---- xml_indexes_def_insert -----------------------------------------------------

struct IndexRow {
  // Holds the bound values of one insert; it lives on the caller's stack for the whole S_call,
  // which keeps the bound addresses valid.
  int32_t index_id, index_type;
  DB_XmlTextBind name, owner, description;
};

// The bind callbacks of this kind cast the untyped context back to the struct their caller passed
// to S_call, so callback and struct must be changed together. Placeholders are matched by name,
// and the first failing bind skips the rest.
int S_bind_index_row(DB_SDA_DEF *sda, void *context) {
  auto *r = static_cast<IndexRow *>(context);
  int rc = S_bind_int(sda, ":index_id", &r->index_id);
  if (rc == 0) rc = r->name.bind(sda, ":index_name");
  if (rc == 0) rc = r->owner.bind(sda, ":owner");
  if (rc == 0) rc = S_bind_int(sda, ":index_type", &r->index_type);
  if (rc == 0) rc = r->description.bind(sda, ":description");
  return rc;
}

// Works on the caller's record in place: the new id and the upper-cased name and owner stay in it,
// even if the insert itself is then refused.
int S_insert_index_rec(DB_ConnectionRecord *conn, SE_XmlIndexInfo *index) {
  int rc = S_next_id(conn, u"XML_INDEX_ID_GENERATOR", &index->index_id);
  if (rc != SE_SUCCESS) return rc;
  UPPERCASE(conn, index->index_name, 32);
  // An owner that begins with a double quote is a quoted Oracle identifier, whose case matters, so
  // it is left as given.
  if (index->owner[0] != u'"') UPPERCASE(conn, index->owner, 32);
  IndexRow row{index->index_id, index->index_type, {}, {}, {}};
  row.name.set(index->index_name, false);
  row.owner.set(index->owner, false);
  // The flag has an empty description stored as NULL, which S_fetch_xml_index turns back into an
  // empty string.
  row.description.set(index->description, true);
  return S_call(conn,
                "DECLARE idx %U.xml_util.xml_indexes_record_t; BEGIN /* Korvex plsql */ "
                "idx.index_id := :index_id; idx.index_name := :index_name; idx.owner := :owner; "
                "idx.index_type := :index_type; idx.description := :description; "
                "%U.xml_util.xml_indexes_def_insert (idx);",
                "xml_indexes_def_insert", S_bind_index_row, &row, 8);
}

// ---- xml_index_tags_def_insert ---------------------------------------------------

struct TagRow {
  // alias_ind is the NULL indicator of alias: -1 sends NULL, 0 sends the number. It sits in the
  // row because its address is bound along with the value's.
  int32_t index_id, tag_id, data_type, alias, is_excluded;
  sb2 alias_ind;
  DB_XmlTextBind name, description;
};

// Serves both the insert and the update block of a tag; the two therefore have to keep the same
// seven placeholder names.
int S_bind_tag_row(DB_SDA_DEF *sda, void *context) {
  auto *r = static_cast<TagRow *>(context);
  int rc = S_bind_int(sda, ":index_id", &r->index_id);
  if (rc == 0) rc = S_bind_int(sda, ":tag_id", &r->tag_id);
  if (rc == 0) rc = r->name.bind(sda, ":tag_name");
  if (rc == 0) rc = S_bind_int(sda, ":data_type", &r->data_type);
  if (rc == 0) rc = S_bind_int(sda, ":alias", &r->alias, &r->alias_ind);
  if (rc == 0) rc = r->description.bind(sda, ":description");
  if (rc == 0) rc = S_bind_int(sda, ":is_excluded", &r->is_excluded);
  return rc;
}

// Inserts the tags in order, each with a new tag id; the block is
// prepared once. The first failure ends the loop (earlier tags stay).
int S_insert_tag_index_pairs(DB_ConnectionRecord *conn, int32_t count, SE_XmlIndexTag *tags,
                             int32_t index_id) {
  // An index without tags is valid, so nothing is prepared and success is returned.
  // S_insert_listed_tags relies on this when its list is empty.
  if (count <= 0) return SE_SUCCESS;
  std::u16string block = db_package_block(
      "DECLARE tag %U.xml_util.xml_index_tags_record_t; BEGIN /* Korvex plsql */ "
      "tag.tag_id := :tag_id; tag.tag_name := :tag_name; tag.data_type := :data_type; "
      "tag.alias := :alias; tag.description := :description; tag.is_excluded := :is_excluded; "
      "%U.xml_util.xml_index_tags_def_insert (:index_id, tag);",
      conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // Seven placeholders of S_bind_tag_row plus :sql_code and :error_string make nine; a new tag
  // field raises this number and the one in S_update_indexed_tags.
  sda.nbind_cols = 9;
  int rc = db_sda_prepare_stmt(&sda, block.c_str());
  std::string label = S_label(conn, "xml_tags_def_insert");
  for (int32_t i = 0; rc == SE_SUCCESS && i < count; i++) {
    // The id goes straight into the caller's array before the insert, so after a failure the
    // refused tag also carries a new id although it has no row.
    if ((rc = S_next_id(conn, u"XML_TAG_ID_GENERATOR", &tags[i].tag_id)) != SE_SUCCESS) break;
    // A tag_alias of 0 means no alias and is written as NULL through the indicator. The row is new
    // on each pass, so its addresses are handed over again by passing S_bind_tag_row to each
    // execution.
    TagRow row{index_id,
               tags[i].tag_id,
               tags[i].data_type,
               tags[i].tag_alias,
               tags[i].is_excluded,
               sb2(tags[i].tag_alias == 0 ? -1 : 0),
               {},
               {}};
    row.name.set(tags[i].tag_name, false);
    row.description.set(tags[i].description, true);
    DB_PackageOutcome out;
    // Two results are checked in turn: first whether the block could be executed at all, then what
    // the procedure reported in the outcome. A block that ran may still carry a refusal, so the
    // first check alone would miss it.
    rc = db_package_execute(&sda, S_bind_tag_row, &row, DB_EXEC_PLAIN, &out);
    if (rc == SE_SUCCESS) rc = db_package_outcome_status(conn, &out, label.c_str());
  }
  db_sda_free(&sda);
  return rc;
}

// ---- xml_indexes_def_delete and usage -------------------------------------------

struct OwnerName {
  // Key of an index in the catalogue, shared by the usage count, the delete and the look-up by
  // name; their statements all use :owner and :index_name.
  DB_XmlTextBind owner, name;
};

int S_bind_owner_name(DB_SDA_DEF *sda, void *context) {
  auto *r = static_cast<OwnerName *>(context);
  int rc = r->owner.bind(sda, ":owner");
  return rc == 0 ? r->name.bind(sda, ":index_name") : rc;
}

// *multiple: 1 when more than one XML column uses the index.
int S_is_index_multiply_used(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name,
                             bool *multiple) {
  SE_WCHAR columns[80], indexes[80];
  db_make_xmlcolumns_table_name(conn, columns);
  db_make_xmlindexes_table_name(conn, indexes);
  // If no index has this owner and name, the inner select yields NULL, the comparison matches no
  // row and the count is 0. An unknown index therefore comes back as not shared, and not as an
  // error.
  std::u16string sql = db_wformat(
      "SELECT COUNT(*) FROM %U WHERE index_id = (SELECT index_id FROM %U    WHERE owner = "
      ":owner AND index_name = :index_name)",
      columns, indexes);
  OwnerName binds{{}, {}};
  binds.owner.set(owner, false);
  binds.name.set(name, false);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 1;
  int32_t count = 0;
  sb2 ind = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) {
    // The bind and the define both store addresses of locals, so they must precede the execute,
    // and binds, count and ind must outlive it.
    if (S_bind_owner_name(&sda, &binds) != 0 ||
        db_sda_define_by_pos(&sda, 1, &count, 4, SQLT_INT, &ind, nullptr, nullptr) != 0) {
      dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
    } else {
      rc = db_sda_execute_and_fetch(&sda, 1);
      if (rc == DB_ORA_NO_DATA) rc = SE_SUCCESS, count = 0;
      if (rc != SE_SUCCESS) rc = SE_DB_IO_ERROR;
    }
  }
  // The flag set after this is false on any failure, so callers must test the return code first. A
  // count of 1 also gives false: the single column using an index does not block a change to it,
  // while a count of 2 does.
  db_sda_free(&sda);
  *multiple = rc == SE_SUCCESS && ind == 0 && count > 1;
  return rc;
}

// Splits an optionally owner-qualified index name (the current user by
// default), both parts upper-cased.
void S_split_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_WCHAR *owner,
                  SE_WCHAR *index) {
  // The user and database parts are needed only for the parse. Both callers' index buffers must
  // hold 32 units, the limit given to the copy below; a longer name is not carried over whole.
  SE_WCHAR user[64], database[64], table[DB_TABLE_NAME_UNITS];
  DB_instance_get_current_user(conn, user);
  db_parse_table_name(conn, name, user, database, owner, table);
  db_wcopy(index, 32, table);
}

// ---- Readers ---------------------------------------------------------------------

// Appends the index's tags (ascending tag_id) to the record.
int S_fetch_index_tags(DB_ConnectionRecord *conn, int32_t index_id, SE_XmlIndexInfo *index) {
  // The old pointer is overwritten without being freed, so the record must not own tags when it
  // comes in. Clearing it first also makes the early return for lack of memory leave a record that
  // can be freed.
  index->tag_count = 0;
  index->tags = nullptr;
  SE_WCHAR tags_table[80];
  db_make_xmlindextags_table_name(conn, tags_table);
  std::u16string sql = db_wformat(
      "SELECT tag_id, tag_name, data_type, tag_alias, description, is_excluded     FROM %U     "
      "WHERE index_id = :index_id ORDER BY tag_id",
      tags_table);
  // Landing buffer for one fetched row. The columns are defined on the first element and the
  // driver steps by sizeof(Row) to reach the others, so the fields can be reordered freely but
  // must stay plain in-place storage.
  struct Row {
    int32_t id, type, alias, excluded;
    SE_WCHAR name[SE_XML_TAG_NAME_UNITS + 1];
    SE_WCHAR description[SE_XML_DESCRIPTION_UNITS];
  };
  // Indicators come in plain arrays, one per column.
  sb2 alias_ind[kTagsPerFetch] = {}, desc_ind[kTagsPerFetch] = {};
  // From here on failures are carried in rc instead of returned, so that the buffer and the
  // statement are both released at the single exit.
  Row *rows = static_cast<Row *>(calloc(kTagsPerFetch, sizeof(Row)));
  if (!rows) return SE_OUT_OF_MEMORY;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 6;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  int32_t id = index_id;
  // Stride between two values of the same column: the alias of row 3 is written at &rows[0].alias
  // plus 3 * sizeof(Row) bytes.
  const sb4 skip = sizeof(Row);
  // The positions follow the select list above, so a column added there needs a define here and a
  // higher ndfn_cols. Only alias and description have indicators, being the two columns this code
  // writes as NULL.
  if (rc == SE_SUCCESS &&
      (S_bind_int(&sda, ":index_id", &id) != 0 ||
       db_sda_define_array_by_pos(&sda, 1, &rows[0].id, 4, SQLT_INT, nullptr, nullptr, skip,
                                  nullptr) != 0 ||
       db_sda_define_array_by_pos(&sda, 2, rows[0].name, sizeof rows[0].name, SQLT_STR, nullptr,
                                  nullptr, skip, nullptr) != 0 ||
       db_sda_define_array_by_pos(&sda, 3, &rows[0].type, 4, SQLT_INT, nullptr, nullptr, skip,
                                  nullptr) != 0 ||
       db_sda_define_array_by_pos(&sda, 4, &rows[0].alias, 4, SQLT_INT, alias_ind, nullptr, skip,
                                  nullptr) != 0 ||
       db_sda_define_array_by_pos(&sda, 5, rows[0].description, sizeof rows[0].description,
                                  SQLT_STR, desc_ind, nullptr, skip, nullptr) != 0 ||
       db_sda_define_array_by_pos(&sda, 6, &rows[0].excluded, 4, SQLT_INT, nullptr, nullptr, skip,
                                  nullptr) != 0)) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  // rows_processed is a running total for the cursor, so seen holds the total before the current
  // batch and the difference is the number of new rows. With 250 tags the totals are 100, 200 and
  // 250, giving batches of 100, 100 and 50.
  int32_t seen = 0, capacity = 0;
  for (bool first = true; rc == SE_SUCCESS; first = false) {
    // Space is made before each fetch. The loop goes on only after a full batch, so tag_count then
    // equals capacity and 100 more entries are added, enough for whatever the next fetch brings.
    if (index->tag_count >= capacity) {
      void *grown = realloc(index->tags, sizeof(SE_XmlIndexTag) * size_t(capacity + kTagsPerFetch));
      // A failed realloc leaves the old block valid and still held by index->tags; the clean-up at
      // the end frees it.
      if (!grown) {
        rc = SE_OUT_OF_MEMORY;
        break;
      }
      index->tags = static_cast<SE_XmlIndexTag *>(grown);
      capacity += kTagsPerFetch;
    }
    int frc =
        first ? db_sda_execute_and_fetch(&sda, kTagsPerFetch) : db_sda_fetch(&sda, kTagsPerFetch);
    // No-data is not a failure here: the last, partly filled batch arrives together with that
    // code. Its rows are copied first and only then does the loop end.
    if (frc != 0 && frc != DB_ORA_NO_DATA) {
      dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
      break;
    }
    int32_t total = int32_t(sda.rows_processed);
    for (int32_t i = 0; i < total - seen; i++) {
      SE_XmlIndexTag &t = index->tags[index->tag_count++];
      memset(&t, 0, sizeof t);
      t.tag_id = rows[i].id;
      db_wcopy(t.tag_name, SE_XML_TAG_NAME_UNITS, rows[i].name);
      t.data_type = rows[i].type;
      // NULL reads back as 0, the reverse of what the tag insert and update write, so an alias
      // survives a round trip unchanged.
      t.tag_alias = alias_ind[i] == 0 ? rows[i].alias : 0;
      // For a NULL description the buffer content means nothing; the cleared entry already holds
      // an empty string.
      if (desc_ind[i] == 0) db_wcopy(t.description, SE_XML_DESCRIPTION_UNITS, rows[i].description);
      t.is_excluded = rows[i].excluded;
    }
    seen = total;
    if (frc == DB_ORA_NO_DATA) break;
  }
  db_sda_free(&sda);
  free(rows);
  // A tag list is handed over whole or not at all. An index with no tags also loses the block
  // allocated ahead for it, so a tag_count of 0 goes with a null pointer.
  if (rc != SE_SUCCESS || index->tag_count == 0) {
    free(index->tags);
    index->tags = nullptr;
    index->tag_count = 0;
  }
  return rc;
}

// Executes (execute) or fetches the next row of a prepared index select
// into the zeroed record, then reads its tags. -334 for no row.
int S_fetch_xml_index(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, bool execute,
                      SE_XmlIndexInfo *index) {
  // Any tags pointer in the record is lost here, so callers must pass one that owns nothing.
  memset(index, 0, sizeof *index);
  sb2 desc_ind = 0;
  // The defines point into this very record and are therefore repeated for every row;
  // DB_xmlindex_get_list moves to a new slot, and perhaps a moved array, each time. Sizes are in
  // bytes: 64 is 32 two-byte characters.
  if (db_sda_define_by_pos(sda, 1, &index->index_id, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0 ||
      db_sda_define_by_pos(sda, 2, index->owner, 64, SQLT_STR, nullptr, nullptr, nullptr) != 0 ||
      db_sda_define_by_pos(sda, 3, index->index_name, 64, SQLT_STR, nullptr, nullptr, nullptr) !=
          0 ||
      db_sda_define_by_pos(sda, 4, &index->index_type, 4, SQLT_INT, nullptr, nullptr, nullptr) !=
          0 ||
      db_sda_define_by_pos(sda, 5, index->description, 128, SQLT_STR, &desc_ind, nullptr,
                           nullptr) != 0) {
    dberr(conn, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  int rc = execute ? db_sda_execute_and_fetch(sda, 1) : db_sda_fetch(sda, 1);
  // One row is asked for at a time, so no-data means there was none. A look-up passes this on as
  // its error, while DB_xmlindex_get_list takes it as the end of the list.
  if (rc == DB_ORA_NO_DATA) return SE_XML_INDEX_NOEXIST;
  if (rc != 0) {
    if (!execute) dberr(conn, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  if (desc_ind != 0) index->description[0] = 0;
  // The tags are read through a statement of their own, so the caller's cursor stays open for its
  // next row. If this fails the index fields are filled but the record owns no tags.
  return S_fetch_index_tags(conn, index->index_id, index);
}

// The order of the columns is fixed by the positions 1 to 5 defined in S_fetch_xml_index; three
// selects share this text and add their own FROM and WHERE.
const char kIndexSelect[] = "SELECT index_id, owner, index_name, index_type, description";

// Checks neither ownership nor use by other columns; DB_xmlindex_delete does that first, and
// DB_xmlindex_create calls this directly to take back an index it has just inserted.
int S_delete_index(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name) {
  OwnerName binds{{}, {}};
  binds.owner.set(owner, false);
  binds.name.set(name, false);
  return S_call(
      conn, "BEGIN /* Korvex plsql */ %U.xml_util.xml_indexes_def_delete (:owner, :index_name);",
      "xml_indexes_def_delete", S_bind_owner_name, &binds, 4);
}

// ---- xml_columns_def_* -----------------------------------------------------------

struct ColumnRow {
  // One struct for two statements: the insert does not bind index_id, and the update binds neither
  // registration_id nor name, so callers leave those fields at 0 or empty.
  int32_t column_id, registration_id, index_id, minimum_id, xflags;
  DB_XmlTextBind name, keyword;
};

int S_bind_column_insert(DB_SDA_DEF *sda, void *context) {
  auto *r = static_cast<ColumnRow *>(context);
  int rc = S_bind_int(sda, ":column_id", &r->column_id);
  if (rc == 0) rc = S_bind_int(sda, ":registration_id", &r->registration_id);
  if (rc == 0) rc = r->name.bind(sda, ":column_name");
  if (rc == 0) rc = S_bind_int(sda, ":minimum_id", &r->minimum_id);
  if (rc == 0) rc = r->keyword.bind(sda, ":config_keyword");
  if (rc == 0) rc = S_bind_int(sda, ":xflags", &r->xflags);
  return rc;
}

int S_bind_column_update(DB_SDA_DEF *sda, void *context) {
  auto *r = static_cast<ColumnRow *>(context);
  int rc = S_bind_int(sda, ":column_id", &r->column_id);
  if (rc == 0) rc = S_bind_int(sda, ":index_id", &r->index_id);
  if (rc == 0) rc = S_bind_int(sda, ":minimum_id", &r->minimum_id);
  if (rc == 0) rc = r->keyword.bind(sda, ":config_keyword");
  if (rc == 0) rc = S_bind_int(sda, ":xflags", &r->xflags);
  return rc;
}

// The context here is a bare int32_t and not a row struct, so a caller passes the address of the
// id itself.
int S_bind_column_id(DB_SDA_DEF *sda, void *context) {
  return S_bind_int(sda, ":column_id", static_cast<int32_t *>(context));
}

// ---- Index alteration -------------------------------------------------------------

// The tags an alteration updates, removes or adds; entries point into the
// caller's index records.
struct TagLists {
  // update and insert point into the desired index, remove into the stored one. Both records must
  // stay alive, and their tag arrays must not be reallocated, while the lists are in use.
  std::vector<SE_XmlIndexTag *> update, remove, insert;
};

struct IndexRec {
  int32_t index_id;
  DB_XmlTextBind name, description;
};

int S_bind_index_rec(DB_SDA_DEF *sda, void *context) {
  auto *r = static_cast<IndexRec *>(context);
  int rc = S_bind_int(sda, ":index_id", &r->index_id);
  if (rc == 0) rc = r->name.bind(sda, ":index_name");
  if (rc == 0) rc = r->description.bind(sda, ":description");
  return rc;
}

// xml_indexes_def_update with the name upper-cased and an empty
// description stored as NULL.
int S_update_index_rec(DB_ConnectionRecord *conn, int32_t index_id, const SE_WCHAR *name,
                       const SE_WCHAR *description) {
  // The name is upper-cased in a copy, so the caller's record keeps its spelling, unlike on the
  // insert path.
  SE_WCHAR upper[32];
  db_wcopy(upper, 32, name);
  UPPERCASE(conn, upper, 32);
  IndexRec row{index_id, {}, {}};
  row.name.set(upper, false);
  row.description.set(description, true);
  // Only the name and description are sent; owner and index type are not touched by this call.
  return S_call(conn,
                "BEGIN /* Korvex plsql */ %U.xml_util.xml_indexes_def_update (:index_id, "
                ":index_name, :description);",
                "xml_indexes_def_update", S_bind_index_rec, &row, 5);
}

// xml_index_tags_def_update per tag, one prepared block; the first
// refusal ends the loop.
int S_update_indexed_tags(DB_ConnectionRecord *conn, const std::vector<SE_XmlIndexTag *> &tags,
                          int32_t index_id) {
  if (tags.empty()) return SE_SUCCESS;
  std::u16string block = db_package_block(
      "DECLARE tag %U.xml_util.xml_index_tags_record_t; BEGIN /* Korvex plsql */ "
      "tag.tag_id := :tag_id; tag.tag_name := :tag_name; tag.data_type := :data_type; "
      "tag.alias := :alias; tag.description := :description; tag.is_excluded := :is_excluded; "
      "%U.xml_util.xml_index_tags_def_update (:index_id, tag);",
      conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 9;
  int rc = db_sda_prepare_stmt(&sda, block.c_str());
  std::string label = S_label(conn, "xml_tags_def_update");
  // No ids are drawn here, because the rows exist already. The tags come from S_compare_tags with
  // tag_id set to 0, and the update goes by the tag's name.
  for (size_t i = 0; rc == SE_SUCCESS && i < tags.size(); i++) {
    const SE_XmlIndexTag *t = tags[i];
    TagRow row{index_id,
               t->tag_id,
               t->data_type,
               t->tag_alias,
               t->is_excluded,
               sb2(t->tag_alias == 0 ? -1 : 0),
               {},
               {}};
    row.name.set(t->tag_name, false);
    row.description.set(t->description, true);
    DB_PackageOutcome out;
    rc = db_package_execute(&sda, S_bind_tag_row, &row, DB_EXEC_PLAIN, &out);
    if (rc == SE_SUCCESS) rc = db_package_outcome_status(conn, &out, label.c_str());
  }
  db_sda_free(&sda);
  return rc;
}

// An array bind in parallel vectors: values, NULL indicators and byte lengths, one entry of each
// per tag. current is the number of elements in use. The bind stores the vectors' addresses, so
// they must not grow after it.
struct TagIdList {
  int32_t index_id;
  std::vector<int32_t> ids;
  std::vector<sb2> ind;
  std::vector<ub2> len;
  ub4 current;
};

// The vector's size is passed as the capacity and the address of current as the filled length; the
// two are equal here because the list is bound full.
int S_bind_tag_id_list(DB_SDA_DEF *sda, void *context) {
  auto *l = static_cast<TagIdList *>(context);
  int rc = S_bind_int(sda, ":index_id", &l->index_id);
  if (rc == 0)
    rc = db_sda_bind_array_by_name(sda, ":tag_list", l->ids.data(), 4, SQLT_INT, l->ind.data(),
                                   l->len.data(), ub4(l->ids.size()), &l->current, 0, nullptr);
  return rc;
}

// Deletes the index rows of the tags in a transaction of their own (unless
// the table is to be emptied whole), then their tag rows through
// xml_index_tags_def_delete; with empty_table the column's index table is
// truncated once the tag rows are gone.
int S_delete_indexed_tags(DB_ConnectionRecord *conn, const std::vector<SE_XmlIndexTag *> &tags,
                          const SE_XmlColumnInfo *column, int32_t index_id, bool empty_table) {
  if (tags.empty()) return SE_SUCCESS;
  TagIdList list{index_id, {}, {}, {}, ub4(tags.size())};
  for (const SE_XmlIndexTag *t : tags) list.ids.push_back(t->tag_id);
  // Indicator 0 marks each id as present and 4 is its length in bytes; all three vectors must have
  // the same size.
  list.ind.assign(tags.size(), 0);
  list.len.assign(tags.size(), 4);
  SE_WCHAR idx_table[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
  // The index table is found from the column id, not the index id: index rows belong to one
  // column.
  db_make_xmlidx_table_name(column->column_id, nullptr, idx_table);
  if (!empty_table) {
    // The autonomous transaction commits by itself, so a later rollback by the caller does not
    // bring these index rows back. On an error it rolls back and raises again, which makes the
    // execute fail instead of passing silently.
    std::u16string sql = db_wformat(
        "DECLARE PRAGMA AUTONOMOUS_TRANSACTION; BEGIN /* Korvex plsql */ FORALL indx IN:start .. "
        ":end DELETE FROM %U WHERE tag_id = :tagid(indx); COMMIT; EXCEPTION WHEN OTHERS THEN "
        "ROLLBACK; RAISE; END; ",
        idx_table);
    DB_SDA_DEF sda;
    db_sda_init(conn, &sda);
    sda.nbind_cols = 3;
    // PL/SQL collections count from 1, so three tags run from 1 to 3, although the vector behind
    // them starts at 0.
    int32_t start = 1, end = int32_t(tags.size());
    int rc = db_sda_prepare_stmt(&sda, sql.c_str());
    if (rc == SE_SUCCESS &&
        (db_sda_bind_array_by_name(&sda, ":tagid", list.ids.data(), 4, SQLT_INT, list.ind.data(),
                                   list.len.data(), ub4(list.ids.size()), &list.current, 0,
                                   nullptr) != 0 ||
         S_bind_int(&sda, ":start", &start) != 0 || S_bind_int(&sda, ":end", &end) != 0 ||
         db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN) != 0)) {
      dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
    }
    db_sda_free(&sda);
    // Stopping here keeps the tag rows in the catalogue while index rows may still refer to them;
    // the next step would leave those index rows without a tag.
    if (rc != SE_SUCCESS) return rc;
  }
  int rc = S_call(conn,
                  "BEGIN /* Korvex plsql */ %U.xml_util.xml_index_tags_def_delete (:index_id, "
                  ":tag_list);",
                  "xml_tags_def_delete", S_bind_tag_id_list, &list, 4);
  // The truncate waits until the tag rows are accepted as deleted; a refusal leaves the index
  // table as it was.
  if (rc == SE_SUCCESS && empty_table) rc = DB_table_truncate(conn, idx_table);
  return rc;
}

// Sorts the desired tags against the stored ones into the three lists.
void S_compare_tags(DB_ConnectionRecord *conn, SE_XmlIndexInfo *desired,
                    const SE_XmlIndexInfo *stored, bool force, TagLists *lists) {
  // One flag per stored tag, set when a desired tag has its name. Those still unset at the end are
  // the tags to drop.
  std::vector<bool> named(size_t(stored->tag_count > 0 ? stored->tag_count : 0), false);
  for (int32_t i = 0; i < desired->tag_count; i++) {
    SE_XmlIndexTag *d = &desired->tags[i];
    SE_XmlIndexTag *s = nullptr;
    for (int32_t j = 0; !s && j < stored->tag_count; j++)
      if (db_compare_wnames(conn, d->tag_name, stored->tags[j].tag_name) == 0)
        s = &stored->tags[j], named[size_t(j)] = true;
    // Example: stored A, B and C, desired A unchanged, B with another data_type, and D. B goes to
    // remove and insert, D to insert, and C is removed by the last loop; A is in no list.
    if (!s) {
      lists->insert.push_back(d);
    } else if (s->data_type != d->data_type || force || s->is_excluded != d->is_excluded) {
      // A new data type or exclusion makes the existing index rows unusable, so the tag is
      // replaced under a new id instead of updated. force does the same for a tag that has not
      // changed.
      lists->remove.push_back(s);
      lists->insert.push_back(d);
    } else {
      if (s->tag_alias != d->tag_alias || SES_wstrcmp(s->description, d->description) != 0) {
        lists->update.push_back(d);  // the update finds its row by name
      }
      // Clears the id of a kept tag, even one just queued for update, since the list holds a
      // pointer to it. After a successful alteration without a change of kind, only newly inserted
      // tags have a non-zero id.
      d->tag_id = 0;
    }
  }
  // Whatever the caller did not name is dropped, so the desired index must list every tag that is
  // to stay and not just the changes.
  for (int32_t j = 0; j < stored->tag_count; j++)
    if (!named[size_t(j)]) lists->remove.push_back(&stored->tags[j]);
}

// The inserted tags with their new ids, as one array for the inserter.
int S_insert_listed_tags(DB_ConnectionRecord *conn, const std::vector<SE_XmlIndexTag *> &tags,
                         int32_t index_id) {
  // The inserter wants one contiguous array while the list holds scattered pointers, hence the
  // copies; the ids it draws are then copied back through those pointers.
  std::vector<SE_XmlIndexTag> copies;
  for (const SE_XmlIndexTag *t : tags) copies.push_back(*t);
  int rc = S_insert_tag_index_pairs(conn, int32_t(copies.size()), copies.data(), index_id);
  // Runs after a failure too, so the caller's tags show the ids drawn so far.
  for (size_t i = 0; i < copies.size(); i++) tags[i]->tag_id = copies[i].tag_id;
  return rc;
}

// A change of index type between 1 (an index shared by name) and another
// kind: the column moves to the desired index as a whole instead of
// having tags moved between two indexes. From type 1 the desired index is
// made new with all its tags (their ids written back) and the stored one
// stays for its other columns; to type 1 the desired index must exist (its
// id is read by name) and the column's own stored index is deleted. The
// column records the new index id and its index rows are emptied, so every
// document is indexed again.
int S_change_index_type(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *column,
                        SE_XmlIndexInfo *desired, const SE_XmlIndexInfo *stored) {
  int rc = SE_SUCCESS;
  if (stored->index_type == 1) {
    SE_XmlIndexInfo fresh{};
    // The create works on a copy because it overwrites the owner and upper-cases the name of the
    // record it is given; only the new ids are taken back.
    if ((rc = db_xml_duplicate_index(desired, &fresh)) != SE_SUCCESS) return rc;
    rc = DB_xmlindex_create(conn, &fresh);
    desired->index_id = fresh.index_id;
    // The copy keeps the tag order, so position i is the same tag in both records. The ids are
    // copied before the duplicate's tags are freed.
    for (int32_t i = 0; rc == SE_SUCCESS && i < fresh.tag_count; i++)
      desired->tags[i].tag_id = fresh.tags[i].tag_id;
    DB_xmlindex_free_tags(&fresh);
  } else {
    SE_XmlIndexInfo found{};
    // A missing shared index ends the change here, before anything has been written.
    if ((rc = DB_xmlindex_get_info(conn, desired->index_name, &found)) != SE_SUCCESS) return rc;
    desired->index_id = found.index_id;
    DB_xmlindex_free_tags(&found);
    // The column still refers to its stored index at this point, but one user does not count as
    // sharing. If a second column uses it the delete is refused and the column record stays as it
    // was.
    rc = DB_xmlindex_delete(conn, stored->index_name);
  }
  // The update writes every field it binds, so the column's present minimum_id, keyword and xflags
  // are passed along unchanged to keep them.
  if (rc == SE_SUCCESS)
    rc = db_xml_update_column_rec(conn, column->column_id, desired->index_id, column->minimum_id,
                                  column->config_keyword, column->xflags);
  SE_WCHAR idx_table[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
  db_make_xmlidx_table_name(column->column_id, nullptr, idx_table);
  // Comes last, so the index rows are kept if the column could not be moved to its new index.
  if (rc == SE_SUCCESS) rc = DB_table_truncate(conn, idx_table);
  return rc;
}

}  // namespace

int db_xml_insert_column_rec(DB_ConnectionRecord *conn, int32_t registration_id,
                             const SE_WCHAR *column, int32_t *column_id, int32_t minimum_id,
                             const SE_WCHAR *keyword, int32_t xflags) {
  // The catalogue's own sequence, in the repository schema that holds it.
  int rc = S_next_id(conn, u"XML_COLUMN_ID_GENERATOR", column_id);
  // On failure the cache is not marked stale, as nothing has been written yet.
  if (rc != SE_SUCCESS) return rc;
  // The 0 for index_id is a filler that is not bound; an index is attached later through
  // db_xml_update_column_rec.
  ColumnRow row{*column_id, registration_id, 0, minimum_id, xflags, {}, {}};
  row.name.set(column, false);
  row.keyword.set(keyword, false);
  // Marked before the write and whatever its result, so a cached entry cannot outlast a change; a
  // refused call costs no more than a reload.
  db_xml_cache_mark_stale(conn);
  return S_call(conn,
                "DECLARE col %U.xml_util.xml_columns_record_t; BEGIN /* Korvex plsql */ "
                "col.column_id := :column_id; col.registration_id := :registration_id; "
                "col.column_name := :column_name; col.minimum_id := :minimum_id; "
                "col.config_keyword := :config_keyword; col.xflags := :xflags; "
                "%U.xml_util.xml_columns_def_insert (col);",
                "xml_columns_def_insert", S_bind_column_insert, &row, 8);
}

int db_xml_delete_column_rec(DB_ConnectionRecord *conn, int32_t column_id) {
  db_xml_cache_mark_stale(conn);
  // Passes the address of the by-value parameter, which is valid because the call finishes before
  // this function returns.
  return S_call(conn, "BEGIN /* Korvex plsql */ %U.xml_util.xml_columns_def_delete (:column_id);",
                "xml_columns_def_delete", S_bind_column_id, &column_id, 3);
}

int db_xml_update_column_rec(DB_ConnectionRecord *conn, int32_t column_id, int32_t index_id,
                             int32_t minimum_id, const SE_WCHAR *keyword, int32_t xflags) {
  // registration_id and name stay empty because the update does not bind them; a column keeps both
  // for life as far as this call goes.
  ColumnRow row{column_id, 0, index_id, minimum_id, xflags, {}, {}};
  // An empty keyword is stored as NULL.
  row.keyword.set(keyword, true);
  db_xml_cache_mark_stale(conn);
  // Index id, minimum id, keyword and flags are all overwritten, so a caller changing one of them
  // must pass the current values of the others.
  return S_call(
      conn,
      "DECLARE col %U.xml_util.xml_columns_record_t; BEGIN /* Korvex plsql */ "
      "col.column_id := :column_id; col.index_id := :index_id; col.minimum_id := :minimum_id; "
      "col.config_keyword := :config_keyword; col.xflags := :xflags; "
      "%U.xml_util.xml_columns_def_update (col);",
      "xml_columns_def_update", S_bind_column_update, &row, 7);
}

int db_xml_duplicate_index(const SE_XmlIndexInfo *source, SE_XmlIndexInfo *target) {
  *target = *source;
  // The struct copy before this took over the source's pointer. Dropping it at once means no exit
  // leaves two records owning one array, which would be freed twice.
  target->tags = nullptr;
  // A count without an array, or an array without a count, is copied as an index with no tags.
  if (source->tag_count < 1 || !source->tags) {
    target->tag_count = 0;
    return SE_SUCCESS;
  }
  size_t bytes = sizeof(SE_XmlIndexTag) * size_t(source->tag_count);
  target->tags = static_cast<SE_XmlIndexTag *>(malloc(bytes));
  if (!target->tags) {
    // Out of memory leaves the target without tags but consistent, so DB_xmlindex_free_tags may
    // still be called on it.
    target->tag_count = 0;
    return SE_OUT_OF_MEMORY;
  }
  memcpy(target->tags, source->tags, bytes);
  return SE_SUCCESS;
}

extern "C" {

// Inserts the index row first, since each tag row needs its id, and then the tags; if a tag fails
// the index row is deleted again. The caller's record receives the owner, the ids and the
// upper-cased name.
int DB_xmlindex_create(DB_ConnectionRecord *conn, SE_XmlIndexInfo *index) try {
  if (!conn || !index) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  // Whatever owner the caller filled in is replaced: an index is created for the current user
  // only.
  DB_instance_get_current_user(conn, index->owner);
  int rc = S_insert_index_rec(conn, index);
  if (rc != SE_SUCCESS || index->tag_count <= 0) return rc;
  rc = S_insert_tag_index_pairs(conn, index->tag_count, index->tags, index->index_id);
  if (rc != SE_SUCCESS) {
    // The clean-up call can overwrite the extended error on the connection, so the tag's error is
    // kept aside and put back. The delete's own result is ignored and rc still holds the first
    // failure.
    DB_XmlErrorKeeper kept(conn);
    S_delete_index(conn, index->owner, index->index_name);
    kept.restore();
  }
  return rc;
} catch (...) {
  // The functions here have C linkage, and an exception such as bad_alloc from the string building
  // must not reach a C caller; it is turned into a status.
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xmlindex_delete(DB_ConnectionRecord *conn, const SE_WCHAR *name) try {
  if (!conn || !name) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_WCHAR owner[64], index[32], user[64];
  S_split_name(conn, name, owner, index);
  DB_instance_get_current_user(conn, user);
  // A qualified name may point to another user's index, so the owner is compared, without regard
  // to case, before the catalogue is queried.
  if (SES_wstrcasecmp(owner, user) != 0) return SE_XML_INDEX_OTHER_USER;
  bool multiple = false;
  int rc = S_is_index_multiply_used(conn, owner, index, &multiple);
  if (rc != SE_SUCCESS) return rc;
  // Only use by two or more columns is refused here. An index with one column passes, which
  // S_change_index_type depends on.
  if (multiple) return SE_XML_INDEX_SHARED;
  return S_delete_index(conn, owner, index);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xmlindex_alter(DB_ConnectionRecord *conn, SE_XmlIndexInfo *index) try {
  if (!conn || !index) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_WCHAR user[64];
  DB_instance_get_current_user(conn, user);
  // An empty owner is taken to mean the current user.
  if (index->owner[0] && SES_wstrcasecmp(index->owner, user) != 0) return SE_XML_INDEX_OTHER_USER;
  SE_WCHAR name[32];
  // Stored names are upper case, so the look-up uses an upper-cased copy.
  db_wcopy(name, 32, index->index_name);
  UPPERCASE(conn, name, 32);
  bool multiple = false;
  int rc = S_is_index_multiply_used(conn, user, name, &multiple);
  if (rc != SE_SUCCESS) return rc;
  if (multiple) return SE_XML_INDEX_SHARED;
  // The new index takes the old one's name, so the old one goes first; a
  // refused create goes back to the savepoint and the old index stays.
  if ((rc = db_execute_ddlsql(conn, u"SAVEPOINT qel_xml_index_alter", 1, DB_EXEC_PLAIN)) !=
      SE_SUCCESS)
    return rc;
  // The index is replaced, not edited: the create draws a new index id and new tag ids, and the
  // caller's record holds them afterwards.
  if ((rc = DB_xmlindex_delete(conn, name)) == SE_SUCCESS) rc = DB_xmlindex_create(conn, index);
  if (rc != SE_SUCCESS) {
    // Same care as in DB_xmlindex_create: the rollback must not replace the error that caused it.
    DB_XmlErrorKeeper kept(conn);
    db_execute_ddlsql(conn, u"ROLLBACK TO SAVEPOINT qel_xml_index_alter", 1, DB_EXEC_PLAIN);
    kept.restore();
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xml_alter_index(DB_ConnectionRecord *conn, SE_XmlColumnInfo *column,
                       const SE_XmlIndexInfo *stored, int32_t force, int32_t *changed) try {
  if (!conn || !column || !stored || !changed) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *changed = 0;
  SE_WCHAR user[64];
  DB_instance_get_current_user(conn, user);
  SE_XmlIndexInfo *desired = column->index_info;
  // Another user's index is refused whatever the column's storage.
  if (desired && desired->owner[0] && SES_wstrcasecmp(desired->owner, user) != 0)
    return SE_XML_INDEX_OTHER_USER;
  // Has to come before the test for a missing desired index, because such columns are handed on
  // even without one. *changed stays 0 on this path.
  if (column->xflags & XFLAG_DB_XML) return db_xmldb_alter_index(conn, column, stored);
  if (!desired) return SE_INVALID_PARAM_VALUE;  // nothing to alter to
  bool multiple = false;
  SE_WCHAR name[32];
  db_wcopy(name, 32, desired->index_name);
  UPPERCASE(conn, name, 32);
  int rc = S_is_index_multiply_used(conn, user, name, &multiple);
  if (rc != SE_SUCCESS) return rc;
  if (multiple) return SE_XML_INDEX_SHARED;
  // The desired record takes over the stored id, so the update below reaches the existing row
  // whatever id the caller supplied.
  desired->index_id = stored->index_id;
  TagLists lists;
  // Only compares in memory; no catalogue row has changed up to here.
  S_compare_tags(conn, desired, stored, force != 0, &lists);
  bool any = !lists.update.empty() || !lists.remove.empty() || !lists.insert.empty();
  if (any && (rc = S_is_index_multiply_used(conn, user, name, &multiple)) != SE_SUCCESS) return rc;
  if (any && multiple) return SE_XML_INDEX_SHARED;
  // True when exactly one side is type 1. A change from 1 to 2 or from 2 to 1 moves the column to
  // another index, while 2 to 3 or 1 to 1 goes on with the tag lists.
  if ((stored->index_type == 1) != (desired->index_type == 1)) {
    *changed = 1;
    return S_change_index_type(conn, column, desired, stored);
  }
  // The comparison is exact while stored names are upper case, so a name given in lower case
  // causes an update that writes the same name again.
  if (SES_wstrcmp(desired->index_name, stored->index_name) != 0 ||
      SES_wstrcmp(desired->description, stored->description) != 0)
    rc = S_update_index_rec(conn, desired->index_id, desired->index_name, desired->description);
  if (rc != SE_SUCCESS) return rc;
  // True only when every stored tag goes and none comes in. With three stored tags, removing all
  // three truncates the index table; removing two, or replacing all three, deletes rows by tag id.
  bool empty_table = !lists.remove.empty() && lists.insert.empty() &&
                     int32_t(lists.remove.size()) == stored->tag_count;
  // Updates, then removals, then insertions. A replaced tag is in both of the last two lists under
  // one name, so its old row has to go before the new one is added.
  rc = S_update_indexed_tags(conn, lists.update, stored->index_id);
  if (rc == SE_SUCCESS)
    rc = S_delete_indexed_tags(conn, lists.remove, column, stored->index_id, empty_table);
  // The flag set next reports removed or inserted tags, even if one of these steps failed, because
  // index rows may already be gone for good. New aliases or descriptions alone leave it at 0.
  if (rc == SE_SUCCESS) rc = S_insert_listed_tags(conn, lists.insert, stored->index_id);
  *changed = (!lists.insert.empty() || !lists.remove.empty()) ? 1 : 0;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// On success the record owns a tag array allocated here, to be released with
// DB_xmlindex_free_tags. The name may carry an owner; without one the current user's index is
// read.
int DB_xmlindex_get_info(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                         SE_XmlIndexInfo *index) try {
  if (!conn || !name || !index) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_WCHAR owner[64], iname[32], indexes[80];
  S_split_name(conn, name, owner, iname);
  db_make_xmlindexes_table_name(conn, indexes);
  std::u16string sql = db_wformat("%s FROM %U WHERE owner = :owner and index_name = :index_name",
                                  kIndexSelect, indexes);
  OwnerName binds{{}, {}};
  binds.owner.set(owner, false);
  binds.name.set(iname, false);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 5;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS && S_bind_owner_name(&sda, &binds) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  if (rc == SE_SUCCESS) rc = S_fetch_xml_index(conn, &sda, true, index);
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Differs from the look-up by name in more than the key: it does not restrict the owner and does
// not clear the connection's extended error first.
int db_xmlindex_get_info_by_id(DB_ConnectionRecord *conn, int32_t index_id,
                               SE_XmlIndexInfo *index) try {
  if (!conn || !index) return SE_INVALID_POINTER;
  SE_WCHAR indexes[80];
  db_make_xmlindexes_table_name(conn, indexes);
  std::u16string sql = db_wformat("%s FROM %U WHERE index_id = :index_id", kIndexSelect, indexes);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 5;
  int32_t id = index_id;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS && S_bind_int(&sda, ":index_id", &id) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  if (rc == SE_SUCCESS) rc = S_fetch_xml_index(conn, &sda, true, index);
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xmlindex_get_list(DB_ConnectionRecord *conn, int32_t *count, SE_XmlIndexInfo **list) try {
  if (!conn || !count || !list) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *count = 0;
  *list = nullptr;
  SE_WCHAR indexes[80];
  db_make_xmlindexes_table_name(conn, indexes);
  // Only indexes of type 1, those shared by name, are listed, whoever owns them. The type is
  // written into the text, so there is nothing to bind.
  std::u16string sql = db_wformat("%s FROM %U WHERE index_type = %d", kIndexSelect, indexes, 1);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 5;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  for (bool first = true; rc == SE_SUCCESS; first = false) {
    // One slot is added before each fetch, so three indexes need four slots and the last stays
    // unused when the end is found. realloc may move the array, which is why the row is addressed
    // through *list afterwards.
    void *grown = realloc(*list, sizeof(SE_XmlIndexInfo) * size_t(*count + 1));
    if (!grown) {
      rc = SE_OUT_OF_MEMORY;
      break;
    }
    *list = static_cast<SE_XmlIndexInfo *>(grown);
    // The tags of the row are read on the same connection between fetches,
    // so the row is kept first and its tags read after.
    rc = S_fetch_xml_index(conn, &sda, first, &(*list)[*count]);
    if (rc == SE_XML_INDEX_NOEXIST) {
      rc = SE_SUCCESS;
      break;
    }
    // Counted only when both the row and its tags were read. A row that failed owns no tags, so
    // the clean-up loop can stop at *count.
    if (rc == SE_SUCCESS) (*count)++;
  }
  db_sda_free(&sda);
  // A list is returned complete or not at all. Finding no index is a success with a null list and
  // a count of 0, so callers need not free anything then.
  if (rc != SE_SUCCESS || *count == 0) {
    for (int32_t i = 0; *list && i < *count; i++) DB_xmlindex_free_tags(&(*list)[i]);
    free(*list);
    *list = nullptr;
    *count = 0;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Releases only the tags, not the record, and resets both fields, so a second call does nothing.
// The record comes back for chaining, or null if none was given.
SE_XmlIndexInfo *DB_xmlindex_free_tags(SE_XmlIndexInfo *index) try {
  if (!index) return nullptr;
  free(index->tags);
  index->tags = nullptr;
  index->tag_count = 0;
  return index;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

DB_ConnectionRecord *db_get_xml_cache_handle(DB_ConnectionRecord *conn,
                                             DB_XmlColumnCache **handle) try {
  // If either pointer is null, *handle is left as it was, so a caller should set it beforehand.
  // The cache still belongs to the connection.
  if (conn && handle) *handle = conn->xml_column_cache;
  return conn;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return conn;
}

uint32_t db_xml_get_TLM(DB_ConnectionRecord *conn) try {
  // A host that has not set the callback gives 0, the same value as a missing connection or an
  // exception.
  if (!conn || !conn->host_block.xml_change_time_cb) return 0;
  // The host's answer is cut to 32 bits.
  return uint32_t(conn->host_block.xml_change_time_cb(conn->host_block.host_context, conn));
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

}  // extern "C"
