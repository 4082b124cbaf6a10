// UTF-8 <-> UTF-16 conversions and the printf %s/%U paths on arbitrary bytes:
// no overrun, and valid text survives the round trip.
#include "qel_convert.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string utf8(reinterpret_cast<const char *>(data), size);
  std::vector<SE_WCHAR> w(size + 1);
  const LONG units = SES_WCharsFromAChars(w.data(), utf8.c_str(), -1);
  if (units > 0) {
    std::vector<char> back(size_t(units) * 3 + 1);
    if (SES_ACharsFromWChars(back.data(), w.data(), -1) < 0 ||
        std::strcmp(back.data(), utf8.c_str()) != 0)
      abort();
  }
  // The same bytes read as UTF-16 units (lone surrogates included).
  std::vector<SE_WCHAR> raw(size / 2 + 1, 0);
  std::memcpy(raw.data(), data, size / 2 * 2);
  std::vector<char> narrow(raw.size() * 3 + 1);
  SES_ACharsFromWChars_n(narrow.data(), narrow.size(), raw.data(), -1);
  SES_awstrcpy(narrow.data(), raw.data());

  SE_WCHAR out[64];
  SES_wsnprintf(out, 64, "%s|%.5s|%U|%.3U", utf8.c_str(), utf8.c_str(), raw.data(), raw.data());
  SES_wtoupper(raw.data(), 0, 0);
  SES_dstrchr(raw.data(), u'.', u'"', u'"');
  return 0;
}
