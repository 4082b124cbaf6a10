/* layers_internal.h -- helpers shared by the modules of the layers
 * subsystem and not called from outside it (C++ only): the storage kind of
 * a flags word, quoted layer table names, the repository package block
 * runner, and the default and WGS 84 coordinate references.
 */
#ifndef LAYERS_INTERNAL_H
#define LAYERS_INTERNAL_H

#include <string>

#include "db_access.h"
#include "db_layers.h"

struct KvrCoordRefRecord;

/* The feature-table storage kinds, the SDO pair. */
constexpr int32_t kLayerFeatureKinds = 0x13000000;
constexpr int32_t kLayerSdoKinds = 0x8800000;

/* The first storage bit of eflags in the order QELBINARY, ST_GEOMETRY,
 * QELLOB, SDO_TOPO_GEOMETRY, SDO_GEOMETRY, OGCWKB; -196 when none. */
int32_t db_layer_storage_of_flags(int32_t eflags);

/* " <text>" of the keyword record's parameter id, or empty without a
 * record, without loaded parameters or for an empty value. */
std::u16string db_layer_keyword_clause(const DBTUNE_KEYWORD_INFO *kw, int32_t id);

/* "<owner>.<name>" with both parts as db_quote_identifier splices them
 * (owner omitted when empty); false when either is refused. */
bool db_layer_quoted_name(const SE_WCHAR *owner, const SE_WCHAR *name, std::u16string *out);

/* The business table's registration into *reg (cleared first): the host's
 * lookup, or TABLE_REGISTRY when the host offers none. 0; -220; a lookup
 * status. */
int db_layer_registration(DB_ConnectionRecord *conn, const SE_WCHAR *table, SE_Registration *reg);
/* The layer keyword's record into *kw (null for an empty keyword), read
 * with the table's registration when `reg` is given and the table is
 * registered (then *reg holds it), else without. 0; -87 for a keyword
 * without rows (logged as "<who> Invalid Layer Configuration keyword");
 * the lookup's or the reader's status. */
int db_layer_read_keyword(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *keyword,
                          SE_Registration *reg, const char *who, DBTUNE_KEYWORD_INFO **kw);

/* The value binds of a repository package block, bound by name: a 32-bit
 * integer, a 64-bit float or a UTF-16 text (with its length in bytes;
 * null for none), NULL where null is set. A block's binds are in and out,
 * so each value is bound from a copy held here, never from the caller's
 * (possibly read-only) memory. */
enum class DB_BindKind { Int, Float, Text };
struct DB_BlockValues {
  struct Value {
    const char *name;
    DB_BindKind kind;
    const void *value;
    bool null;
  };
  Value values[48];
  sb2 indicators[48];
  int32_t ints[48];
  double floats[48];
  std::u16string texts[48];
  int count = 0;
  void add(const char *name, DB_BindKind kind, const void *value, bool null = false) {
    values[count++] = Value{name, kind, value, null};
  }
  void add_text(const char *name, const SE_WCHAR *text, bool null_when_empty) {
    add(name, DB_BindKind::Text, text, null_when_empty && (!text || !text[0]));
  }
};

/* Runs head (every "%U" the schema owner) closed by the repository
 * block's outcome part, with the values bound; a failure names
 * "<owner>.<package>.<procedure>". 0, -51 or the package's status. */
int db_layers_run_block(DB_ConnectionRecord *conn, const char *head, const char *package,
                        const char *procedure, DB_BlockValues *values);

/* The storage migrations' LAYERS write: the row as the record gives it
 * (secondary srid found or made) and the spatial column renamed to
 * new_column, in the caller's transaction; GEOMETRY_COLUMNS keeps the
 * former name while the layer names QEL_CONVERSION. 0, -51 or the
 * package's status. */
int S_update_layers_def(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                        const SE_WCHAR *new_column);

/* 1 when cref is the default reference (srid 0, origins 0, units 1, xy
 * tolerance 2, z and m tolerances 0, and with check_text its text
 * "UNKNOWN" in any case), else 0. */
int S_is_default_coord_ref(const KvrCoordRefRecord *cref, int check_text);
/* Makes cref WGS 1984 (its text buffer must hold 1024 bytes). */
void S_set_default_coord_ref_to_WGS84(KvrCoordRefRecord *cref);

/* Sets to NULL the SDO shapes of an SDO layer whose SDO_GTYPE is of the
 * shape kinds flags names (0x1 also NULL types), and commits; 0 or -51. */
int S_sqltype_delete_feat_by_entity(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                    int32_t flags);

/* -29 when the dimension count of the column's metadata (2, 3 or 4)
 * disagrees with the layer's z and m flags; else 0 or -51. */
int S_compare_diminfo_etype(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
/* -29 when an entity type stored in the layer's ST_GEOMETRY column (empty
 * values as nil) is no shape kind the layer's flags allow; else 0 or -51
 * (a column or table that is not there counts as no shapes). Names that
 * cannot be quoted: -66. */
int S_verify_stgeom_etype(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);

#endif /* LAYERS_INTERNAL_H */
