// Fuzzes the readers of result values in binary format: arbitrary bytes as
// a value of each scalar kind, and as a composite or array value of a few
// wire types (numbers, text, bytea, timestamps with time zone, a nested
// composite, arrays of numbers and of composites, and a type naming
// itself) must never crash, whatever the bytes say.
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert.h"

namespace {

using oci_pg::WireType;
using oci_pg::WireTypes;

const WireTypes &S_types() {
  static const WireTypes types = [] {
    WireTypes t;
    constexpr Oid kNumeric = 1700, kText = 25, kBytea = 17, kTimestampTz = 1184, kDate = 1082;
    t[kNumeric] = WireType{};
    t[kText] = WireType{};
    t[kBytea] = WireType{};
    t[kTimestampTz] = WireType{};
    t[kDate] = WireType{};
    t[1231] = WireType{'a', kNumeric, {}, 1, false};                 // numeric[]
    t[90000] = WireType{'c', 0, {kNumeric, kNumeric, kNumeric}, 1};  // a point
    t[90001] = WireType{'d', 1231, {}, 1};                           // a collection
    t[90002] = WireType{'c', 0, {kNumeric, 90000, 90001, kText, kBytea, kTimestampTz}, 1};
    t[90003] = WireType{'a', 90002, {}, 1};  // an array of composites
    t[90004] = WireType{'d', 90004, {}, 1};  // a domain over itself
    return t;
  }();
  return types;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const char *v = reinterpret_cast<const char *>(data + 1);
  const int len = int(size - 1);
  std::string out;
  static const oci_pg::SrcKind kKinds[] = {oci_pg::SrcKind::Number,    oci_pg::SrcKind::Float,
                                           oci_pg::SrcKind::Int,       oci_pg::SrcKind::Date,
                                           oci_pg::SrcKind::Timestamp, oci_pg::SrcKind::TimestampTz,
                                           oci_pg::SrcKind::Text,      oci_pg::SrcKind::Bytes};
  const int zone = (int(data[0]) - 128) * 600;
  (void)oci_pg::binary_value_text(kKinds[data[0] % std::size(kKinds)], v, len, out, zone);
  static const Oid kTypes[] = {1231, 90000, 90001, 90002, 90003, 90004};
  (void)oci_pg::binary_structured_text(S_types(), kTypes[data[0] % std::size(kTypes)], v, len, zone,
                                       out);
  char number[22];
  oci_pg::Stored stored;
  (void)oci_pg::store_binary_number(v, len, SQLT_VNU, number, sizeof number, stored);
  return 0;
}
