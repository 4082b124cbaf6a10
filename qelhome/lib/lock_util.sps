CREATE OR REPLACE PACKAGE lock_util AS
  -- The layer, state, table and object locks of the instance's connections.
  -- Every change is made under one transaction-scoped user lock, so that
  -- the conflict test and the write are one step for all sessions; a
  -- refused lock raises qel_util.SE_LOCK_CONFLICT. Callers commit.
  C_package_release CONSTANT NUMBER := 1010;
  TYPE layer_lock_t IS RECORD (qel_id INTEGER, layer_id INTEGER, autolock VARCHAR2(1),
                               lock_type VARCHAR2(1), minx INTEGER, miny INTEGER,
                               maxx INTEGER, maxy INTEGER);
  TYPE state_lock_t IS RECORD (qel_id INTEGER, state_id INTEGER, autolock VARCHAR2(1),
                               lock_type VARCHAR2(1));
  TYPE table_lock_t IS RECORD (qel_id INTEGER, registration_id INTEGER, lock_type VARCHAR2(1));
  TYPE object_lock_t IS RECORD (qel_id INTEGER, object_id INTEGER, object_type INTEGER,
                                application_id INTEGER, autolock VARCHAR2(1),
                                lock_type VARCHAR2(1));
  PROCEDURE add_layer_lock (lock_in IN lock_util.layer_lock_t);
  PROCEDURE modify_layer_lock (lock_in IN lock_util.layer_lock_t);
  PROCEDURE delete_layer_lock (qel_id_in IN INTEGER, layer_id_in IN INTEGER, autolock_in IN VARCHAR2);
  PROCEDURE delete_layer_locks_by_qel_id (qel_id_in IN INTEGER);
  PROCEDURE add_state_lock (lock_in IN lock_util.state_lock_t);
  PROCEDURE delete_state_lock (qel_id_in IN INTEGER, state_id_in IN INTEGER, autolock_in IN VARCHAR2);
  PROCEDURE delete_state_locks_by_qel_id (qel_id_in IN INTEGER);
  PROCEDURE add_table_lock (lock_in IN lock_util.table_lock_t);
  PROCEDURE delete_table_lock (qel_id_in IN INTEGER, registration_id_in IN INTEGER);
  PROCEDURE delete_table_locks_by_qel_id (qel_id_in IN INTEGER);
  PROCEDURE add_object_lock (lock_in IN lock_util.object_lock_t);
  PROCEDURE delete_object_lock (lock_in IN lock_util.object_lock_t);
  PROCEDURE delete_object_locks_by_qel_id (qel_id_in IN INTEGER);
  PROCEDURE delete_all_locks_by_qel_id (qel_id_in IN INTEGER);
  PROCEDURE delete_all_locks_by_pid (pid_in IN INTEGER);
END lock_util;
