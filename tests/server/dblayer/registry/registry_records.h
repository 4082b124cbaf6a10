// Filling the host records of the registry tests.
#pragma once

#include <algorithm>
#include <string>

#include "qel_types.h"

namespace repotest {

// Copies text into a record's text field, terminated (the caller sizes it).
inline void put_text(SE_WCHAR *dst, const std::u16string &text) {
  std::copy(text.begin(), text.end(), dst);
  dst[text.size()] = 0;
}

}  // namespace repotest
