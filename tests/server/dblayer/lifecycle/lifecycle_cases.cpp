// The table of cases: every geometry storage in every table mode with
// every extra column, each with the status its combination must give and
// the known faults it waits for (each naming the issue that mends it; the
// check comes back when the entry goes).
#include "lifecycle_case.h"
#include "qel_status.h"

namespace lifecycle {
namespace {

const Awaiting kLogOrder = {
    Check::QueryLogOrder,
    "issue 33: host ORDER BY with a log file (ORDER BY written before the log-file condition)"};
const Awaiting kPlan3 = {Check::SearchWindowOnly,
                         "issue 33: searches drop the stream's restrictions (plan 3 runs no "
                         "attribute statement: the attribute columns come back NULL)"};
const char *const kSearchBinds =
    "issue 33: search binds missing (:max_date of query type 6: ORA-01008)";
const char *const kWkbOver64k =
    "issue 33: OGC WKB shapes over the 64 KB points define fail the search (-57)";
const char *const kXmlVersioned =
    "issue 32: DB_registered_table_multiversion refuses tables with XML columns (-83)";
const char *const kHistoryInRows =
    "issue 32: history-in-row tables with a feature-table layer or XML columns refuse "
    "updates (-83)";
const char *const kSdoAnnoArray =
    "issue 32: SDO layers with annotation columns, array inserts (crash)";
const char *const kCascadeSave =
    "issue 32: the feature table's cascade trigger stays with versioning on (save to base: "
    "ORA-20013)";
const char *const kCascadeMakeBase =
    "issue 32: the feature table's cascade trigger stays with versioning on (make-state-base "
    "deletes the shapes adds rows still name)";
const char *const kSharedFeatures =
    "issue 34: history rows share feature ids (DB_archive_delete does not split them)";
const char *const kDefinerDynamicSql =
    "platform: dynamic SQL inside another user's definer-rights package is refused "
    "(version_util.delete_states: ORA-03001) - reported, not in issues 32-35";

bool S_feature_table(Storage s) {
  return s == Storage::Binary || s == Storage::Lob || s == Storage::Wkb;
}
bool S_versioned(Mode m) { return m == Mode::Versioned || m == Mode::ArchiveTable; }
bool S_xml(Extra e) { return e == Extra::XmlOwn || e == Extra::XmlType; }

Case S_case(Storage s, Mode m, Extra e) {
  Case c{s, m, e};
  // Refusals the Parts require.
  if (s == Storage::Sdo && e == Extra::XmlType) {
    c.refused = -320;  // an SDO_GEOMETRY layer takes no table with other object columns
    return c;
  }
  // A history table is not filled from a table with LONG RAW columns.
  if (m == Mode::ArchiveTable && e == Extra::LongRaw) c.refused = SE_NOT_SUPPORTED_FOR_OBJECT;
  // Faults mended elsewhere.
  c.awaiting = {kLogOrder, kPlan3};
  if (S_versioned(m) && S_xml(e)) c.awaiting.push_back({Check::Create, kXmlVersioned});
  if (m == Mode::ArchiveRows) {
    c.awaiting.push_back({Check::SearchWindow, kSearchBinds});
    c.awaiting.push_back({Check::SearchFilter, kSearchBinds});
    if (S_feature_table(s) || S_xml(e)) {
      c.awaiting.push_back({Check::UpdateShape, kHistoryInRows});
      c.awaiting.push_back({Check::UpdateAttr, kHistoryInRows});
      c.awaiting.push_back({Check::UpdateExtra, kHistoryInRows});
    }
  }
  if (s == Storage::Wkb) {
    c.awaiting.push_back({Check::SearchWindow, kWkbOver64k});
    c.awaiting.push_back({Check::SearchFilter, kWkbOver64k});
  }
  if (s == Storage::Sdo && e == Extra::Anno) c.awaiting.push_back({Check::Insert, kSdoAnnoArray});
  if (S_versioned(m)) {
    if (S_feature_table(s)) {
      c.awaiting.push_back({Check::SaveToBase, kCascadeSave});
      c.awaiting.push_back({Check::MakeStateBase, kCascadeMakeBase});
    }
    c.awaiting.push_back({Check::DeleteStates, kDefinerDynamicSql});
  }
  if (m == Mode::ArchiveTable && S_feature_table(s))
    c.awaiting.push_back({Check::HistoryEnd, kSharedFeatures});
  return c;
}

}  // namespace

std::vector<Case> all_cases() {
  std::vector<Case> out;
  for (Storage s : {Storage::Binary, Storage::Lob, Storage::Wkb, Storage::St, Storage::Sdo})
    for (Mode m : {Mode::Plain, Mode::Versioned, Mode::ArchiveRows, Mode::ArchiveTable})
      for (Extra e :
           {Extra::None, Extra::XmlOwn, Extra::XmlType, Extra::Raster, Extra::LongRaw, Extra::Anno})
        out.push_back(S_case(s, m, e));
  return out;
}

}  // namespace lifecycle
