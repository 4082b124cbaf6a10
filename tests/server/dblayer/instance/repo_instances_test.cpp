// Instances against the real server: the master schema's INSTANCES table,
// registering, scanning and unregistering instances through instances_util,
// the name checks and the user check's refusals; a host condition cannot
// widen the scan past the database-user filter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "db_instance.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class Instances : public MasterSchemaTest {
 protected:
  static std::string scan(DB_ConnectionRecord *c) {
    std::string out;
    SE_InstanceRecord r;
    int rc = DB_instance_scan(c, 1, nullptr, &r);
    for (; rc == 0; rc = DB_instance_scan(c, 2, nullptr, &r))
      out += (out.empty() ? "" : ",") + utf8(r.name) + ":" + std::to_string(r.instance_id);
    EXPECT_EQ(rc, SE_FINISHED);
    EXPECT_EQ(DB_instance_scan(c, 2, nullptr, &r), SE_NO_SCAN_OPEN);  // the end closed the scan
    return out;
  }
};

TEST_F(Instances, RegisterScanAndUnregister) {
  auto master = open(u"QEL", u"QEL");
  // Start from no instance at all, whatever ran before.
  SE_InstanceRecord r;
  std::vector<int32_t> ids;
  for (int rc = DB_instance_scan(master->get(), 1, nullptr, &r); rc == 0;
       rc = DB_instance_scan(master->get(), 2, nullptr, &r))
    ids.push_back(r.instance_id);
  for (int32_t id : ids) ASSERT_EQ(DB_sp_instances_def_delete(master->get(), id), 0);
  ASSERT_EQ(DB_sp_instances_def_insert(master->get(), nullptr), 0)
      << utf8((*master)->xerr.message) << utf8((*master)->xerr.detail);
  auto user = open(u"R_INST", u"R_INST");
  ASSERT_EQ(DB_sp_instances_def_insert(user->get(), nullptr), 0)
      << utf8((*user)->xerr.message) << utf8((*user)->xerr.detail);
  std::string listed = scan(user->get());
  ASSERT_EQ(listed.rfind("QEL:0,R_INST:", 0), 0u) << listed;
  int32_t user_id = std::stoi(listed.substr(13));
  EXPECT_GT(user_id, 0);  // from the master schema's sequence
  int32_t count = 0;
  EXPECT_EQ(DB_instance_get_instances_count(user->get(), &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(DB_instance_instancename_exists(user->get()), 1);
  EXPECT_EQ(DB_instance_dependent_instances_exist(master->get()), 1);

  const struct {
    const char16_t *name;
    int status;
  } names[] = {{u"r_inst", -417}, {u"QEL", -417}, {u"NOBODY", 0}, {u"x') OR ('1'='1", 0}};
  for (const auto &n : names)
    EXPECT_EQ(DB_check_user_schema(user->get(), n.name), n.status) << utf8(n.name);

  SE_WCHAR **list = nullptr;
  ASSERT_EQ(db_instance_get_instance_name_list(user->get(), &count, &list), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(utf8(list[1]), "R_INST");
  for (int i = 0; i < count; i++) free(list[i]);
  free(list);

  // A where condition from outside must stay one condition.
  EXPECT_EQ(DB_instance_scan(user->get(), 1, u"1=1) OR (1=1", &r), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(DB_instance_scan(user->get(), 1, u"instance_id > 0", &r), 0);
  EXPECT_EQ(utf8(r.owner), "R_INST");
  EXPECT_EQ(DB_instance_scan(user->get(), 3, nullptr, &r), 0);

  ASSERT_EQ(DB_sp_instances_def_delete(user->get(), user_id), 0);
  EXPECT_EQ(scan(user->get()), "QEL:0");
  EXPECT_EQ(DB_sp_instances_def_delete(user->get(), user_id), -1);  // the package's refusal, -20001
  EXPECT_NE(utf8((*user)->xerr.message).find("instances_util.delete_instances"), std::string::npos);
  ASSERT_EQ(DB_sp_instances_def_insert(user->get(), nullptr), 0);  // back for the other tests
}

TEST_F(Instances, UserCheckRefusesUsersOfOtherInstances) {
  auto user = open(u"R_INST", u"R_INST");
  if (DB_instance_instancename_exists(user->get()) == 0) {
    ASSERT_EQ(DB_sp_instances_def_insert(user->get(), nullptr), 0);
  }
  EXPECT_EQ(db_instance_check_user(user->get()), 0);  // the owner itself
  // A user without registered tables in this instance.
  auto plain = open(u"R_INST", instancetest::kPlainUser);
  EXPECT_EQ(db_instance_check_user(plain->get()), SE_INSTANCE_USER_NOT_ALLOWED);
  // The owner of a user-schema instance on the main instance.
  auto on_master = open(u"QEL", u"R_INST");
  EXPECT_EQ(db_instance_check_user(on_master->get()), SE_INSTANCE_NOT_ALLOWED);
  // Once the user has a registered table there, it may.
  exec(user->get(),
       u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
       u"registration_date) "
       u"VALUES (1, 'T', '" +
           std::u16string(instancetest::kPlainUser) + u"', 0, 0)");
  EXPECT_EQ(db_instance_check_user(plain->get()), 0);
}

// A user whose tables another instance's registry holds may not become an
// instance of its own (-561): the count adds the owner's rows of every other
// instance's TABLE_REGISTRY and never those of the user's own instance. A
// registry that cannot be read ends the count, and the scan, with -51.
TEST_F(Instances, TablesRegisteredElsewhereRefuseTheRegistration) {
  auto master = open(u"QEL", u"QEL");
  if (DB_instance_instancename_exists(master->get()) == 0) {
    ASSERT_EQ(DB_sp_instances_def_insert(master->get(), nullptr), 0);
  }
  auto inst = open(u"R_INST", u"R_INST");
  if (DB_instance_instancename_exists(inst->get()) == 0) {
    ASSERT_EQ(DB_sp_instances_def_insert(inst->get(), nullptr), 0);
  }
  make_instance_schema(u"R_ELSE");
  {
    BareSchema schema(u"R_ELSE");
    ASSERT_EQ(DB_instance_registry_table_create(schema.get(), nullptr), 0);
  }
  auto user = open(u"R_ELSE", u"R_ELSE");
  const std::u16string row =
      u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
      u"registration_date) VALUES ";
  exec(master->get(), row + u"(9101, 'ROADS', 'R_ELSE', 0, 0)");
  exec(inst->get(), row + u"(9102, 'RIVERS', 'R_ELSE', 0, 0)");
  exec(user->get(), row + u"(1, 'OWN', 'R_ELSE', 0, 0)");

  int32_t count = 0;
  ASSERT_EQ(DB_instance_hasregdata_inother_instances(user->get(), &count), 0)
      << utf8((*user)->xerr.message);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(DB_sp_instances_def_insert(user->get(), nullptr), SE_OWNER_HAS_OTHER_TABLES);
  EXPECT_EQ(DB_instance_instancename_exists(user->get()), 0) << "not registered";

  QELOCIExecuteFault("table_registry where owner", 1652);
  count = 0;
  EXPECT_EQ(DB_instance_hasregdata_inother_instances(user->get(), &count), SE_DB_IO_ERROR);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ((*user)->xerr.dbms_error, 1652);
  SE_InstanceRecord r;
  EXPECT_EQ(DB_instance_scan(user->get(), 2, nullptr, &r), SE_NO_SCAN_OPEN) << "the scan ended";

  exec(master->get(), u"DELETE FROM table_registry WHERE registration_id = 9101");
  exec(inst->get(), u"DELETE FROM table_registry WHERE registration_id = 9102");
  ASSERT_EQ(DB_sp_instances_def_insert(user->get(), nullptr), 0) << utf8((*user)->xerr.message);
  count = 0;
  ASSERT_EQ(DB_instance_hasregdata_inother_instances(user->get(), &count), 0);
  EXPECT_EQ(count, 0) << "the user's own instance is not counted";
  int32_t id = -1;
  ASSERT_EQ(DB_instance_scan(user->get(), 1, u"instance_name = 'R_ELSE'", &r), 0);
  id = r.instance_id;
  DB_instance_scan(user->get(), 3, nullptr, &r);
  EXPECT_EQ(DB_sp_instances_def_delete(user->get(), id), 0);
}

// An INSTANCES row whose user is gone is never scanned: the host's
// condition is one operand of the scan's own, so an OR in it cannot reach
// past the database-user filter.
TEST_F(Instances, ConditionsStayInsideTheUserFilter) {
  auto master = open(u"QEL", u"QEL");
  const std::u16string gone = u"R_USER_GONE";
  instancetest::sys_exec(u"DELETE FROM QEL.INSTANCES WHERE instance_name = '" + gone + u"'");
  ASSERT_EQ(instancetest::sys_exec(u"INSERT INTO QEL.INSTANCES (instance_id, instance_name, "
                                   u"creation_date, status) SELECT NVL(MAX(instance_id), 0) + "
                                   u"100000, '" +
                                   gone + u"', SYSDATE, 0 FROM QEL.INSTANCES"),
            0);
  for (const char16_t *where : {u"", u"1=1 OR 1=1", u"instance_name = 'R_USER_GONE' OR 1=1"}) {
    SE_InstanceRecord r;
    std::string names;
    int rc = DB_instance_scan(master->get(), 1, where, &r);
    for (; rc == 0; rc = DB_instance_scan(master->get(), 2, nullptr, &r))
      names += utf8(r.name) + ",";
    EXPECT_EQ(rc, SE_FINISHED) << utf8(where);
    EXPECT_EQ(names.find("R_USER_GONE"), std::string::npos) << utf8(where) << ": " << names;
  }
  instancetest::sys_exec(u"DELETE FROM QEL.INSTANCES WHERE instance_name = '" + gone + u"'");
}

}  // namespace
}  // namespace repotest
