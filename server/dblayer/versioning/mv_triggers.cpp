// The PL/SQL texts of the INSTEAD OF triggers of a multiversion view:
// insert, delete and update, each in the standard flavour (edits only inside
// an edit session, never the base table) and the full flavour (which also
// edits the DEFAULT version directly: the base table while DEFAULT sits at
// state 0, else the DEFAULT state's delta rows, branching when the row was
// deleted later in a lineage holding the DEFAULT state).
//
// Invariants of every text:
//   1. An edit of a row of another state never changes that row: the old
//      row gets a delete row in the current state and, for an update, a
//      copy with the new values and the old row id goes to the adds table.
//   2. A row the current state added is changed in place (or removed).
//   3. The feature-table shape of a removed adds row goes only when neither
//      the base table nor the adds table still refers to it.
// Not here: the view, its creation and the choice of flavour (mv_view.cpp).
#include "mv_view_internal.h"
#include "versioning_internal.h"

namespace {

const char kOpenTo[] = "to_date('9999/12/31 23:59:59 6:365','YYYY/MM/DD HH24:MI:SS D:DDD')";

// Head: kind word, third line per flavour.
void S_head(const S_MvTrigger &t, S_Pieces &o, const char *event, const char *third) {
  o.add("CREATE OR REPLACE TRIGGER ").addW(t.trigger.c_str()).add(" ").eol();
  o.add("INSTEAD OF ").add(event).add(" ON ").addW(t.view.c_str()).add(" ").eol();
  o.add(third).eol();
  o.add("DECLARE ").eol();
}

void S_current_state_standard(const S_MvTrigger &t, S_Pieces &o, bool with_rowid) {
  const char16_t *s = t.schema.c_str();
  o.add("current_state ").addW(s).add(".version_util.state_id_t := ").addW(s);
  o.add(".version_util.current_state; ");
  if (with_rowid) o.add("next_rowid INTEGER;");
  o.eol();
}

void S_shape_cursor(const S_MvTrigger &t, S_Pieces &o) {
  if (!t.feature_layer) return;
  const char16_t *c = t.spatial.c_str();
  o.add("spatial_id ").addW(t.base.c_str()).add(".").addW(c).add("%TYPE; ").eol();
  o.add("shapes_found BOOLEAN; ").eol();
  o.add("CURSOR shape_ref_cursor IS ").eol();
  o.add("SELECT ").addW(c).add(" ").eol();
  o.add("FROM ").addW(t.base.c_str()).add(" ").eol();
  o.add("WHERE ").addW(c).add(" = :old.").addW(c).add(" ").eol();
  o.add("UNION ALL ").eol();
  o.add("SELECT ").addW(c).add(" ").eol();
  o.add("FROM ").addW(t.adds.c_str()).add(" ").eol();
  o.add("WHERE ").addW(c).add(" = :old.").addW(c).add("; ").eol();
}

void S_lock_cursor(const S_MvTrigger &t, S_Pieces &o) {
  if (!t.row_locks) return;
  o.add("lock_owner ").addW(t.locks.c_str()).add(".user_name%TYPE; ").eol();
  o.add("lock_found BOOLEAN; ").eol();
  o.add("CURSOR lock_check_cursor IS ").eol();
  o.add("SELECT user_name ").eol();
  o.add("FROM ").addW(t.locks.c_str()).add(" ").eol();
  o.add("WHERE row_id = :old.").addW(t.rowid.c_str()).add(" AND ").eol();
  o.add("user_name <> ").addW(t.schema.c_str()).add(".qel_util.qel_user; ").eol();
}

void S_begin(S_Pieces &o) { o.add("BEGIN /* Korvex plsql */ ").eol(); }

void S_standard_edit_check(const S_MvTrigger &t, S_Pieces &o) {
  const char16_t *s = t.schema.c_str();
  o.add("IF ").addW(s).add(".version_util.G_edit_state != ").addW(s);
  o.add(".version_util.C_edit_state_start Then raise_application_error (").addW(s);
  o.add(".qel_util.SE_MVV_NOT_STD_EDIT_MODE,'Editing the DEFAULT version ");
  o.add("is not supported because the spatial attribute is not a spatial type ");
  o.add("or the table is registered as versioned with the option to move edits to base. ");
  o.add(
      "The session must call edit_version to start an edit session before editing the view.'); "
      "End If;");
  o.eol();
}

void S_version_edit_opening(const S_MvTrigger &t, S_Pieces &o) {
  const char16_t *s = t.schema.c_str();
  o.add("IF ").addW(s).add(".version_util.G_edit_mode_default = FALSE THEN ").eol();
  o.add("IF ").addW(s).add(".version_util.G_edit_state != ").addW(s);
  o.add(".version_util.C_edit_state_start Then raise_application_error (").addW(s);
  o.add(".qel_util.SE_MVV_NOT_STD_EDIT_MODE,'User must call edit_version ");
  o.add("before editing the view.'); End If;").eol();
  o.add("current_state := ").addW(s).add(".version_util.current_state; ").eol();
}

// An archiving table's history is kept by the DEFAULT branch only: an
// edit session on the DEFAULT version is refused.
void S_writable_check(const S_MvTrigger &t, S_Pieces &o) {
  o.addW(t.schema.c_str()).add(".version_util.current_version_writable; ").eol();
  if (t.archiving)
    o.addW(t.schema.c_str()).add(".version_util.current_version_not_default; ").eol();
}

void S_rowid_lines(const S_MvTrigger &t, S_Pieces &o) {
  const char16_t *r = t.rowid.c_str();
  o.add("If :new.").addW(r).add(" IS NOT NULL Then next_rowid := :new.").addW(r).add("; ").eol();
  o.add("Else next_rowid := ").addW(t.schema.c_str()).add(".version_user_ddl.next_row_id ('");
  o.addW(t.reg->owner).add("',").num(t.reg->registration_id).add("); End If; ").eol();
}

// The text that refuses a shape value; insert when update is false, else a
// changed one.
void S_spatial_check(const S_MvTrigger &t, S_Pieces &o, bool update) {
  if (!t.feature_layer) return;
  const char16_t *c = t.spatial.c_str();
  o.add("IF :new.").addW(c).add(" IS NOT NULL ");
  if (update) o.add("AND ").eol().add(":new.").addW(c).add(" <> :old.").addW(c).add(" ");
  o.add("THEN ").eol();
  o.add("raise_application_error (").addW(t.schema.c_str());
  o.add(".qel_util.SE_INVALID_SPATIAL_COLUMN,").eol();
  o.add("'Attempted insert of non-NULL value into ' || ").eol();
  o.add("'spatial column'); ").eol();
  o.add("END IF; ").eol();
}

void S_lock_check(const S_MvTrigger &t, S_Pieces &o) {
  if (!t.row_locks) return;
  o.add("OPEN lock_check_cursor; ").eol();
  o.add("FETCH lock_check_cursor INTO lock_owner; ").eol();
  o.add("lock_found := lock_check_cursor%FOUND; ").eol();
  o.add("CLOSE lock_check_cursor; ").eol();
  o.add("IF lock_found THEN ").eol();
  o.add("raise_application_error (")
      .addW(t.schema.c_str())
      .add(".qel_util.SE_LOCK_CONFLICT,")
      .eol();
  o.add("'Row ' || TO_CHAR (:old.").addW(t.rowid.c_str()).add(") || ").eol();
  o.add("' locked by ' || lock_owner); ").eol();
  o.add("END IF; ").eol();
}

void S_delete_row_insert(const S_MvTrigger &t, S_Pieces &o) {
  o.add("INSERT INTO ").addW(t.deletes.c_str()).add(" ").eol();
  o.add("(DELETED_AT,").eol();
  o.add("QEL_DELETES_ROW_ID,").eol();
  o.add("QEL_STATE_ID) ").eol();
  o.add("VALUES (current_state, ").eol();
  o.add(":old.").addW(t.rowid.c_str()).add(",").eol();
  o.add(":old.qel_state_id); ").eol();
}

void S_adds_row_delete(const S_MvTrigger &t, S_Pieces &o) {
  o.add("DELETE FROM ").addW(t.adds.c_str()).add(" ").eol();
  o.add("WHERE ").addW(t.rowid.c_str()).add(" = :old.").addW(t.rowid.c_str());
  o.add(" AND qel_state_id = :old.qel_state_id; ").eol();
}

void S_shape_cleanup(const S_MvTrigger &t, S_Pieces &o) {
  if (!t.feature_layer) return;
  const char16_t *c = t.spatial.c_str();
  o.add("IF :old.").addW(c).add(" IS NOT NULL THEN ").eol();
  o.add("OPEN shape_ref_cursor; ").eol();
  o.add("FETCH shape_ref_cursor INTO spatial_id; ").eol();
  o.add("shapes_found := shape_ref_cursor%FOUND; ").eol();
  o.add("CLOSE shape_ref_cursor; ").eol();
  o.add("IF NOT shapes_found THEN ").eol();
  o.add("DELETE FROM ").addW(t.feature.c_str()).add(" ").eol();
  o.add("WHERE  fid = :old.").addW(c).add("; ").eol();
  o.add("DELETE FROM ").addW(t.spix.c_str()).add(" ").eol();
  o.add("WHERE  sp_fid = :old.").addW(c).add("; ").eol();
  o.add("END IF; ").eol();
  o.add("END IF; ").eol();
}

void S_default_version_check(const S_MvTrigger &t, S_Pieces &o) {
  const char16_t *s = t.schema.c_str();
  o.add("IF ").addW(s).add(".version_util.G_default_version_set = TRUE THEN ");
  o.add("raise_application_error (").addW(s);
  o.add(
      ".qel_util.SE_MVV_SET_DEFAULT,'Call SET_DEFAULT routine before attempting to edit the "
      "DEFAULT version. ");
  o.add("'); End If;").eol();
}

void S_default_state_query(const S_MvTrigger &t, S_Pieces &o) {
  const char16_t *s = t.schema.c_str();
  o.add("SELECT state_id, lineage_name INTO current_state, current_lineage FROM ").addW(s);
  o.add(".states WHERE state_id = (SELECT state_id FROM ").addW(s);
  o.add(".versions WHERE name = 'DEFAULT' AND owner = '").addW(t.conn->schema_owner).add("'); ");
  o.eol();
}

void S_deletes_lock(const S_MvTrigger &t, S_Pieces &o) {
  o.add("LOCK TABLE ").addW(t.deletes.c_str()).add(" IN EXCLUSIVE MODE;").eol();
}

void S_edit_count_query(const S_MvTrigger &t, S_Pieces &o) {
  const char16_t *s = t.schema.c_str();
  o.add("SELECT COUNT(*) INTO edit_cnt FROM ").addW(s).add(".state_lineages ").eol();
  o.add("WHERE lineage_id = current_state AND lineage_id IN ").eol();
  o.add("(SELECT DISTINCT lineage_id FROM ").addW(s).add(".state_lineages ").eol();
  o.add("WHERE lineage_name IN ").eol();
  o.add("(SELECT lineage_name FROM ").addW(s).add(".state_lineages ").eol();
  o.add("WHERE lineage_id IN ").eol();
  o.add("(SELECT deleted_at FROM ").addW(t.deletes.c_str()).eol();
  o.add(" WHERE qel_deletes_row_id = :OLD.").addW(t.rowid.c_str()).eol();
  o.add(" AND deleted_at > current_state)));").eol();
}

// The branch step's four lines; its END IF is the caller's.
void S_branch_step(const S_MvTrigger &t, S_Pieces &o) {
  const char16_t *s = t.schema.c_str();
  o.add("IF edit_cnt > 0 THEN ").eol();
  o.add("ret := ").addW(s).add(".version_user_ddl.new_branch_state");
  o.add(" (current_state,current_lineage,new_state);").eol();
  o.add("IF ret != ").addW(s).add(".qel_util.SE_SUCCESS Then raise_application_error (").addW(s);
  o.add(".qel_util.SE_VERSION_HAS_MOVED, 'The DEFAULT version continues to be modified, ");
  o.add("commit, rollback or re-execute the last statement to proceed.'); End IF; ").eol();
  o.add("current_state := new_state; ").eol();
}

void S_flag_line(const S_MvTrigger &t, S_Pieces &o) {
  o.addW(t.schema.c_str()).add(".version_util.flag_mvtable_modified (");
  o.num(t.reg->registration_id).add(",current_state); ").eol();
}

// "INSERT INTO <adds> VALUES (<list>); " with the row-id mode given.
void S_adds_insert(const S_MvTrigger &t, S_Pieces &o, int rowid_mode, const char *values) {
  o.add("INSERT INTO ").addW(t.adds.c_str()).add(" ").eol();
  o.add(values);
  if (o.status == 0) o.status = S_add_insert_value_list(t, rowid_mode, o.text);
  o.add("); ").eol();
}

void S_set_lines(const S_MvTrigger &t, S_Pieces &o, bool adds) {
  o.add("UPDATE ").addW(adds ? t.adds.c_str() : t.base.c_str()).add(" ").eol();
  o.add("SET ");
  if (o.status == 0) o.status = S_add_update_set_list(t, o.text);
  o.add(" ").eol();
  const char16_t *r = t.rowid.c_str();
  o.add("WHERE ").addW(r).add(" = :old.").addW(r);
  o.add(adds ? " AND qel_state_id = :old.qel_state_id; " : ";").eol();
}

void S_rowid_guard(const S_MvTrigger &t, S_Pieces &o) {
  const char16_t *r = t.rowid.c_str();
  o.add("IF :NEW.").addW(r).add(" <> :OLD.").addW(r).add(" THEN raise_application_error (");
  o.addW(t.schema.c_str()).add(".qel_util.SE_MVV_ROWID_UPDATE,");
  o.add(" 'Cannot update multiversion view ROWID.'); END IF; ").eol();
}

// [archiving] A new open history row with the new values.
void S_history_insert(const S_MvTrigger &t, S_Pieces &o) {
  o.add("INSERT INTO ").addW(t.history.c_str()).add(" ").eol();
  o.add(" VALUES (");
  if (o.status == 0) o.status = S_add_insert_list_default_archive(t, o.text);
  o.add("); ").eol();
}

// Whether the old row is one the current state wrote itself, whose open
// history row the trigger may change in place. At the base state (DEFAULT
// edited directly at state 0) every row is a base row: its open history
// row records a version others have seen, and dropping or overwriting it
// would lose that version, so it is closed like the row of an older state.
const char kOwnRow[] = "IF :old.qel_state_id = current_state AND current_state != 0 THEN ";

// [archiving] The history rows of a delete: the open row of a row the
// current state wrote goes (kOwnRow), any other open row is closed now.
void S_history_delete(const S_MvTrigger &t, S_Pieces &o) {
  if (!t.archiving) return;
  const char16_t *h = t.history.c_str(), *r = t.rowid.c_str(), *to = t.to_date.c_str();
  o.add(kOwnRow).eol();
  o.add("DELETE FROM ").addW(h).add(" WHERE ").addW(r).add(" = :old.").addW(r).add(" AND ");
  o.addW(to).add(" = ").add(kOpenTo).add(";").eol();
  o.add(" ELSE ").eol();
  o.add("UPDATE ").addW(h).add(" ").eol();
  o.add("SET ").addW(to).add(" = SYSDATE WHERE ").addW(r).add(" = :old.").addW(r).add(" AND ");
  o.eol();
  o.addW(to).add(" = ").add(kOpenTo).add(";").eol();
  o.add(" END IF; ").eol();
}

// [archiving] The history rows of an update: the open row of a row the
// current state wrote (kOwnRow) takes the new values; any other open row
// is closed at archive_moment and a new open row with the new values
// follows.
void S_history_update(const S_MvTrigger &t, S_Pieces &o) {
  if (!t.archiving) return;
  const char16_t *h = t.history.c_str(), *r = t.rowid.c_str(), *to = t.to_date.c_str();
  o.add(kOwnRow).eol();
  o.add("UPDATE ").addW(h).add(" ").eol();
  o.add("SET ");
  if (o.status == 0) o.status = S_add_update_set_list(t, o.text);
  o.add(" ").eol();
  o.add("WHERE ").addW(r).add(" = :new.").addW(r).add(" AND ").addW(to).add(" = ").add(kOpenTo);
  o.add(";").eol();
  o.add(" ELSE ").eol();
  o.add("archive_moment := SYSDATE; ").eol();
  o.add("UPDATE ").addW(h).add(" ").eol();
  o.add("SET ").addW(to).add(" = archive_moment WHERE ").addW(r).add(" = :old.").addW(r);
  o.add(" AND ").eol();
  o.addW(to).add(" = ").add(kOpenTo).add(";").eol();
  o.add(" next_rowid := :old.").addW(r).add(";").eol();
  S_history_insert(t, o);
  o.add("END IF; ").eol();
}

// Head to the standard edit check of the standard delete and update
// triggers.
void S_standard_prologue(const S_MvTrigger &t, S_Pieces &o, const char *event) {
  S_head(t, o, event, "FOR EACH ROW ");
  S_current_state_standard(t, o, false);
  S_shape_cursor(t, o);
  S_lock_cursor(t, o);
  S_begin(o);
  S_standard_edit_check(t, o);
}

// Head to the begin line of the full delete and update triggers; ret_decl
// ends the declarations line.
void S_full_prologue(const S_MvTrigger &t, S_Pieces &o, const char *event, const char *ret_decl) {
  S_head(t, o, event, "REFERENCING OLD as OLD ");
  o.add("current_state ").addW(t.schema.c_str()).add(".version_util.state_id_t;");
  o.add("current_lineage INTEGER;new_state INTEGER;new_lineage INTEGER;edit_cnt INTEGER;");
  o.add(ret_decl).eol();
  if (t.archiving && event[0] == 'U') o.add("archive_moment DATE;").eol();
  S_shape_cursor(t, o);
  S_lock_cursor(t, o);
  S_begin(o);
}

// The edit-session part of a delete (update false) or update: a row of
// another state is hidden by a delete row (and copied, for an update); a
// row of the current state is changed in place.
void S_edit_session_change(const S_MvTrigger &t, S_Pieces &o, bool update) {
  o.add("IF :old.qel_state_id != current_state THEN ").eol();
  if (update) S_adds_insert(t, o, 1, "VALUES (");
  S_delete_row_insert(t, o);
  o.add("ELSE ").eol();
  if (update) {
    S_set_lines(t, o, true);
  } else {
    S_adds_row_delete(t, o);
  }
  S_shape_cleanup(t, o);
  o.add("END IF; ").eol();
}

// What the DEFAULT branch of the full delete and update does first.
void S_default_preamble(const S_MvTrigger &t, S_Pieces &o) {
  S_default_version_check(t, o);
  S_default_state_query(t, o);
  S_deletes_lock(t, o);
  S_edit_count_query(t, o);
  o.add("IF current_state = 0 THEN  ").eol();
  S_branch_step(t, o);
}

}  // namespace

int S_make_imv_insert_trigger_standard(const S_MvTrigger &t, DB_SQLstring *text) {
  S_Pieces o{text};
  S_head(t, o, "INSERT", "FOR EACH ROW ");
  S_current_state_standard(t, o, true);
  S_begin(o);
  S_standard_edit_check(t, o);
  S_rowid_lines(t, o);
  S_spatial_check(t, o, false);
  S_writable_check(t, o);
  S_adds_insert(t, o, 0, "VALUES (");
  S_flag_line(t, o);
  o.add("END;").eol();
  return o.status;
}

int S_make_imv_insert_trigger(const S_MvTrigger &t, DB_SQLstring *text) {
  S_Pieces o{text};
  const char16_t *s = t.schema.c_str();
  S_head(t, o, "INSERT", "REFERENCING NEW AS NEW ");
  o.add("current_state ").addW(s).add(".version_util.state_id_t;next_rowid INTEGER;").eol();
  if (t.archiving) o.add("archive_moment DATE;").eol();
  S_begin(o);
  S_rowid_lines(t, o);
  S_version_edit_opening(t, o);
  S_spatial_check(t, o, false);
  S_writable_check(t, o);
  S_adds_insert(t, o, 0, "VALUES (");
  o.add("  ELSE  ").eol();
  S_default_version_check(t, o);
  o.add("SELECT state_id INTO current_state FROM ").addW(s).add(".versions ");
  o.add("WHERE name = 'DEFAULT' AND owner = '").addW(t.conn->schema_owner).add("'; ").eol();
  o.add("IF current_state = 0 THEN  ").eol();
  o.add("INSERT INTO ").addW(t.base.c_str()).add(" ").eol();
  o.add("VALUES (");
  if (o.status == 0) o.status = S_add_insert_value_list_base(t, text);
  o.add("); ").eol();
  o.add(" ELSE ").eol();
  S_adds_insert(t, o, 0, " VALUES (");
  o.add(" END IF;").eol();
  if (t.archiving) {
    o.add("archive_moment := SYSDATE; ").eol();
    S_history_insert(t, o);
  }
  o.add(" END IF;").eol();
  o.add("IF current_state != 0 THEN  ").eol();
  S_flag_line(t, o);
  o.add(" END IF;").eol();
  o.add("END;").eol();
  return o.status;
}

int S_make_imv_delete_trigger_standard(const S_MvTrigger &t, DB_SQLstring *text) {
  S_Pieces o{text};
  S_standard_prologue(t, o, "DELETE");
  S_writable_check(t, o);
  S_lock_check(t, o);
  S_edit_session_change(t, o, false);
  S_flag_line(t, o);
  o.add("END;").eol();
  return o.status;
}

int S_make_imv_delete_trigger(const S_MvTrigger &t, DB_SQLstring *text) {
  S_Pieces o{text};
  S_full_prologue(t, o, "DELETE", "ret INTEGER := -1;next_rowid INTEGER;");
  S_version_edit_opening(t, o);
  S_writable_check(t, o);
  S_lock_check(t, o);
  S_edit_session_change(t, o, false);
  o.add(" ELSE ").eol();
  S_default_preamble(t, o);
  S_delete_row_insert(t, o);
  o.add("Else ").eol();
  o.add("DELETE FROM ").addW(t.base.c_str()).add(" WHERE ").addW(t.rowid.c_str());
  o.add(" = :old.").addW(t.rowid.c_str()).add(";").eol();
  o.add(" END IF; ").eol();
  o.add(" ELSE ").eol();
  o.add("IF :old.qel_state_id != current_state THEN ").eol();
  S_branch_step(t, o);
  o.add("END IF; ").eol();
  S_delete_row_insert(t, o);
  o.add("Else ").eol();
  S_branch_step(t, o);
  S_delete_row_insert(t, o);
  o.add("ELSE ").eol();
  S_adds_row_delete(t, o);
  o.add("END IF; ").eol();
  o.add("END IF; ").eol();
  o.add("END IF; ").eol();
  S_history_delete(t, o);
  o.add("END IF;").eol();
  o.add("IF current_state != 0 THEN  ").eol();
  S_flag_line(t, o);
  o.add("END IF;").eol();
  o.add("END;").eol();
  return o.status;
}

int S_make_imv_update_trigger_standard(const S_MvTrigger &t, DB_SQLstring *text) {
  S_Pieces o{text};
  S_standard_prologue(t, o, "UPDATE");
  S_rowid_guard(t, o);
  S_spatial_check(t, o, true);
  S_writable_check(t, o);
  S_lock_check(t, o);
  S_edit_session_change(t, o, true);
  S_flag_line(t, o);
  o.add("END;").eol();
  return o.status;
}

int S_make_imv_update_trigger(const S_MvTrigger &t, DB_SQLstring *text) {
  S_Pieces o{text};
  S_full_prologue(t, o, "UPDATE", "ret INTEGER := -1; next_rowid INTEGER;");
  S_rowid_guard(t, o);
  S_version_edit_opening(t, o);
  S_spatial_check(t, o, true);
  S_writable_check(t, o);
  S_lock_check(t, o);
  S_edit_session_change(t, o, true);
  o.add(" ELSE ").eol();
  S_default_preamble(t, o);
  S_adds_insert(t, o, 1, "VALUES (");
  S_delete_row_insert(t, o);
  o.add(" ELSE ").eol();
  S_set_lines(t, o, false);
  o.add("END IF; ").eol();
  o.add(" ELSE ").eol();
  o.add("IF :old.qel_state_id != current_state THEN ").eol();
  S_branch_step(t, o);
  o.add("END IF; ").eol();
  S_adds_insert(t, o, 1, "VALUES (");
  S_delete_row_insert(t, o);
  o.add(" ELSE ").eol();
  S_set_lines(t, o, true);
  o.add("END IF; ").eol();
  o.add("END IF; ").eol();
  S_history_update(t, o);
  o.add(" END IF; ").eol();
  o.add("IF current_state != 0 THEN  ").eol();
  S_flag_line(t, o);
  o.add(" END IF; ").eol();
  o.add("END;").eol();
  return o.status;
}
