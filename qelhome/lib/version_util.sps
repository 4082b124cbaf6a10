CREATE OR REPLACE PACKAGE version_util AS
  -- Versions, states and their lineages. A state is created under a closed
  -- parent: it continues the parent's lineage when the parent is that
  -- lineage's last state and has no other child, else it starts a lineage
  -- named after itself that repeats the parent's lineage up to the parent.
  -- A version is a named, owned pointer to a state; only its owner or the
  -- repository owner may change, rename or delete it, and only they may
  -- move a version that is not public. The members that end a unit of work
  -- commit; those named "_in_trans" leave that to the caller.
  C_package_release CONSTANT NUMBER := 1080;
  SUBTYPE state_id_t IS INTEGER;
  C_edit_state_start CONSTANT INTEGER := -1;
  C_version_public CONSTANT INTEGER := 1;
  C_name_rule_unique CONSTANT INTEGER := 1;
  TYPE state_list_t IS TABLE OF INTEGER INDEX BY BINARY_INTEGER;
  TYPE reg_id_list_t IS TABLE OF INTEGER INDEX BY BINARY_INTEGER;
  TYPE version_record_t IS RECORD (name NVARCHAR2(64), owner NVARCHAR2(32), version_id INTEGER,
                                   status INTEGER, state_id INTEGER, description NVARCHAR2(65),
                                   parent_name NVARCHAR2(64), parent_owner NVARCHAR2(32),
                                   parent_version_id INTEGER);
  C_edit_state_stop CONSTANT INTEGER := -2;
  -- The session's view of the versions (kept for the session, each
  -- session its own). Until set_current_version, the session sees and
  -- edits the DEFAULT version directly (current_state NULL: the state the
  -- DEFAULT version points at when asked). After it, current_state is that
  -- version's state, and editing needs edit_version; direct editing of
  -- DEFAULT needs set_default first.
  current_state state_id_t;
  G_current_version NVARCHAR2(97);
  G_edit_state INTEGER := C_edit_state_stop;
  G_edit_mode_default BOOLEAN := TRUE;
  G_default_version_set BOOLEAN := FALSE;
  FUNCTION package_release RETURN NUMBER;
  -- The session's version (owner.name, or name of the session user).
  PROCEDURE set_current_version (version_name IN NVARCHAR2);
  -- Back to editing the DEFAULT version directly.
  PROCEDURE set_default;
  -- edit_action 1 starts editing the current version: in its state when
  -- that is open and the session user's, else in a new edit state under it
  -- that the version moves to (committed); 2 ends editing.
  PROCEDURE edit_version (version_name IN NVARCHAR2, edit_action IN INTEGER);
  -- Raise unless the session may write in its current version.
  PROCEDURE current_version_writable;
  PROCEDURE current_version_not_default;
  -- 1 when the state is in the lineage of the session's state, else 0.
  FUNCTION in_current_lineage (state_id_in IN INTEGER) RETURN INTEGER;
  -- The number of states of the session's lineage (at least 1).
  FUNCTION get_lineage_list RETURN INTEGER;
  -- States.
  PROCEDURE insert_state (parent_state_id IN INTEGER, parent_lineage_name IN INTEGER,
                          open_or_closed IN INTEGER, new_state_id OUT INTEGER,
                          new_lineage_name OUT INTEGER, new_state_time OUT DATE);
  PROCEDURE insert_state_in_trans (parent_state_id IN INTEGER, parent_lineage_name IN INTEGER,
                                   open_or_closed IN INTEGER, new_state_id OUT INTEGER,
                                   new_lineage_name OUT INTEGER, new_state_time OUT DATE);
  PROCEDURE new_edit_state (parent_state_id IN INTEGER, new_state_id OUT INTEGER,
                            new_lineage_name OUT INTEGER, new_state_time OUT DATE);
  PROCEDURE open_state (state_id_in IN INTEGER, closing_time_out OUT DATE);
  PROCEDURE close_state (state_id_in IN INTEGER, closing_time_out OUT DATE);
  PROCEDURE delete_states (state_list IN version_util.state_list_t);
  PROCEDURE trim_state (high_state_id IN INTEGER, low_state_id IN INTEGER,
                        delete_list IN version_util.state_list_t);
  PROCEDURE range_delete_ok (start_id IN INTEGER, end_id IN INTEGER);
  PROCEDURE touch_lineage (lineage_name_in IN INTEGER, time_in IN DATE);
  -- Modified tables.
  PROCEDURE flag_mvtable_modified (registration_id_in IN INTEGER, state_id_in IN INTEGER);
  PROCEDURE del_mvmod_base_save (reg_id_list IN version_util.reg_id_list_t, high_id IN INTEGER,
                                 lineage_name_in IN INTEGER);
  -- Versions.
  PROCEDURE insert_version (version IN version_util.version_record_t, name_rule IN INTEGER,
                            new_version_name OUT NVARCHAR2);
  PROCEDURE insert_version_in_trans (version IN version_util.version_record_t,
                                     name_rule IN INTEGER, new_version_name OUT NVARCHAR2);
  PROCEDURE update_version (version IN version_util.version_record_t);
  PROCEDURE delete_version (name_in IN NVARCHAR2);
  PROCEDURE rename_version (owner_in IN NVARCHAR2, old_name IN NVARCHAR2, new_name IN NVARCHAR2);
  PROCEDURE change_version_state (name_in IN NVARCHAR2, old_state_id IN INTEGER,
                                  new_state_id IN INTEGER);
  PROCEDURE change_version_state_in_trans (name_in IN NVARCHAR2, old_state_id IN INTEGER,
                                           new_state_id IN INTEGER);
END version_util;
/
