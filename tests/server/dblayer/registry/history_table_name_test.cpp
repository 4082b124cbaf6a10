// The history table name of a registration: the host's archive look-up,
// asked by the table's qualified name as SQL writes it (the table as
// stored: "Gsq" in its quotes, never joined as GIS.Gsq, which names GSQ),
// when the host has one; else the archive's own row, whose absence is the
// look-up's status with nothing written.
#include <gtest/gtest.h>

#include <string>

#include "db_access.h"
#include "db_registry.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class HistoryTableName : public RepositoryTest {};

int S_host_archive(void *context, const SE_WCHAR *table, int32_t, SE_ArchiveInfo *info) {
  *static_cast<std::u16string *>(context) = table;
  db_wcopy(info->history_table, DB_QUALIFIED_NAME_UNITS, u"GIS.FROM_HOST_H");
  return 0;
}

TEST_F(HistoryTableName, FromTheHostOrTheArchive) {
  SE_Registration reg{};
  reg.registration_id = 9;
  db_wcopy(reg.owner, DB_OWNER_NAME_UNITS, u"GIS");
  db_wcopy(reg.table_name, DB_TABLE_NAME_UNITS, u"PARCELS");
  SE_WCHAR out[DB_QUALIFIED_NAME_UNITS] = u"untouched";
  EXPECT_NE(db_make_history_table_name(conn(), &reg, out), 0) << "no archive of registration 9";
  EXPECT_EQ(utf8(out), "untouched");

  const struct {
    const char16_t *table;
    const char *asked;
  } cases[] = {{u"PARCELS", "GIS.PARCELS"}, {u"Gsq", "GIS.\"Gsq\""}, {u"Gx q", "GIS.\"Gx q\""}};
  for (const auto &c : cases) {
    db_wcopy(reg.table_name, DB_TABLE_NAME_UNITS, c.table);
    std::u16string asked;
    void *context = conn()->host_block.host_context;
    auto callback = conn()->host_block.host_archive_info_cb;
    conn()->host_block.host_context = &asked;
    conn()->host_block.host_archive_info_cb = S_host_archive;
    int rc = db_make_history_table_name(conn(), &reg, out);
    conn()->host_block.host_context = context;
    conn()->host_block.host_archive_info_cb = callback;
    EXPECT_EQ(rc, 0) << c.asked;
    EXPECT_EQ(utf8(out), "GIS.FROM_HOST_H");
    EXPECT_EQ(utf8(asked), c.asked);
  }
  EXPECT_EQ(db_make_history_table_name(conn(), nullptr, out), SE_INVALID_POINTER);
}

}  // namespace
}  // namespace repotest
