/* mv_view_internal.h -- what the multiversion view module and the module of
 * its trigger texts share: the names both splice, the trigger flavour and
 * the value and set lists; and the text target of the PL/SQL builders
 * (the view's, the triggers', the fill block's). Not for other subsystems.
 */
#ifndef MV_VIEW_INTERNAL_H
#define MV_VIEW_INTERNAL_H

#include <cstdlib>
#include <string>
#include <vector>

#include "db_connection.h"
#include "db_host_records.h"
#include "db_sqlstring.h"
#include "qel_env.h"

// Registration flag: registered as versioned with the option to move edits
// to base.
#define DB_REG_MOVE_EDITS_TO_BASE 0x10000

// Everything one trigger text is built from: the names (each already valid
// SQL: plain identifiers as they are, others in double quotes) and the
// decisions taken when the text is built.
struct S_MvTrigger {
  DB_ConnectionRecord *conn = nullptr;
  const SE_Registration *reg = nullptr;
  const SE_COLUMN_DEFW *const *columns = nullptr;  // the adds table's, in order
  int count = 0;
  std::u16string schema;   // repository schema owner
  std::u16string owner;    // the table's owner
  std::u16string view;     // owner.view
  std::u16string base;     // owner.table
  std::u16string adds;     // owner.A<id>
  std::u16string deletes;  // owner.D<id>
  std::u16string rowid;    // the row-id column
  std::u16string trigger;  // owner.V<id>_<kind>
  std::u16string locks;    // owner.L<id>, with row locks only
  std::u16string feature;  // F<layer>, with a feature-table layer only
  std::u16string spix;     // S<layer>, with a feature-table layer only
  std::u16string spatial;  // the layer's spatial column, feature-table layer only
  bool feature_layer = false;
  bool row_locks = false;
  // Archiving (full flavour only): the history table, its registration's
  // row-id column, its row-id sequence, the archive's date columns and the
  // history table's columns (owned by history_defs, freed by the owner).
  bool archiving = false;
  std::u16string history, history_rowid, history_sequence, from_date, to_date;
  std::vector<const SE_COLUMN_DEFW *> history_columns;
  SE_COLUMN_DEFW *history_defs = nullptr;
  ~S_MvTrigger() { std::free(history_defs); }
};

// Fills the names of t for kind (0 insert, 1 delete, 2 update) from the
// registration and the layer (or none). 0 or -66 for a name that is no
// identifier.
int S_mv_trigger_setup(DB_ConnectionRecord *conn, const SE_Registration *reg,
                       const SE_LayerRecord *layer, const SE_COLUMN_DEFW *const *columns, int count,
                       int kind, S_MvTrigger *t);

// Reads what the full flavour's history blocks need of an archiving
// table. 0, or the failing lookup's or describe's status.
int S_mv_trigger_archive_setup(S_MvTrigger *t);

// The values of a new open history row: its own row id from the history
// sequence, the table's row id next_rowid, the from-date archive_moment,
// the to-date the open end, other columns their new values.
int S_add_insert_list_default_archive(const S_MvTrigger &t, DB_SQLstring *text);

// The value lists of rows written by the triggers (",": separated): the
// row-id column gives ":old.<name>" in rowid_mode, else "next_rowid";
// QEL_STATE_ID "current_state" (nothing for the base table's list); every
// other column ":new.<name>". 0 or the first failing append's status.
int S_add_insert_value_list(const S_MvTrigger &t, int rowid_mode, DB_SQLstring *text);
int S_add_insert_value_list_base(const S_MvTrigger &t, DB_SQLstring *text);
// "<name> = :new.<name>" for every column but the row-id column and
// QEL_STATE_ID, separated by ",".
int S_add_update_set_list(const S_MvTrigger &t, DB_SQLstring *text);

// The text target of a builder: the caller's buffer of size characters, or
// a growing one handed back through *text.
struct S_TextTarget {
  DB_SQLstring buf{};
  int size;
  SE_WCHAR **text;
  S_TextTarget(int size_in, SE_WCHAR **text_in) : size(size_in), text(text_in) {
    buf.pretty = SES_getenv("QELPRETTYSQL") ? 1 : 0;
    if (size > 0 && *text) {
      buf.text = *text;
      buf.capacity = static_cast<int64_t>(size) * 2;
      buf.text[0] = 0;
    } else {
      buf.growable = 1;
    }
  }
  // Hands a grown text to the caller (rc 0) or frees it.
  int finish(int rc) {
    if (buf.growable) {
      if (rc == 0) {
        *text = buf.text;
      } else {
        std::free(buf.text);
      }
    }
    return rc;
  }
};

// The trigger texts by flavour and kind.
int S_make_imv_insert_trigger_standard(const S_MvTrigger &t, DB_SQLstring *text);
int S_make_imv_insert_trigger(const S_MvTrigger &t, DB_SQLstring *text);
int S_make_imv_delete_trigger_standard(const S_MvTrigger &t, DB_SQLstring *text);
int S_make_imv_delete_trigger(const S_MvTrigger &t, DB_SQLstring *text);
int S_make_imv_update_trigger_standard(const S_MvTrigger &t, DB_SQLstring *text);
int S_make_imv_update_trigger(const S_MvTrigger &t, DB_SQLstring *text);

#endif /* MV_VIEW_INTERNAL_H */
