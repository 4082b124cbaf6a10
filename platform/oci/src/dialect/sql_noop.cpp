// Statements accepted without a server effect: the one list. Each form is
// a row saying why nothing a client can observe changes on this server; a
// form whose Oracle effect would be observable is not here and is refused
// (ORA-03001) or carried out. The session parameters of ALTER SESSION are
// sorted here too: which have an effect, which are diagnostics only.
// Not here: where each form is parsed (sql_ddl, sql_admin, sql_types,
// plsql_trigger, sql_alter_drop).
#include "xlat.h"

namespace oci_pg {

namespace {

struct NoOpRow {
  NoOp form;
  const char *statement;
  const char *why;
};

constexpr NoOpRow kNoOps[] = {
    {NoOp::StorageClauses,
     "ALTER TABLE t <storage, logging, parallel, cache, compression clauses> | MOVE; the same "
     "clauses (skipped) in "
     "CREATE TABLE / INDEX",
     "the server places and logs rows itself; no row, column or constraint changes"},
    {NoOp::Diagnostics,
     "ALTER SESSION SET SQL_TRACE | STATISTICS_LEVEL | EVENTS | OPTIMIZER_* | *_AREA_SIZE | ...",
     "tracing, statistics, plan choices and work memory of the session; results are the same"},
    {NoOp::SessionSwitch,
     "ALTER SESSION ENABLE | DISABLE | FORCE PARALLEL ..., CLOSE DATABASE LINK",
     "parallel execution and database links do not exist here"},
    {NoOp::SystemSetting, "ALTER SYSTEM <anything but KILL SESSION>",
     "instance tuning (flush caches, checkpoints, parameters) with no effect on results"},
    {NoOp::Recompile, "ALTER TRIGGER ... COMPILE",
     "an object that exists here is valid, and a unit that did not compile was never kept: nothing "
     "to recompile"},
    {NoOp::RollbackSegment, "SET TRANSACTION USE ROLLBACK SEGMENT r",
     "undo is managed by the server"},
    {NoOp::SequenceWithoutOptions, "ALTER SEQUENCE s <no option>", "nothing is asked to change"},
    {NoOp::TypeBody, "DROP TYPE BODY t", "type bodies cannot be created here, so none exists"},
    {NoOp::Statistics, "ANALYZE INDEX | CLUSTER ...",
     "optimizer statistics of an index; results are the same"},
    {NoOp::UserStorage,
     "ALTER USER u DEFAULT TABLESPACE | TEMPORARY TABLESPACE | QUOTA | PROFILE ...",
     "tablespaces, quotas and resource profiles do not exist here"},
    {NoOp::RecycleBin, "PURGE RECYCLEBIN | USER_RECYCLEBIN",
     "a dropped table is gone at once here, so the recycle bin is always empty"},
};

// ALTER SESSION SET parameters that only tune or trace the session.
constexpr const char *kQuietParameters[] = {"SQL_TRACE",
                                            "TIMED_STATISTICS",
                                            "STATISTICS_LEVEL",
                                            "EVENTS",
                                            "TRACEFILE_IDENTIFIER",
                                            "MAX_DUMP_FILE_SIZE",
                                            "CURSOR_SHARING",
                                            "DB_FILE_MULTIBLOCK_READ_COUNT",
                                            "SORT_AREA_SIZE",
                                            "HASH_AREA_SIZE",
                                            "WORKAREA_SIZE_POLICY",
                                            "SKIP_UNUSABLE_INDEXES",
                                            "PLSQL_OPTIMIZE_LEVEL",
                                            "PLSQL_CODE_TYPE",
                                            "PLSQL_DEBUG",
                                            "PLSQL_WARNINGS",
                                            "RECYCLEBIN",
                                            "DDL_LOCK_TIMEOUT",
                                            "COMMIT_WRITE",
                                            "QUERY_REWRITE_ENABLED",
                                            "QUERY_REWRITE_INTEGRITY",
                                            "STAR_TRANSFORMATION_ENABLED",
                                            "RESULT_CACHE_MODE",
                                            "SESSION_CACHED_CURSORS",
                                            "USE_STORED_OUTLINES",
                                            "CREATE_STORED_OUTLINES",
                                            "SQLTUNE_CATEGORY",
                                            "GLOBAL_NAMES",
                                            nullptr};

}  // namespace

std::string no_op(NoOp) { return kNoOp; }

const char *no_op_reason(NoOp form) {
  for (const NoOpRow &r : kNoOps)
    if (r.form == form) return r.why;
  return nullptr;
}

SessionParameter session_parameter_kind(const std::string &name) {
  if (name == "CURRENT_SCHEMA" || name == "ISOLATION_LEVEL" || name == "NLS_DATE_FORMAT" ||
      name == "NLS_TIMESTAMP_FORMAT" || name == "NLS_TIMESTAMP_TZ_FORMAT" || name == "TIME_ZONE")
    return SessionParameter::Effect;
  if (name.rfind("NLS_", 0) == 0) return SessionParameter::Nls;
  if (name.rfind("OPTIMIZER_", 0) == 0 || name.rfind("PARALLEL_", 0) == 0 ||
      name.rfind("_", 0) == 0)
    return SessionParameter::Quiet;
  for (const char *const *p = kQuietParameters; *p; ++p)
    if (name == *p) return SessionParameter::Quiet;
  return SessionParameter::Unknown;
}

}  // namespace oci_pg
