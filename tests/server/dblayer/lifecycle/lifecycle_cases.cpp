// The table of cases: every geometry storage in every table mode with
// every extra column, each with the status its combination must give and
// the known faults it waits for (each naming the issue that mends it; the
// check comes back when the entry goes).
#include "lifecycle_case.h"
#include "qel_status.h"

namespace lifecycle {
namespace {

const Awaiting kPlan3 = {Check::SearchWindowOnly,
                         "issue 33: a search without an attribute condition runs no attribute "
                         "statement: its rows come back with NULL attribute columns"};
const char *const kDefinerDynamicSql =
    "platform: dynamic SQL inside another user's definer-rights package is refused "
    "(version_util.delete_states: ORA-03001) - reported, not in issues 32-35";

bool S_versioned(Mode m) { return m == Mode::Versioned || m == Mode::ArchiveTable; }

Case S_case(Storage s, Mode m, Extra e) {
  Case c{s, m, e};
  // Refusals the Parts require.
  if (s == Storage::Sdo && e == Extra::XmlType) {
    c.refused = -320;  // an SDO_GEOMETRY layer takes no table with other object columns
    return c;
  }
  // Faults mended elsewhere.
  c.awaiting = {kPlan3};
  if (S_versioned(m)) c.awaiting.push_back({Check::DeleteStates, kDefinerDynamicSql});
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
