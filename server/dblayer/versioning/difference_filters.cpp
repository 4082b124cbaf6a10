// The filters over two states with a common ancestor. Difference filters
// (types 6 to 10): the source version of the rows whose change in the
// source and in the difference since that ancestor form one class
// (unchanged/updated, unchanged/deleted, updated/unchanged, updated/updated,
// updated/deleted). Change filters (types 11 to 15 and 17): the rows the
// source inserted, updated, deleted, restored or inserted-or-restored since
// the ancestor, and an empty table expression.
// A log file of the entry's registration and a stream's keyset of the
// entry limit every branch to their ids.
// Each filter is a table of template lines; the lines a selection needs are
// chosen by their marks and their placeholders filled from the selection,
// the table entry and the connection's SL conditions (lineage_text.cpp).
// The anti-join against the deletes table, written in most branches, is one
// placeholder filled by S_add_anti_join.
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "versioning_internal.h"

namespace {

// Marks of a template line: appended only when every mark holds.
enum : unsigned {
  kS = 1,       // the source state is not the base state
  kD = 2,       // the difference state is not the base state
  // The test in S_make_two_state_filter can only ask that marks are present, never that one is
  // absent, so the opposite of kD needs a bit of its own. Exactly one of the two holds for a
  // selection.
  kD0 = 4,      // the difference state is the base state
  kSS = 8,      // a source sublineage text is given
  kDS = 16,     // a difference sublineage text is given
  kLF = 32,     // the log file belongs to the entry
  // This mark describes the line, not the selection. S_marks_holding sets it for each selection,
  // so it never keeps a line out.
  kNoEol = 64,  // the line goes on without a line end
};

// The lines of a table are appended in table order, so a marked line must leave valid SQL both
// when it is taken and when it is skipped. That is why an optional condition carries its own AND.
struct Line {
  // 0 puts the line into the filter for every selection; several marks must all hold together.
  unsigned marks;
  // SQL text with placeholders in braces. {LF} stands directly before another FROM item and {LFW
  // x} directly before another condition, so what they append has to end with its own comma or
  // AND, and may be nothing at all.
  const char *text;
};

// An update shows as a delete in the difference lineage (dsec) plus a live adds row of the same
// row id in its sublineage (asec). The first branch returns the business row while the source
// still sees it, that is, while no delete of its version in state 0 lies in the source lineage.
// The second, for a source other than the base state, returns the source's own version from the
// adds table. DISTINCT in dsec keeps a row deleted in two states from coming out twice.
const Line kNochangeUpdate[] = {
    {0, "(SELECT {cols b} /* Korvex DIFF_NOCHANGE_UPDATE */ "},
    {0, "FROM {LF}(SELECT DISTINCT QEL_DELETES_ROW_ID"},
    {0, " FROM {D}"},
    {0, " WHERE DELETED_AT IN ({DIF})) dsec, "},
    {0, "{A} asec, "},
    {0, "{T} b "},
    {kNoEol, "WHERE "},
    {kS, "NOT EXISTS "},
    {kS, "(SELECT /*+ HASH_AJ */ 1 "},
    {kS, "FROM {D} "},
    {kS, "WHERE QEL_DELETES_ROW_ID = b.{rowid} AND QEL_STATE_ID = 0 AND "},
    {kS | kLF, "LF.qel_row_id = qel_deletes_row_id AND "},
    {kS, "DELETED_AT IN ({SRC})) AND "},
    {0, "{LFW b} b.{rowid} = asec.{rowid} AND "},
    {0, "asec.QEL_STATE_ID IN ({DIFSUB}) AND "},
    {0, "asec.{rowid} = dsec.QEL_DELETES_ROW_ID AND "},
    {0, "{NOT-DELETED asec DIF} "},
    {kS, " UNION ALL "},
    {kS, "SELECT {cols a}FROM {LF}(SELECT DISTINCT QEL_DELETES_ROW_ID "},
    {kS, "FROM {D}"},
    {kS, " WHERE DELETED_AT IN ({DIF})) dsec, "},
    {kS, "{A} asec, "},
    {kS, "{A} a "},
    {kS, "WHERE a.QEL_STATE_ID IN ({SRC}) AND "},
    {kS, "{NOT-DELETED a SRC} AND "},
    {kS | kSS, "{ROW-NOT-DELETED-SUB a SRCSUB} AND "},
    {kS, "{LFW a} a.{rowid} = asec.{rowid} AND "},
    {kS, "asec.QEL_STATE_ID IN ({DIFSUB}) AND "},
    {kS, "asec.{rowid} = dsec.QEL_DELETES_ROW_ID AND "},
    {kS, "{NOT-DELETED asec DIF} "},
    {0, ") {alias}"},
};

// A delete counts as final when no adds row of the same row id has a state at or after it: the
// outer join finds no partner and asec.QEL_STATE_ID is null. For a row updated in state 7 and
// deleted in 9, the delete at 7 meets the adds row of 7 (7 <= 7) and drops out, while the delete
// at 9 meets none and stays. A row that was only updated therefore never passes. The comparison
// needs state ids that grow along a lineage.
const Line kNochangeDelete[] = {
    {0, "(SELECT "},
    {0, "{cols b} /* Korvex DIFF_NOCHANGE_DELETE */ "},
    {0, "FROM {LF}(SELECT /*+ USE_HASH({Dn}) */  DISTINCT QEL_DELETES_ROW_ID,DELETED_AT "},
    {0, " FROM {D} "},
    {0, " WHERE DELETED_AT IN ({DIFSUB})) dsec, "},
    {0, "(SELECT a.{rowid},a.QEL_STATE_ID "},
    {0, " FROM {qel}.state_lineages SL,{A} a "},
    {0, " WHERE QEL_STATE_ID = SL.lineage_id AND {SL-DIF}) asec, "},
    {0, "{T} b "},
    {kNoEol, "WHERE "},
    {kS, "{ROW-NOT-DELETED b SRC} AND "},
    {kS | kSS, "{ROW-NOT-DELETED-SUB b SRCSUB} AND "},
    {0, "{LFW b}b.{rowid} = dsec.QEL_DELETES_ROW_ID AND "},
    {0, "dsec.QEL_DELETES_ROW_ID = asec.{rowid}(+) AND "},
    {0, "dsec.DELETED_AT <= asec.QEL_STATE_ID(+) AND "},
    {0, "asec.QEL_STATE_ID IS NULL "},
    {kS, " UNION ALL "},
    {kS, "SELECT "},
    {kS, "{cols a}FROM {LF}{qel}.state_lineages SL,{A} a,"},
    {kS, "(SELECT /*+ USE_HASH({Dn}) */  DISTINCT QEL_DELETES_ROW_ID,DELETED_AT"},
    {kS, " FROM {D} "},
    {kS, " WHERE DELETED_AT IN ({DIFSUB})) dsec, "},
    {kS, "(SELECT {rowid},QEL_STATE_ID"},
    {kS, " FROM {qel}.state_lineages SL,{A}"},
    {kS, " WHERE QEL_STATE_ID = SL.lineage_id AND {SL-DIFSUB}) asec "},
    {kS, "WHERE a.QEL_STATE_ID = SL.lineage_id AND {SL-SRC} AND "},
    {kS, "{NOT-DELETED a SRC} AND "},
    {kS | kSS, "{ROW-NOT-DELETED-SUB a SRCSUB} AND "},
    {kS, "{LFW a}a.{rowid} = dsec.QEL_DELETES_ROW_ID AND "},
    {kS, "dsec.QEL_DELETES_ROW_ID = asec.{rowid}(+) AND "},
    {kS, "dsec.DELETED_AT <= asec.QEL_STATE_ID(+) AND "},
    {kS, "asec.QEL_STATE_ID IS NULL "},
    {0, ") {alias}"},
};

// The source's live version must come from its sublineage and have a delete in the source lineage.
// The subquery d is not distinct, so a row deleted in two states joins twice; DISTINCT removes the
// repeats when the difference is the base state, and UNION does so otherwise. With the base state
// as difference, a match in the business table is enough. Otherwise the first branch takes
// business rows the difference never deleted, and the second takes rows the difference sees
// through the adds table and has not deleted in its sublineage.
const Line kUpdateNochange[] = {
    {0, "(SELECT "},
    {kD0, "DISTINCT "},
    {0, "{nochg a} /* Korvex DIFF_UPDATE_NOCHANGE */ "},
    {0, "FROM "},
    {0, "{LF} {T} b,"},
    {0, "(SELECT QEL_DELETES_ROW_ID "},
    {0, "FROM {D} "},
    {0, "WHERE DELETED_AT IN ({SRC})) d, "},
    {0, "{A} a "},
    {0, "WHERE a.QEL_STATE_ID IN ({SRCSUB}) AND "},
    {0, "a.{rowid} = d.QEL_DELETES_ROW_ID AND "},
    {0, "{NOT-DELETED a SRC} AND "},
    {0, "{LFW a}a.{rowid} = b.{rowid} "},
    {kD, " AND {ROW-NOT-DELETED b DIF} "},
    {kD, " UNION "},
    {kD, "SELECT "},
    {kD, "{nochg a}FROM {LF}{A} asec,"},
    {kD, "(SELECT QEL_DELETES_ROW_ID "},
    {kD, "FROM {D} "},
    {kD, "WHERE DELETED_AT IN ({SRC})) d, "},
    {kD, "{A} a "},
    {kD, "WHERE a.QEL_STATE_ID IN ({SRCSUB}) AND "},
    {kD, "a.{rowid} = d.QEL_DELETES_ROW_ID AND "},
    {kD, "{NOT-DELETED a SRC} AND "},
    {kD, "{LFW a}a.{rowid} = asec.{rowid} AND "},
    {kD, "asec.QEL_STATE_ID IN ({DIF}) AND "},
    {kD, "{NOT-DELETED asec DIF} "},
    {kD | kDS, "AND {ROW-NOT-DELETED-SUB asec DIFSUB} "},
    {0, ") {alias}"},
};

// Both sides must have a delete and a live adds row for the row id: d with a for the source, dsec
// with asec for the difference. A row replaced in state 5 by the source and in state 8 by the
// difference qualifies, and the version of state 5 is returned. Both delete sets are DISTINCT,
// since each is joined and a repeated row id would multiply the result.
const Line kUpdateUpdate[] = {
    {0, "(SELECT "},
    {0, "{cols a} /* Korvex DIFF_UPDATE_UPDATE */ "},
    {0, " FROM "},
    {0, "{LF}(SELECT /*+ USE_HASH({Dn}) */  DISTINCT QEL_DELETES_ROW_ID "},
    {0, "FROM {D}"},
    {0, " WHERE DELETED_AT IN ({SRC})) d,"},
    {0, "(SELECT /*+ USE_HASH({Dn}) */  DISTINCT QEL_DELETES_ROW_ID"},
    {0, " FROM {D} "},
    {0, "WHERE DELETED_AT IN ({DIF})) dsec,"},
    {0, "{A} a, "},
    {0, "{A} asec "},
    {0, "WHERE a.QEL_STATE_ID IN ({SRCSUB}) AND "},
    {0, "{LFW a}a.{rowid} = d.QEL_DELETES_ROW_ID AND "},
    {0, "{NOT-DELETED a SRC} AND "},
    {0, "a.{rowid} = asec.{rowid} AND "},
    {0, "asec.QEL_STATE_ID IN ({DIFSUB}) AND "},
    {0, "asec.{rowid} = dsec.QEL_DELETES_ROW_ID AND "},
    {0, "{NOT-DELETED asec DIF}"},
    {0, ") {alias}"},
};

// The source half finds updated rows as in the update-update filter. The difference half is an IN
// subquery over final deletes, those with no adds row at or after DELETED_AT, so a row the
// difference updated and kept is left out. Because it only tests membership, repeated row ids in
// it do not multiply the output.
const Line kUpdateDelete[] = {
    {0, "(SELECT "},
    {0, "{cols a} /* Korvex DIFF_UPDATE_DELETE */ "},
    {0, "FROM {LF} {A} a,{qel}.state_lineages SL, "},
    {0, "(SELECT  /*+ LEADING USE_NL(SL,d) INDEX(SL LINEAGES_PK) */  DISTINCT QEL_DELETES_ROW_ID"},
    {0, " FROM {D} "},
    {0, "WHERE DELETED_AT IN ({SRC})) d "},
    {0, "WHERE a.QEL_STATE_ID = SL.lineage_id AND {SL-SRCSUB} AND "},
    {0, "{LFW a} a.{rowid} = d.QEL_DELETES_ROW_ID AND "},
    {0, "{NOT-DELETED a SRC} AND "},
    {0, "a.{rowid} IN (SELECT dsec.QEL_DELETES_ROW_ID "},
    {0,
     "FROM (SELECT  /*+ LEADING USE_NL(SL,d) INDEX(SL LINEAGES_PK) */  DISTINCT "
     "QEL_DELETES_ROW_ID,DELETED_AT "},
    {0, " FROM {D} "},
    {0, " WHERE DELETED_AT IN ({DIFSUB})) dsec, "},
    {0, "(SELECT a2.{rowid},a2.QEL_STATE_ID "},
    {0, " FROM {A} a2, {qel}.state_lineages SL "},
    {0, " WHERE a2.QEL_STATE_ID = SL.lineage_id AND {SL-DIFSUB}) asec "},
    {0, "WHERE dsec.QEL_DELETES_ROW_ID = asec.{rowid}(+) AND "},
    {0, "dsec.DELETED_AT <= asec.QEL_STATE_ID(+) AND "},
    {0, "asec.QEL_STATE_ID IS NULL) "},
    {0, ") {alias}"},
};

// Shared by both insert templates. The hint names the aliases a, asec and dsec, so renaming one of
// them in the FROM lists below would leave the hint without effect.
const char kInsertHead[] = "(SELECT /*+ USE_NL(a asec) USE_HASH(dsec) */ ";

// An inserted row has an adds row in the source sublineage (asec) with no delete at or before its
// state; an update writes its delete in the same state as the new version. For a row inserted in 5
// and updated in 8, the adds row of 5 finds no delete (5 >= 8 is false) and qualifies the row,
// while that of 8 meets the delete of 8 and drops out. The row comes out once, in its live version
// of state 8. The NOT EXISTS lines leave out rows that also have an adds row in the difference
// sublineage.
const Line kVersionedInsert[] = {
    {0, kInsertHead},
    {0, "{cols a} /* Korvex VERSION INSERT */ "},
    {0, "FROM {LF}{A} a,{qel}.state_lineages SL, "},
    {0, "{A} asec, "},
    {0, "(SELECT /*+ USE_NL({Dn}) */  QEL_DELETES_ROW_ID,DELETED_AT"},
    {0, " FROM {D} "},
    {0, "WHERE DELETED_AT IN ({SRC})) dsec "},
    {0, "WHERE a.QEL_STATE_ID = SL.lineage_id AND {SL-SRC} AND "},
    {0, "{LFW a}{NOT-DELETED a SRC} AND "},
    {kDS, "NOT EXISTS "},
    {kDS, "(SELECT /*+ HASH_AJ */  1 "},
    {kDS, "FROM {qel}.state_lineages SL,{A} "},
    {kDS, "WHERE {rowid} = a.{rowid} AND QEL_STATE_ID = SL.lineage_id AND {SL-DIFSUB}) AND "},
    {0, "a.{rowid} = asec.{rowid} AND "},
    {0, "asec.QEL_STATE_ID IN ({SRCSUB}) AND "},
    {0, "asec.{rowid} = dsec.QEL_DELETES_ROW_ID(+) AND "},
    {0, "asec.QEL_STATE_ID >= dsec.DELETED_AT(+) AND "},
    {0, "dsec.DELETED_AT IS NULL "},
    {0, ") {alias}"},
};

// Differs from the insert filter in where dsec looks for deletes: the source sublineage only, not
// the whole lineage. Take a row deleted in state 3, before an ancestor in state 4, and added again
// in 7. The insert filter sees the delete of 3 (7 >= 3) and rejects the row; here that delete is
// out of sight, so the row is returned.
const Line kVersionedInsertRestore[] = {
    {0, kInsertHead},
    {0, "{cols a} /* Korvex DIFF_INSERT_RESTORE */ "},
    {0, "FROM {LF}{A} a,{qel}.state_lineages SL, "},
    {0, "{A} asec, "},
    {0, "(SELECT /*+ USE_NL({Dn}) */  QEL_DELETES_ROW_ID,DELETED_AT"},
    {0, " FROM {D} "},
    {0, "WHERE DELETED_AT IN ({SRCSUB})) dsec "},
    {0, "WHERE a.QEL_STATE_ID = SL.lineage_id AND {SL-SRC} AND "},
    {0, "{LFW a}{NOT-DELETED a SRC} AND "},
    {kDS, "NOT EXISTS "},
    {kDS, "(SELECT /*+ HASH_AJ INDEX_DESC(SL LINEAGES_PK) */  1 "},
    {kDS, "FROM {qel}.state_lineages SL,{A} "},
    {kDS, "WHERE {rowid} = a.{rowid} AND QEL_STATE_ID = SL.lineage_id AND {SL-DIFSUB}) AND "},
    {0, "a.{rowid} = asec.{rowid} AND "},
    {0, "asec.QEL_STATE_ID IN ({SRCSUB}) AND "},
    {0, "asec.{rowid} = dsec.QEL_DELETES_ROW_ID(+) AND "},
    {0, "asec.QEL_STATE_ID >= dsec.DELETED_AT(+) AND "},
    {0, "dsec.DELETED_AT IS NULL "},
    {0, ") {alias}"},
};

// Stays wholly within the source sublineage: a live adds row whose row id also has a delete there.
// DISTINCT in d gives one output row however often the row was changed since the ancestor.
const Line kUpdate[] = {
    {0, "(SELECT  /*+ LEADING USE_NL(SL,d) */ "},
    {0, "{cols a} /* Korvex DIFF_UPDATE */ "},
    {0, "FROM {LF} {A} a,{qel}.state_lineages SL, "},
    {0, "(SELECT  /*+ LEADING USE_NL(SL,d) */  DISTINCT QEL_DELETES_ROW_ID"},
    {0, " FROM {D} "},
    {0, "WHERE DELETED_AT IN ({SRCSUB})) d "},
    {0, "WHERE a.QEL_STATE_ID = SL.lineage_id AND {SL-SRCSUB} AND "},
    {0, "{LFW a} a.{rowid} = d.QEL_DELETES_ROW_ID AND "},
    {0, "{NOT-DELETED a SRCSUB}"},
    {0, ") {alias}"},
};

// Returns the version that the final delete removed, so the match is on row id and state together:
// a pair with state 0 is looked up in the business table, other pairs in the adds table. For a row
// updated in 6 and deleted in 9, the delete at 6 names version 0 but meets the adds row of 6 and
// drops out; the delete at 9 names version 6, so the second branch returns that one. The log
// file's condition stands inside the IN subquery and refers to the outer b or a.
const Line kDelete[] = {
    {0, "(SELECT "},
    {0, "{cols b} /* Korvex DIFF_DELETE */ "},
    {0, "FROM {LF}{T} b "},
    {0, "WHERE (b.{rowid},0) IN "},
    {0, "(SELECT dsec.QEL_DELETES_ROW_ID,dsec.QEL_STATE_ID "},
    {0, "FROM (SELECT DISTINCT QEL_DELETES_ROW_ID,DELETED_AT,QEL_STATE_ID "},
    {0, " FROM {D} "},
    {0, "WHERE DELETED_AT IN ({SRCSUB})) dsec,"},
    {0, "(SELECT a2.{rowid},a2.QEL_STATE_ID "},
    {0, " FROM {A} a2, {qel}.state_lineages SL "},
    {0, " WHERE a2.QEL_STATE_ID = SL.lineage_id AND {SL-SRCSUB}) asec "},
    {0, "WHERE "},
    {0, "{LFW b} dsec.QEL_DELETES_ROW_ID = asec.{rowid}(+) AND "},
    {0, "dsec.DELETED_AT <= asec.QEL_STATE_ID(+) AND "},
    {0, "asec.QEL_STATE_ID IS NULL) "},
    {0, " UNION ALL "},
    {0, "SELECT "},
    {0, "{cols a}FROM {LF}{A} a "},
    {0, "WHERE (a.{rowid},a.QEL_STATE_ID) IN "},
    {0, "(SELECT dsec.QEL_DELETES_ROW_ID,dsec.QEL_STATE_ID "},
    {0, "FROM (SELECT DISTINCT QEL_DELETES_ROW_ID,DELETED_AT,QEL_STATE_ID "},
    {0, " FROM {D} "},
    {0, "WHERE DELETED_AT IN ({SRCSUB})) dsec,"},
    {0, "(SELECT {rowid},QEL_STATE_ID "},
    {0, "FROM {A} "},
    {0, "WHERE QEL_STATE_ID IN ({SRCSUB})) asec "},
    {0, "WHERE "},
    {0, "{LFW a} dsec.QEL_DELETES_ROW_ID = asec.{rowid}(+) AND "},
    {0, "dsec.DELETED_AT <= asec.QEL_STATE_ID(+) AND "},
    {0, "asec.QEL_STATE_ID IS NULL) "},
    {0, ") {alias}"},
};

// The row must have been gone once: sec_view holds row ids with a delete in the restore lineage
// and no adds row at or after it among the past states. It must also be back, with a live adds row
// in the source sublineage. A row deleted in 3, without a later past version, and added again in 7
// is returned in its version of 7.
const Line kRestore[] = {
    {0, "(SELECT  /*+ ALL_ROWS USE_HASH(a) */ "},
    {0, "{cols a} /* Korvex DIFF_RESTORE */ "},
    {0, "FROM {LF} {A} a,{qel}.state_lineages SL, "},
    {0, "(SELECT  DISTINCT QEL_DELETES_ROW_ID"},
    {0, " FROM {D} "},
    {0, "WHERE DELETED_AT IN ({SRC})) d, "},
    {0, "(SELECT  /*+ NO_MERGE(ASEC) NO_MERGE(DSEC) USE_HASH(ASEC) */ dsec.QEL_DELETES_ROW_ID "},
    {0, "FROM (SELECT  /*+ LEADING USE_HASH(SL) */ a2.{rowid},a2.QEL_STATE_ID "},
    {0, " FROM {qel}.state_lineages SL,{A} a2 "},
    {0, " WHERE a2.QEL_STATE_ID = SL.lineage_id AND {SL-PAST}) asec, "},
    {0, "(SELECT  DISTINCT QEL_DELETES_ROW_ID,DELETED_AT "},
    {0, " FROM {D} "},
    {0, " WHERE DELETED_AT IN ({RST})) dsec "},
    {0, "WHERE dsec.QEL_DELETES_ROW_ID = asec.{rowid}(+) AND "},
    {0, "dsec.DELETED_AT <= asec.QEL_STATE_ID(+) AND "},
    {0, "asec.QEL_STATE_ID IS NULL) sec_view "},
    {0, "WHERE a.QEL_STATE_ID = SL.lineage_id AND {SL-SRCSUB} AND "},
    {0, "{LFW a} a.{rowid} = d.QEL_DELETES_ROW_ID AND "},
    {0, "{NOT-DELETED a SRC} AND "},
    {0, "a.{rowid} = sec_view.QEL_DELETES_ROW_ID "},
    {0, ") {alias}"},
};

// Keeps the same column list and alias as the other filters, so the statement around it needs no
// change, while 1 = 2 rejects each row.
const Line kReturnsNoRows[] = {
    {0, "(SELECT {cols a} /* Korvex DIFF_RETURNS_NO_ROWS */ "},
    {0, "FROM {LF}{A} a "},
    {0, "WHERE {LFW a}1 = 2 "},
    {0, ") {alias}"},
};

// Ties a filter type to its lines; the count is kept because the pointer no longer knows the
// length of its array.
struct Template {
  int type;
  const Line *lines;
  size_t count;
};

// The second argument must be the array itself: with a pointer, sizeof would give a wrong line
// count.
#define S_TEMPLATE(type, lines) \
  { type, lines, sizeof lines / sizeof lines[0] }
const Template kTemplates[] = {
    S_TEMPLATE(DB_FILTER_NOCHANGE_UPDATE, kNochangeUpdate),
    S_TEMPLATE(DB_FILTER_NOCHANGE_DELETE, kNochangeDelete),
    S_TEMPLATE(DB_FILTER_UPDATE_NOCHANGE, kUpdateNochange),
    S_TEMPLATE(DB_FILTER_UPDATE_UPDATE, kUpdateUpdate),
    S_TEMPLATE(DB_FILTER_UPDATE_DELETE, kUpdateDelete),
    S_TEMPLATE(DB_FILTER_VERSION_INSERT, kVersionedInsert),
    S_TEMPLATE(DB_FILTER_DIFF_UPDATE, kUpdate),
    S_TEMPLATE(DB_FILTER_DIFF_DELETE, kDelete),
    S_TEMPLATE(DB_FILTER_DIFF_RESTORE, kRestore),
    S_TEMPLATE(DB_FILTER_DIFF_INSERT_RESTORE, kVersionedInsertRestore),
    S_TEMPLATE(DB_FILTER_RETURNS_NO_ROWS, kReturnsNoRows),
};
#undef S_TEMPLATE

// A sublineage counts as given when its pointer is not null, even if its text is empty. For source
// state 5, difference state 0, a source sublineage and no log file, the result is kNoEol + kS +
// kD0 + kSS = 64 + 1 + 4 + 8 = 77.
unsigned S_marks_holding(const FilterArgs &f) {
  const DB_StateSelect *s = f.select;
  unsigned marks = kNoEol;
  if (s->source_state_id != 0) marks |= kS;
  marks |= s->difference_state_id != 0 ? kD : kD0;
  if (s->source_sublineage_text) marks |= kSS;
  if (s->difference_sublineage_text) marks |= kDS;
  if (f.log) marks |= kLF;
  return marks;
}

const SE_WCHAR *S_text_or_empty(const SE_WCHAR *text) { return text ? text : u""; }

// Declared ahead because the three functions call each other: S_append_line fills placeholders
// through S_fill, which hands anti-joins to S_add_anti_join, which appends its last piece through
// S_append_line. The recursion ends there, as that piece holds only a state-set placeholder.
int S_append_line(const FilterArgs &f, DB_SQLstring *buf, const char *text);

// The anti-join (S_add_deletes_anti_join) against the rows the deletes
// table marks deleted in a state set, placeholder "{<form> <alias> <set>}":
//   NOT-DELETED x S          x's row versions, (row id, state) pairs;
//   ROW-NOT-DELETED x S      x's rows, in any state;
//   ROW-NOT-DELETED-SUB x S  the same over a sublineage set.
// The first two keep to the log file's rows when it belongs to the entry.
// Returns 1 (nothing appended) for a name of another form.
int S_add_anti_join(const FilterArgs &f, DB_SQLstring *buf, const char *name, size_t len) {
  std::string placeholder(name, len);
  // The first and last space split the name: "NOT-DELETED a SRC" gives the form NOT-DELETED, the
  // alias a and the set SRC. A name with no space or a single one makes both positions equal and
  // is declined.
  size_t a = placeholder.find(' '), b = placeholder.rfind(' ');
  if (a == std::string::npos || a == b) return 1;
  std::string form = placeholder.substr(0, a), x = placeholder.substr(a + 1, b - a - 1),
              set = placeholder.substr(b + 1);
  const bool version = form == "NOT-DELETED";
  if (!version && form != "ROW-NOT-DELETED" && form != "ROW-NOT-DELETED-SUB") return 1;
  S_Pieces out{buf};
  S_add_deletes_anti_join(out, u"/*+ HASH_AJ */", f.deletes, x.c_str(), f.rowid, version);
  if (f.log && form != "ROW-NOT-DELETED-SUB") out.add("LF.qel_row_id = qel_deletes_row_id AND ");
  if (out.status != SE_SUCCESS) return out.status;
  // The set goes back through the placeholder code, so a missing sublineage gets the same
  // replacement here as in the templates. The last parenthesis closes the subquery that the
  // anti-join opened.
  return S_append_line(f, buf, ("DELETED_AT IN ({" + set + "}))").c_str());
}

// A sublineage without text is empty (one state lies on the other's
// lineage): its list holds no state id and its SL condition no state; the
// connection's SL record may be another selection's.
const SE_WCHAR *S_sublineage(const SE_WCHAR *text) { return text ? text : u"-1"; }
const SE_WCHAR *S_sublineage_condition(DB_ConnectionRecord *conn, const SE_WCHAR *text,
                                       S_LineageConditionKind kind) {
  return text ? S_lineage_condition_text(conn, kind) : u"SL.lineage_id < 0 ";
}

// One placeholder's text; the column lists append themselves.
int S_fill(const FilterArgs &f, DB_SQLstring *buf, const char *name, size_t len) {
  S_Pieces out{buf};
  // The name points into the template line and has no terminator of its own. Comparing the length
  // first keeps SRC from matching SRCSUB.
  auto is = [&](const char *n) { return std::strlen(n) == len && std::strncmp(n, name, len) == 0; };
  const DB_StateSelect *s = f.select;
  if (is("cols b"))
    return S_add_column_list(f.conn, f.stream, f.entry, f.table_name, "b", f.union_rowid,
                             f.column_log, buf);
  if (is("cols a"))
    return S_add_column_list(f.conn, f.stream, f.entry, f.table_name, "a", f.union_rowid,
                             f.column_log, buf);
  if (is("nochg a"))
    return S_add_column_list_update_nochg(f.conn, f.stream, f.entry, f.table_name, "a", f.sdo_shape,
                                          f.sdo_column, buf);
  // The log file's and the keyset's pieces, each when it belongs to the
  // entry: every branch names its FROM items and its output rows' alias.
  if (is("LF")) {
    // The log file comes before the keyset in the FROM list; either, both or neither may be
    // written.
    int rc = f.log ? S_add_logfile_query_expression(f.conn, f.log, buf) : SE_SUCCESS;
    if (rc == SE_SUCCESS && f.keyset)
      rc = S_add_keyset_query_expression(f.conn, f.keyset, f.keyset_table, buf);
    return rc;
  }
  if (is("LFW a") || is("LFW b")) {
    // The last letter of the placeholder is the alias whose rows are limited, the one the branch
    // selects its columns from.
    const char *alias = name[len - 1] == 'a' ? "a" : "b";
    int rc = f.log ? S_add_logfile_where_element(f.conn, f.log, f.rowid, alias, buf) : SE_SUCCESS;
    if (rc == SE_SUCCESS && f.keyset) rc = S_add_keyset_where_element(f.conn, f.keyset, alias, buf);
    return rc;
  }
  if (is("A")) return out.addW(f.adds).status;
  if (is("D")) return out.addW(f.deletes).status;
  // The templates use this form of the name only inside optimizer hints, where Oracle takes no
  // schema name; the FROM items use {D}.
  if (is("Dn")) return out.addW(f.deletes_plain).status;
  if (is("T")) return out.addW(f.table_name).status;
  if (is("rowid")) return out.addW(f.rowid).status;
  if (is("alias")) return out.addW(S_text_or_empty(f.entry->alias_text)).status;
  if (is("qel")) return out.addW(f.conn->schema_owner).status;
  if (is("SRC")) return out.addW(S_text_or_empty(s->source_lineage_text)).status;
  if (is("DIF")) return out.addW(S_text_or_empty(s->difference_lineage_text)).status;
  // A missing sublineage becomes -1 and not empty text, because an IN with nothing between its
  // parentheses does not parse. The delete set of the update filter is then simply empty, and so
  // is its result.
  if (is("SRCSUB")) return out.addW(S_sublineage(s->source_sublineage_text)).status;
  if (is("DIFSUB")) return out.addW(S_sublineage(s->difference_sublineage_text)).status;
  // The lists such as {SRC} come from the selection, but the SL conditions come from the
  // connection. Both must describe the same selection when the filter is built, or a branch would
  // mix the states of two.
  if (is("SL-SRC")) return out.addW(S_lineage_condition_text(f.conn, kSlSource)).status;
  if (is("SL-DIF")) return out.addW(S_lineage_condition_text(f.conn, kSlDifference)).status;
  if (is("SL-SRCSUB"))
    return out.addW(S_sublineage_condition(f.conn, s->source_sublineage_text, kSlSourceSub)).status;
  if (is("SL-DIFSUB"))
    return out.addW(S_sublineage_condition(f.conn, s->difference_sublineage_text, kSlDifferenceSub))
        .status;
  if (is("SL-PAST")) return out.addW(S_lineage_condition_text(f.conn, kSlPastSub)).status;
  if (is("RST")) return out.addW(S_text_or_empty(s->restore_lineage_text)).status;
  // Tried last, after the fixed names. Its 1 means the name is not an anti-join; any other value
  // is the outcome of writing one.
  int rc = S_add_anti_join(f, buf, name, len);
  return rc != 1 ? rc : SE_INVALID_PARAM_VALUE;  // a template names nothing else
}

// Appends one template line: literal runs and filled placeholders.
int S_append_line(const FilterArgs &f, DB_SQLstring *buf, const char *text) {
  // Literal text must be copied because it ends at a brace and not at a terminator. A run longer
  // than the buffer goes out in parts: 200 characters as 159 and then 41.
  char run[160];
  while (*text) {
    const char *open = std::strchr(text, '{');
    size_t n = open ? static_cast<size_t>(open - text) : std::strlen(text);
    while (n > 0) {
      size_t part = n < sizeof run - 1 ? n : sizeof run - 1;
      std::memcpy(run, text, part);
      run[part] = 0;
      S_Pieces out{buf};
      if (out.add(run).status != SE_SUCCESS) return out.status;
      text += part;
      n -= part;
    }
    if (!open) break;
    // Here text has reached the opening brace. Each one in a template needs its closing brace on
    // the same line, as the search result is used directly.
    const char *close = std::strchr(open, '}');
    int rc = S_fill(f, buf, open + 1, static_cast<size_t>(close - open - 1));
    if (rc != SE_SUCCESS) return rc;
    text = close + 1;
  }
  return SE_SUCCESS;
}

}  // namespace

// Appends the table expression of one filter type to buf. An unknown type fails before anything is
// appended; a later failure leaves the lines written so far in buf, so the caller must not use the
// text unless the status is SE_SUCCESS.
int S_make_two_state_filter(const FilterArgs &args, DB_SQLstring *buf, int type) {
  // The shape finding below is set on this copy, since the caller's arguments are const.
  FilterArgs f = args;
  // The updated-unchanged list writes an SDO_GEOMETRY shape as a constant:
  // its branches are merged by DISTINCT or UNION.
  if (type == DB_FILTER_UPDATE_NOCHANGE) {
    // Looked up before the first line is written, because the column list of that filter reads the
    // finding. Oracle cannot compare SDO_GEOMETRY values for DISTINCT or UNION.
    int found = 0;
    int rc = S_verify_spatialtype(f.conn, f.table_name, &found, f.sdo_column);
    if (rc != SE_SUCCESS) return rc;
    f.sdo_shape = found;
  }
  const Template *t = nullptr;
  for (const Template &candidate : kTemplates)
    if (candidate.type == type) t = &candidate;
  if (!t) return SE_INVALID_PARAM_VALUE;
  // The marks depend only on the selection and the log file, so one computation serves all lines.
  unsigned holding = S_marks_holding(f);
  for (size_t i = 0; i < t->count; i++) {
    const Line &line = t->lines[i];
    // With 77 holding, a line marked kS | kSS (9) is kept, as 77 & 9 is 9; one marked kD (2) is
    // skipped, as 77 & 2 is 0.
    if ((line.marks & holding) != line.marks) continue;
    int rc = S_append_line(f, buf, line.text);
    if (rc == SE_SUCCESS && !(line.marks & kNoEol)) rc = db_SQLstring_eol(buf);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}
