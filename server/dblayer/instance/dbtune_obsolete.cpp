// The obsolete storage parameters of older dbtune files (tablespaces, block
// and extent parameters per table group) turned into the current storage
// clause parameters of the same keyword, when a dbtune record is copied
// into a working set (dbtune_table.cpp). Only the keyword's own values of
// obsolete parameters count; obsolete parameters are never written.
#include <string>

#include "dbtune_internal.h"

namespace {

// Limit for each of the three pieces that S_apply joins with single blanks, so a composed
// parameter has at most 99 + 1 + 99 + 1 + 99 = 299 units.
constexpr size_t kPieceUnits = 99;
// Limit for the text of S_sdo_piece; the blank added on storing makes it at most 512 units.
constexpr size_t kSdoPieceUnits = 511;
constexpr int32_t kNone = -1;
constexpr int32_t kIndexTablespace = 156;  // I_TBLSP

// One table group: ids of its obsolete parameters (kNone where absent).
struct Group {
  int32_t tablespace;
  int32_t pctfree, pctused, initrans, maxtrans;
  // PCTFREE for the group's indexes. The spatial, business and logdata groups repeat the table's
  // id here, so one setting serves both; the feature group has its own, 169.
  int32_t index_pctfree;
  int32_t init, next;
  // Pairs for up to two indexes; init and next at the same position belong together.
  int32_t index_init[2], index_next[2];
  int32_t minx, maxx, pcti;
};

const Group kFeature = {4,   165,          166,          163, 164, 169, 158,
                        159, {167, kNone}, {168, kNone}, 160, 161, 162};
const Group kSpatial = {182, 190,        191,        188, 189, 190, 183,
                        184, {192, 194}, {193, 195}, 185, 186, 187};
const Group kBusiness = {170, 178,          179,          176, 177, 178, 171,
                         172, {180, kNone}, {181, kNone}, 173, 174, 175};
const Group kLogfile = {75, 83, 84, 81, 82, kNone, 76, 77, {kNone, kNone}, {kNone, kNone},
                        78, 79, 80};
const Group kLogdata = {87, 95, 96, 93, 94, 95, 88, 89, {97, 99}, {98, 100}, 90, 91, 92};

// Read access to one keyword's parameters by id. The array is sorted by name, so an id must go
// through index to find its entry; both arrays have to come from the same S_init_dbtune call.
struct Keyword {
  const int32_t *index;
  const DBTUNE_PARAM_INFO *params;
  const DBTUNE_PARAM_INFO *get(int32_t id) const {
    if (id == kNone) return nullptr;
    const DBTUNE_PARAM_INFO *p = &params[index[id]];
    // Defaults are ignored: a parameter that has only a default value counts as absent, so
    // defaults never trigger a migration.
    return p->value_set ? p : nullptr;
  }
  // Appends an item when its parameter is set (strings as text, numbers
  // as integers truncated toward zero).
  void add(std::u16string *piece, const char *fmt, int32_t id) const {
    const DBTUNE_PARAM_INFO *p = get(id);
    if (!p) return;
    // The parameter's kind selects the argument, so the format must match it: %U for text ids, %d
    // for numeric ones. A number such as 10.9 is written as 10.
    if (p->kind == DBTUNE_KIND_STRING)
      *piece += db_wformat(fmt, p->value.text ? p->value.text : u"");
    else
      *piece += db_wformat(fmt, static_cast<int>(p->value.number));
  }
  bool set_above(int32_t id, double floor) const {
    const DBTUNE_PARAM_INFO *p = get(id);
    // Text always passes. With a floor of -1 a number of 0 passes too, so an explicit PCTINCREASE
    // 0 is written, while -1 is not.
    return p && (p->kind == DBTUNE_KIND_STRING || p->value.number > floor);
  }
};

std::u16string S_cut(std::u16string s, size_t units) {
  if (s.size() > units) s.resize(units);
  return s;
}

std::u16string S_tablespace_piece(const Keyword &k, int32_t id) {
  std::u16string piece;
  k.add(&piece, " TABLESPACE %U", id);
  return S_cut(piece, kPieceUnits);
}

std::u16string S_table_attributes(const Keyword &k, const Group &g) {
  std::u16string piece;
  k.add(&piece, " PCTFREE %d", g.pctfree);
  k.add(&piece, " PCTUSED %d", g.pctused);
  k.add(&piece, " INITRANS %d", g.initrans);
  k.add(&piece, " MAXTRANS %d", g.maxtrans);
  return S_cut(piece, kPieceUnits);
}

std::u16string S_index_attributes(const Keyword &k, const Group &g) {
  std::u16string piece;
  // Without an index PCTFREE id the whole piece is empty, even where INITRANS and MAXTRANS are
  // set.
  if (g.index_pctfree == kNone) return piece;
  k.add(&piece, " PCTFREE %d", g.index_pctfree);
  k.add(&piece, " INITRANS %d", g.initrans);
  k.add(&piece, " MAXTRANS %d", g.maxtrans);
  return S_cut(piece, kPieceUnits);
}

// A MINEXTENTS or PCTINCREASE of -1 or below means "not set": it neither
// opens the clause nor stands in it, so that no item is written outside a
// STORAGE clause and none the database would refuse.
std::u16string S_storage_piece(const Keyword &k, const Group &g, int32_t init, int32_t next) {
  std::u16string piece;
  bool minx = k.set_above(g.minx, -1), pcti = k.set_above(g.pcti, -1);
  // The fixed FREELISTS item must not create a clause by itself, so the piece stays empty unless
  // at least one real item is set; S_apply relies on that emptiness.
  if (!k.get(init) && !k.get(next) && !minx && !k.get(g.maxx) && !pcti) return piece;
  // With INITIAL 64K and PCTINCREASE 0 set, the result is " STORAGE (FREELISTS 4  INITIAL 64K
  // PCTINCREASE 0)".
  piece += u" STORAGE (FREELISTS 4 ";
  k.add(&piece, " INITIAL %U ", init);
  k.add(&piece, " NEXT %U ", next);
  if (minx) k.add(&piece, " MINEXTENTS %d", g.minx);
  k.add(&piece, " MAXEXTENTS %U", g.maxx);
  if (pcti) k.add(&piece, " PCTINCREASE %d", g.pcti);
  piece += u")";
  return S_cut(piece, kPieceUnits);
}

std::u16string S_sdo_piece(const Keyword &k) {
  static const struct {
    const char *fmt;
    int32_t id;
  } kItems[] = {
      {" TABLESPACE = %U,", 66},    {" INITIAL = %d,", 67},    {" NEXT = %d,", 68},
      {" MINEXTENTS = %d,", 69},    {" MAXEXTENTS = %d,", 70}, {" PCTINCREASE = %d,", 71},
      {" BTREE_INITIAL = %d,", 72}, {" BTREE_NEXT = %d,", 73}, {" BTREE_PCTINCREASE = %d,", 74}};
  // Each item ends in a comma and the last one is removed below: a tablespace TS1 and a NEXT of 10
  // give " TABLESPACE = TS1, NEXT = 10", which is then set between blanks. The early return keeps
  // pop_back off an empty string.
  std::u16string piece;
  for (const auto &item : kItems) k.add(&piece, item.fmt, item.id);
  if (piece.empty()) return piece;
  piece.pop_back();
  return S_cut(db_wformat(" %U ", piece.c_str()), kSdoPieceUnits);
}

// One current parameter from its composed text (S_migrate_param).
int S_migrate_param(DBTUNE_PARAM_INFO *params, const int32_t *index, int32_t id,
                    const std::u16string &text) {
  DBTUNE_PARAM_INFO *p = &params[index[id]];
  // Migration only fills gaps: a value or default that is already set is never replaced. Where
  // just one of them is missing, only that one gets the composed text, and parameters that are not
  // text are left alone.
  if (p->value_set && p->default_set) return SE_SUCCESS;
  if (!p->value_set) {
    if (p->kind != DBTUNE_KIND_STRING) return SE_SUCCESS;
    if (S_wassign(&p->value.text, text.c_str()) != SE_SUCCESS) return SE_OUT_OF_MEMORY;
    p->value_set = 1;
  }
  if (!p->default_set && p->kind == DBTUNE_KIND_STRING) {
    if (S_wassign(&p->default_value.text, text.c_str()) != SE_SUCCESS) return SE_OUT_OF_MEMORY;
    p->default_set = 1;
  }
  return SE_SUCCESS;
}

int S_apply(DBTUNE_PARAM_INFO *params, const int32_t *index, int32_t id,
            const std::u16string &tablespace, const std::u16string &attributes,
            const std::u16string &storage) {
  // Without this test the joining blanks alone would be stored and mark the parameter as set.
  if (tablespace.empty() && attributes.empty() && storage.empty()) return SE_SUCCESS;
  return S_migrate_param(params, index, id, tablespace + u" " + attributes + u" " + storage);
}

}  // namespace

int S_migrate_obsolete_params(DB_ConnectionRecord *, int32_t *param_index,
                              DBTUNE_PARAM_INFO *params) {
  Keyword k{param_index, params};
  // One index tablespace serves the index rows of all groups, so setting only this parameter is
  // enough to fill each index parameter below that is still unset.
  std::u16string index_ts = S_tablespace_piece(k, kIndexTablespace);
  struct Row {
    int32_t id;
    std::u16string tablespace, attributes, storage;
  };
  // Each row names a current parameter and the pieces composed for it. The three feature indexes
  // 3, 1 and 2 get the same text, as do the business indexes 9, 10 and 11. Id 6 appears twice, and
  // order matters there: once the first row has filled it, the second, with the other INITIAL and
  // NEXT pair, changes nothing.
  const Row rows[] = {
      {0, S_tablespace_piece(k, kFeature.tablespace), S_table_attributes(k, kFeature),
       S_storage_piece(k, kFeature, kFeature.init, kFeature.next)},
      {3, index_ts, S_index_attributes(k, kFeature),
       S_storage_piece(k, kFeature, kFeature.index_init[0], kFeature.index_next[0])},
      {1, index_ts, S_index_attributes(k, kFeature),
       S_storage_piece(k, kFeature, kFeature.index_init[0], kFeature.index_next[0])},
      {2, index_ts, S_index_attributes(k, kFeature),
       S_storage_piece(k, kFeature, kFeature.index_init[0], kFeature.index_next[0])},
      {8, S_tablespace_piece(k, kBusiness.tablespace), S_table_attributes(k, kBusiness),
       S_storage_piece(k, kBusiness, kBusiness.init, kBusiness.next)},
      {9, index_ts, S_index_attributes(k, kBusiness),
       S_storage_piece(k, kBusiness, kBusiness.index_init[0], kBusiness.index_next[0])},
      {10, index_ts, S_index_attributes(k, kBusiness),
       S_storage_piece(k, kBusiness, kBusiness.index_init[0], kBusiness.index_next[0])},
      {11, index_ts, S_index_attributes(k, kBusiness),
       S_storage_piece(k, kBusiness, kBusiness.index_init[0], kBusiness.index_next[0])},
      {5, S_tablespace_piece(k, kSpatial.tablespace), S_table_attributes(k, kSpatial),
       S_storage_piece(k, kSpatial, kSpatial.init, kSpatial.next)},
      {6, index_ts, S_index_attributes(k, kSpatial),
       S_storage_piece(k, kSpatial, kSpatial.index_init[0], kSpatial.index_next[0])},
      {6, index_ts, S_index_attributes(k, kSpatial),
       S_storage_piece(k, kSpatial, kSpatial.index_init[1], kSpatial.index_next[1])},
      {86, S_tablespace_piece(k, kLogfile.tablespace), S_table_attributes(k, kLogfile),
       S_storage_piece(k, kLogfile, kLogfile.init, kLogfile.next)},
      {85, index_ts, S_index_attributes(k, kLogdata),
       S_storage_piece(k, kLogdata, kLogdata.index_init[0], kLogdata.index_next[0])},
      {101, S_tablespace_piece(k, kLogdata.tablespace), S_table_attributes(k, kLogdata),
       S_storage_piece(k, kLogdata, kLogdata.init, kLogdata.next)},
      {102, index_ts, S_index_attributes(k, kLogdata),
       S_storage_piece(k, kLogdata, kLogdata.index_init[0], kLogdata.index_next[0])},
      {103, index_ts, S_index_attributes(k, kLogdata),
       S_storage_piece(k, kLogdata, kLogdata.index_init[1], kLogdata.index_next[1])},
  };
  for (const Row &r : rows) {
    int rc = S_apply(params, param_index, r.id, r.tablespace, r.attributes, r.storage);
    // Stops at the first failure; parameters filled by earlier rows keep their new text.
    if (rc != SE_SUCCESS) return rc;
  }
  // Parameter 29 takes a comma-separated list instead of the three joined pieces, so it bypasses
  // S_apply and needs its own test for empty text.
  std::u16string sdo = S_sdo_piece(k);
  if (sdo.empty()) return SE_SUCCESS;
  return S_migrate_param(params, param_index, 29, sdo + u" ");
}
