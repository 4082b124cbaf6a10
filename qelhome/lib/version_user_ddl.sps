CREATE OR REPLACE PACKAGE version_user_ddl AS
  -- What the triggers of multiversioned views call: row ids for rows
  -- inserted without one, and the branch state a direct edit of the
  -- DEFAULT version writes into. Nothing here commits.
  C_package_release CONSTANT NUMBER := 1024;
  FUNCTION package_release RETURN NUMBER;
  -- The next id of the table's row-id sequence <owner>.R<registration id>.
  FUNCTION next_row_id (owner_in IN NVARCHAR2, registration_id_in IN INTEGER) RETURN INTEGER;
  -- While the DEFAULT version still points at current_state: a new edit
  -- state under it, the DEFAULT version moved onto it, its id in new_state,
  -- and qel_util.SE_SUCCESS. Once the version has moved:
  -- qel_util.SE_VERSION_HAS_MOVED and nothing changed.
  FUNCTION new_branch_state (current_state IN INTEGER, current_lineage IN INTEGER,
                             new_state IN OUT INTEGER) RETURN INTEGER;
END version_user_ddl;
/
