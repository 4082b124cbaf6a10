// Non-versioned archiving against the real server: enabling gives PARCELS
// its date columns, sequence, trigger, indexes, archives row and edit
// view, and disabling takes them away again; plain SQL on the edit view
// keeps the old versions, so that a query bound at a past moment sees the
// rows as they were; a UUID column's index and the registered archive
// columns follow the archiving.
#include <gtest/gtest.h>

#include <functional>

#include "archive_fixture.h"
#include "archive_internal.h"
#include "db_conn.h"
#include "db_instance.h"
#include "db_query.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "db_versioning.h"
#include "oci_fault.h"
#include "qel_status.h"

namespace archivetest {
namespace {

class NvArchive : public ArchiveTest {
 protected:
  std::string objects() {
    return list(
        u"SELECT object_type || ':' || object_name FROM user_objects WHERE object_name "
        u"LIKE 'ROZ%' OR object_name LIKE 'SYNC_ID%' OR object_name LIKE 'NVV%' OR "
        u"object_name LIKE 'PARCELS_EVW' OR object_name LIKE 'R1_QEL%' ORDER BY 1");
  }
  std::string columns() {
    return list(
        u"SELECT column_name FROM user_tab_columns WHERE table_name = 'PARCELS' ORDER BY "
        u"column_id");
  }
  // The columns of PARCELS' unique key on CODE, an index or a constraint.
  std::string unique_key() {
    return list(
        u"SELECT column_name FROM user_ind_columns WHERE index_name = 'PARCELS_CODE_UK' ORDER BY "
        u"column_position");
  }
  // Rows of PARCELS current at an OLE moment, read with the historical
  // binds of a query stream.
  std::string rows_at(double moment);
};

std::string NvArchive::rows_at(double moment) {
  BareStream s(conn());
  DB_ParameterValue values[2] = {{&moment, nullptr, nullptr, nullptr},
                                 {&moment, nullptr, nullptr, nullptr}};
  s->query.param_count = 2;
  s->query.param_values = values;
  DB_SDA_DEF sda;
  db_sda_init(conn(), &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 1;
  EXPECT_EQ(db_sda_prepare_stmt(&sda,
                                u"SELECT ID || '=' || NAME FROM PARCELS WHERE "
                                u"roz_from_date <= :i1 AND roz_to_date > :i2 ORDER BY ID"),
            0);
  EXPECT_EQ(db_archive_set_historical_utc_binds(s.get(), &sda), 0);
  return fetch_joined(conn(), &sda);
}

TEST_F(NvArchive, EnableAddsObjectsDisableRemovesThem) {
  make_parcels(5);
  const std::string before = objects();
  SE_Registration r = parcels();
  const int64_t moment = 1300000000;  // 2011-03-13 07:06:40 UTC
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, moment), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(columns(), "ID,NAME,CODE,ROZ_FROM_DATE,ROZ_TO_DATE,ROZ_ARCHIVE_OID");
  EXPECT_EQ(objects(),
            "INDEX:R1_QEL_ROWID_UK,INDEX:ROZ_CT1_1,INDEX:ROZ_CT2_1,INDEX:ROZ_CT3_1,"
            "SEQUENCE:SYNC_ID_SEQ_1,TRIGGER:NVV1_DELETE,TRIGGER:NVV1_INSERT,TRIGGER:NVV1_UPDATE,"
            "TRIGGER:ROZ_ARCHIVE_TR1,VIEW:PARCELS_EVW");
  EXPECT_EQ(q(u"SELECT uniqueness FROM user_indexes WHERE index_name = 'R1_QEL_ROWID_UK'"),
            "NONUNIQUE");
  EXPECT_EQ(unique_key(), "CODE,ROZ_TO_DATE");
  EXPECT_EQ(list(u"SELECT roz_archive_oid FROM parcels ORDER BY 1"), "1,2,3,4,5");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels WHERE roz_from_date = TO_TIMESTAMP('2011-03-13 "
              u"07:06:40','YYYY-MM-DD HH24:MI:SS')"),
            "5");
  run(u"INSERT INTO PARCELS_EVW (ID, NAME, CODE) VALUES (6, 'p6', 60)");
  EXPECT_EQ(q(u"SELECT roz_archive_oid FROM parcels WHERE id = 6"), "6");
  SE_ArchiveInfo info;
  ASSERT_EQ(DB_archive_get_info(conn(), kParcelsId, -1, &info), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(info.archive_date, moment);
  EXPECT_EQ(std::u16string(info.from_date_column), u"ROZ_FROM_DATE");
  EXPECT_EQ(std::u16string(info.history_table), owner() + u".PARCELS");
  EXPECT_EQ(q(u"SELECT object_flags FROM table_registry WHERE registration_id = 1"),
            std::to_string(DB_REG_HAS_ROWID | DB_REG_ARCHIVING));
  EXPECT_EQ(q(u"SELECT imv_view_name FROM table_registry WHERE registration_id = 1"),
            "PARCELS_EVW");

  run(u"UPDATE PARCELS_EVW SET NAME = 'changed' WHERE ID = 2");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels"), "7");  // the old version stays
  SE_Registration empty{};
  ASSERT_EQ(DB_archive_delete(conn(), kParcelsId, &empty, 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(objects(), before);
  EXPECT_EQ(columns(), "ID,NAME,CODE");
  EXPECT_EQ(unique_key(), "CODE");
  EXPECT_EQ(q(u"SELECT uniqueness FROM user_indexes WHERE index_name = 'R1_QEL_ROWID_UK'"),
            "UNIQUE");
  EXPECT_EQ(list(u"SELECT id || '=' || name FROM parcels ORDER BY id"),
            "1=p1,2=changed,3=p3,4=p4,5=p5,6=p6");
  EXPECT_EQ(DB_archive_get_info(conn(), kParcelsId, -1, &info), SE_ARCHIVE_NOEXIST);
}

// Enabling and disabling archiving and dropping and making the edit view
// run DDL, which would commit the host's open work: inside the host's
// user transaction each is refused before any change and the host's own
// row stays its to roll back; outside one each runs, in the order given.
TEST_F(NvArchive, InsideAUserTransactionArchivingAndItsViewAreNotChanged) {
  make_parcels(2);
  SE_Registration r = parcels();
  SE_Registration archiving = parcels();
  archiving.object_flags |= DB_REG_ARCHIVING;
  db_wcopy(archiving.imv_view_name, DB_TABLE_NAME_UNITS, u"PARCELS_EVW");
  SE_Registration empty{};
  const struct {
    const char *name;
    std::function<int()> run;
  } cases[] = {
      {"enable",
       [&] { return DB_archive_create_history(conn(), &r, nullptr, nullptr, nullptr, 0); }},
      {"drop the view", [&] { return DB_registered_table_delete_imv_view(conn(), &archiving); }},
      {"make the view", [&] { return DB_registered_table_create_imv_view(conn(), &archiving); }},
      {"disable", [&] { return DB_archive_delete(conn(), kParcelsId, &empty, 0); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = objects() + "/" + columns();
    ASSERT_EQ(DB_trans_user_start(conn()), 0);
    dbtest::exec(conn(), u"INSERT INTO parcels (id, name, code) VALUES (50, 'host', 500)");
    EXPECT_EQ(c.run(), SE_LOG_TABLES_FAILED);
    EXPECT_EQ(db_is_user_trans(conn()), 1);
    EXPECT_EQ(objects() + "/" + columns(), before);
    ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels WHERE id = 50"), "0");
    EXPECT_EQ(c.run(), 0) << utf8(conn()->xerr.message);
    EXPECT_NE(objects() + "/" + columns(), before);
  }
}

// Disabling reads the registration through the host's lookup by id when
// the host installed one: the host's answer decides, not the registry.
TEST_F(NvArchive, DisablingReadsTheRegistrationThroughTheHost) {
  make_parcels(2);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 1300000000), 0) << utf8(conn()->xerr.message);
  static SE_Registration held;
  held = parcels();
  static bool known;
  known = false;
  conn()->host_block.host_registration_by_id_cb = [](void *, int32_t id,
                                                     SE_Registration *out) -> int {
    if (!known || id != kParcelsId) return SE_REGISTRATION_NOEXIST;
    *out = held;
    return 0;
  };
  EXPECT_EQ(S_nv_archive_disable(conn(), kParcelsId), SE_REGISTRATION_NOEXIST);
  EXPECT_EQ(columns(), "ID,NAME,CODE,ROZ_FROM_DATE,ROZ_TO_DATE,ROZ_ARCHIVE_OID");
  known = true;
  EXPECT_EQ(S_nv_archive_disable(conn(), kParcelsId), 0) << utf8(conn()->xerr.message);
  conn()->host_block.host_registration_by_id_cb = nullptr;
  EXPECT_EQ(columns(), "ID,NAME,CODE");
}

// A registered UUID column's UUID_<n> index holds for current rows only
// while the table archives (unique over the column and ROZ_TO_DATE) and is
// the plain index on the column again afterwards; disabling also removes
// the registry rows of the archive columns the host registered.
TEST_F(NvArchive, UuidIndexAndRegisteredArchiveColumnsFollowTheArchiving) {
  make_parcels(2);
  run(u"ALTER TABLE PARCELS ADD GID NVARCHAR2(38)");
  run(u"UPDATE PARCELS SET GID = '{' || ID || '}'");
  run(u"CREATE INDEX UUID_1 ON PARCELS (GID)");
  SE_Registration r = parcels();
  ASSERT_EQ(DB_registered_column_metadata_create(conn(), &r, nullptr, 0), 0)
      << utf8(conn()->xerr.message);
  run(u"UPDATE column_registry SET object_flags = object_flags + 256 WHERE column_name = 'GID'");
  const std::u16string index_columns =
      u"SELECT column_name FROM user_ind_columns WHERE index_name = 'UUID_1' ORDER BY "
      u"column_position";
  const std::u16string uniqueness =
      u"SELECT uniqueness FROM user_indexes WHERE index_name = 'UUID_1'";
  const std::u16string archive_rows =
      u"SELECT column_name FROM column_registry WHERE table_name = 'PARCELS' AND column_name "
      u"LIKE 'ROZ%' ORDER BY 1";

  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(index_columns), "GID,ROZ_TO_DATE");
  EXPECT_EQ(q(uniqueness), "UNIQUE");
  // The host registers the table's columns again, archive columns included.
  ASSERT_EQ(DB_registered_column_metadata_update(conn(), &r, nullptr), 0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(list(archive_rows), "ROZ_ARCHIVE_OID,ROZ_FROM_DATE,ROZ_TO_DATE");

  SE_Registration empty{};
  ASSERT_EQ(DB_archive_delete(conn(), kParcelsId, &empty, 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(archive_rows), "");
  EXPECT_EQ(list(u"SELECT column_name FROM column_registry WHERE table_name = 'PARCELS' ORDER "
                 u"BY 1"),
            "CODE,GID,ID,NAME");
  EXPECT_EQ(list(index_columns), "GID");
  EXPECT_EQ(q(uniqueness), "NONUNIQUE");
}

// While the table archives, its unique indexes and unique or primary-key
// constraints hold for the current rows: each ends with ROZ_TO_DATE, and
// disabling takes that column out again; a function-based unique index is
// left as it is. A key that a foreign key references is refused (-83)
// before anything changes, naming the foreign key: archiving once dropped
// such foreign keys for good (DROP CONSTRAINT ... CASCADE).
TEST_F(NvArchive, UniqueKeysHoldForCurrentRowsOnly) {
  make_parcels(2);
  // The key on CODE as a user's constraint, which a foreign key can name.
  run(u"DROP INDEX PARCELS_CODE_UK");
  run(u"ALTER TABLE PARCELS ADD CONSTRAINT PARCELS_CODE_UK UNIQUE (CODE)");
  run(u"CREATE UNIQUE INDEX PARCELS_NC_UX ON PARCELS (NAME, CODE)");
  run(u"CREATE UNIQUE INDEX PARCELS_UPPER_UX ON PARCELS (UPPER(NAME))");
  run(u"CREATE TABLE PLOTS (PID INTEGER, CODE INTEGER, CONSTRAINT PLOTS_CODE_FK FOREIGN KEY "
      u"(CODE) REFERENCES PARCELS (CODE))");
  auto index_columns = [&](const char16_t *index) {
    return list(u"SELECT column_name FROM user_ind_columns WHERE index_name = '" +
                std::u16string(index) + u"' ORDER BY column_position");
  };
  const std::u16string foreign_keys =
      u"SELECT COUNT(*) FROM user_constraints WHERE constraint_name = 'PLOTS_CODE_FK'";
  SE_Registration r = parcels();
  const std::string before = columns() + " " + objects();
  EXPECT_EQ(S_nv_archive_enable(conn(), &r, 0), SE_NOT_SUPPORTED_FOR_OBJECT);
  EXPECT_EQ(utf8(conn()->xerr.detail), "PLOTS_CODE_FK");
  EXPECT_EQ(q(foreign_keys), "1") << "the user's foreign key stays";
  EXPECT_EQ(columns() + " " + objects(), before) << "nothing changed";
  EXPECT_EQ(unique_key(), "CODE");

  run(u"DROP TABLE PLOTS");
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(unique_key(), "CODE,ROZ_TO_DATE");
  EXPECT_EQ(index_columns(u"PARCELS_NC_UX"), "NAME,CODE,ROZ_TO_DATE");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_indexes WHERE index_name = 'PARCELS_UPPER_UX'"), "1");
  // A second version of object 1 under the same code is now allowed.
  run(u"UPDATE PARCELS_EVW SET NAME = 'q1' WHERE ID = 1");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM PARCELS WHERE CODE = 10"), "2");

  ASSERT_EQ(S_nv_archive_disable(conn(), kParcelsId), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(unique_key(), "CODE");
  EXPECT_EQ(index_columns(u"PARCELS_NC_UX"), "NAME,CODE");
}

// An enabling that stops while it rebuilds the user's unique keys (the
// second key's new form refused): the key being rebuilt is made again as
// it was, and the next enabling, which first clears what the failed one
// left, ends with every key in its archiving form. The clearing once
// dropped ROZ_TO_DATE under the keys already rebuilt, and the keys with it.
TEST_F(NvArchive, StoppedEnablingKeepsKeys) {
  make_parcels(2);
  run(u"CREATE UNIQUE INDEX PARCELS_NC_UX ON PARCELS (NAME, CODE)");
  auto index_columns = [&](const char16_t *index) {
    return list(u"SELECT column_name FROM user_ind_columns WHERE index_name = '" +
                std::u16string(index) + u"' ORDER BY column_position");
  };
  SE_Registration r = parcels();
  // Both keys are rebuilt, in the dictionary's order; the second refused.
  const std::string second =
      q(u"SELECT MAX(index_name) FROM user_indexes WHERE table_name = 'PARCELS' AND index_name "
        u"IN ('PARCELS_CODE_UK', 'PARCELS_NC_UX')");
  const std::string refused = second + " on";
  QELOCIExecuteFault(refused.c_str(), 54);
  EXPECT_NE(S_nv_archive_enable(conn(), &r, 0), 0);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ(unique_key() + " " + index_columns(u"PARCELS_NC_UX"),
            second == "PARCELS_NC_UX" ? "CODE,ROZ_TO_DATE NAME,CODE" : "CODE NAME,CODE,ROZ_TO_DATE")
      << "the refused key made again as it was";
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(unique_key(), "CODE,ROZ_TO_DATE");
  EXPECT_EQ(index_columns(u"PARCELS_NC_UX"), "NAME,CODE,ROZ_TO_DATE");
  ASSERT_EQ(S_nv_archive_disable(conn(), kParcelsId), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(unique_key(), "CODE");
  EXPECT_EQ(index_columns(u"PARCELS_NC_UX"), "NAME,CODE");
}

TEST_F(NvArchive, EmptyTableStartsItsSequenceAtOne) {
  make_parcels(0);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << utf8(conn()->xerr.message);
  run(u"INSERT INTO PARCELS_EVW (ID, NAME, CODE) VALUES (7, 'p7', 70)");
  EXPECT_EQ(q(u"SELECT roz_archive_oid FROM parcels"), "1");
  // Enabling again first clears what the first enabling made.
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT roz_archive_oid FROM parcels"), "1");
}

// A table that keeps history already is not enabled again: its closed
// versions, its archive columns and its catalogue row stay as they are
// (-218). Clearing it first once dropped the closed versions' dates with
// the archive columns.
TEST_F(NvArchive, EnablingATableThatKeepsHistoryIsRefused) {
  make_parcels(2);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 1300000000), 0) << utf8(conn()->xerr.message);
  run(u"UPDATE PARCELS_EVW SET NAME = 'changed' WHERE ID = 2");
  const std::string versions =
      list(u"SELECT id || '=' || name || ':' || roz_archive_oid FROM parcels ORDER BY 1");
  EXPECT_EQ(S_nv_archive_enable(conn(), &r, 0), SE_ARCHIVE_EXISTS);
  EXPECT_EQ(list(u"SELECT id || '=' || name || ':' || roz_archive_oid FROM parcels ORDER BY 1"),
            versions);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels WHERE roz_to_date < TO_TIMESTAMP('9000-01-01', "
              u"'YYYY-MM-DD')"),
            "1")
      << "the closed version keeps its dates";
  SE_ArchiveInfo info;
  EXPECT_EQ(DB_archive_get_info(conn(), kParcelsId, -1, &info), 0);
  EXPECT_EQ(info.archive_date, 1300000000);
}

TEST_F(NvArchive, PastMomentsSeeRowsAsTheyWere) {
  make_parcels(3);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << utf8(conn()->xerr.message);
  const double t0 = server_moment();
  run(u"INSERT INTO PARCELS_EVW (ID, NAME, CODE) VALUES (4, 'p4', 40)");
  const double t1 = server_moment();
  run(u"UPDATE PARCELS_EVW SET NAME = 'q2' WHERE ID = 2");
  const double t2 = server_moment();
  run(u"DELETE FROM PARCELS_EVW WHERE ID = 3");
  const double t3 = server_moment();
  EXPECT_EQ(rows_at(t0), "1=p1,2=p2,3=p3");
  EXPECT_EQ(rows_at(t1), "1=p1,2=p2,3=p3,4=p4");
  EXPECT_EQ(rows_at(t2), "1=p1,2=q2,3=p3,4=p4");
  EXPECT_EQ(rows_at(t3), "1=p1,2=q2,4=p4");
  EXPECT_EQ(list(u"SELECT id || '=' || name FROM parcels_evw ORDER BY id"), "1=p1,2=q2,4=p4");
}

// The edit view's triggers keep row ids: an insert without one takes the
// registration's next id, and an update that sets another id still closes
// and reopens the version under the old one, so its history stays one
// row's. No trigger of a fourth kind is made.
TEST_F(NvArchive, EditViewTriggersKeepRowIds) {
  static const char *const kPackages[] = {"version_user_ddl", nullptr};
  repotest::load_packages(owner(), kPackages);
  make_parcels(2);
  // The registration's row-id sequence, past the rows made.
  ASSERT_EQ(DBS_sequence_create(conn(), u"R1", 50, 1, DBS_NO_MAXVALUE, 0, -1), 0)
      << utf8(conn()->xerr.message);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 1300000000), 0) << utf8(conn()->xerr.message);
  run(u"INSERT INTO PARCELS_EVW (NAME, CODE) VALUES ('new', 90)");
  EXPECT_EQ(q(u"SELECT id FROM parcels WHERE code = 90"), "50");
  run(u"UPDATE PARCELS_EVW SET ID = 99, NAME = 'moved' WHERE ID = 2");
  EXPECT_EQ(list(u"SELECT id || '=' || name || (CASE WHEN roz_to_date > TIMESTAMP '9000-01-01 "
                 u"00:00:00' THEN ' open' ELSE ' closed' END) FROM parcels WHERE id IN (2, 99) "
                 u"ORDER BY roz_from_date"),
            "2=p2 closed,2=moved open");

  std::u16string text = u"left over";
  EXPECT_EQ(db_archive_make_nvv_trigger_create_statement(conn(), &r, nullptr, 0, 3, &text), 0);
  EXPECT_EQ(text, u"");
}

// The edit view's triggers write a new version's dates themselves, so a
// table whose date columns lost their defaults still keeps its history:
// an insert opens its version at the server's moment, an update closes
// the current version at the moment the new one opens.
TEST_F(NvArchive, EditViewTriggersWriteTheVersionDates) {
  make_parcels(2);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << utf8(conn()->xerr.message);
  run(u"ALTER TABLE parcels MODIFY (roz_from_date DEFAULT NULL, roz_to_date DEFAULT NULL)");
  const double before = server_moment();
  run(u"INSERT INTO PARCELS_EVW (ID, NAME, CODE) VALUES (3, 'p3', 30)");
  run(u"UPDATE PARCELS_EVW SET NAME = 'q2' WHERE ID = 2");
  const double after = server_moment();
  EXPECT_EQ(list(u"SELECT id || '=' || name FROM parcels_evw ORDER BY id"), "1=p1,2=q2,3=p3");
  // Each version opened between the two moments, the new ones open-ended.
  EXPECT_EQ(rows_at(before), "1=p1,2=p2");
  EXPECT_EQ(rows_at(after), "1=p1,2=q2,3=p3");
  EXPECT_EQ(
      list(u"SELECT id || '=' || name FROM parcels WHERE roz_to_date = "
           u"to_timestamp('12.31.9999 23:59:59.000','mm.dd.yyyy HH24:MI:SS.FF3') ORDER BY id"),
      "1=p1,2=q2,3=p3");
  EXPECT_EQ(q(u"SELECT CASE WHEN o.roz_to_date = n.roz_from_date THEN 'same' ELSE 'differ' END "
              u"FROM parcels o, parcels n WHERE o.id = 2 AND n.id = 2 AND o.name = 'p2' AND "
              u"n.name = 'q2'"),
            "same")
      << "the old version closes at the moment the new one opens";
}

}  // namespace
}  // namespace archivetest
