// The table of cases: every geometry storage in every table mode with
// every extra column, each with the status its combination must give and
// the known faults it waits for (an entry names the fault and the issue
// that mends it, and its check comes back when it goes).
#include "lifecycle_case.h"
#include "qel_status.h"

namespace lifecycle {
namespace {

Case S_case(Storage s, Mode m, Extra e) {
  Case c{s, m, e};
  // Refusals the library must give.
  if (s == Storage::Sdo && e == Extra::XmlType) {
    c.refused = -320;  // an SDO_GEOMETRY layer takes no table with other object columns
    return c;
  }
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
  // The history's first fill of a LONG RAW table with the spatial types'
  // shapes, over more rows than one array fetch holds: each row of every
  // array reads its shape whole from the state's rows.
  for (Storage s : {Storage::St, Storage::Sdo}) {
    Case c = S_case(s, Mode::ArchiveTable, Extra::LongRaw);
    c.features = 320;
    out.push_back(c);
  }
  return out;
}

}  // namespace lifecycle
