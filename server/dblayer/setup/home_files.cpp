// Files of the installation home (QELHOME): a file read whole, and one
// looked for in a list of the home's folders; and the conversions between
// their 8-bit text and UTF-16. What the files mean is the business of their
// readers (coordref_file.cpp, script_file.cpp).
#include <cstdio>
#include <cstring>
#include <new>

#include "qel_convert.h"
#include "qel_env.h"
#include "qel_status.h"
#include "setup_internal.h"

namespace setup {
namespace {

constexpr size_t kPathMax = 4096;

}  // namespace

int file_read(const char *path, std::string *text, bool *opened) {
  FILE *f = fopen(path, "rb");
  if (opened) *opened = f != nullptr;
  if (!f) return SE_HOME_FILE_NOT_FOUND;
  int status = 0;
  try {
    char chunk[65536];
    size_t n;
    text->clear();
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text->append(chunk, n);
    if (ferror(f) || text->empty()) status = SE_HOME_FILE_NOT_FOUND;
  } catch (const std::bad_alloc &) {
    status = SE_OUT_OF_MEMORY;
  }
  fclose(f);
  return status;
}

bool home_path(const char *dir, const char *name, std::string *path) {
  const char *home = SES_getenv("QELHOME");
  char folder[kPathMax], full[kPathMax];
  if (!home || !*home || SES_pathcat(folder, sizeof folder, home, dir) != 0 ||
      SES_pathcat(full, sizeof full, folder, name) != 0)
    return false;
  *path = full;
  return true;
}

int home_file_read(const char *const *dirs, const char *name, std::string *text,
                   std::string *path) {
  for (; *dirs; ++dirs) {
    if (!home_path(*dirs, name, path)) return SE_HOME_FILE_NOT_FOUND;
    bool opened = false;
    int rc = file_read(path->c_str(), text, &opened);
    if (opened) return rc;
  }
  return SE_HOME_FILE_NOT_FOUND;
}

std::string narrow(const SE_WCHAR *text) {
  if (!text) return "";
  std::string out(std::char_traits<char16_t>::length(text) * 3 + 1, '\0');
  SES_awstrcpy(out.data(), text);
  out.resize(strlen(out.c_str()));
  return out;
}

std::u16string widen(const std::string &text) {
  std::u16string out(text.size() + 1, u'\0');
  if (SES_wstrfromUTF8(out.data(), text.c_str(), out.size()) == 0) {
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out;
  }
  out.clear();
  for (unsigned char ch : text) out.push_back(ch);  // not UTF-8: read as Latin-1
  return out;
}

}  // namespace setup
