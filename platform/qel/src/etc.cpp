/* etc.cpp -- the settings an installation home keeps for the host in its
 * etc folder: the service name (etc/services.qel) and the database
 * initialisation settings (etc/dbinit.qel).
 */
#include "qel_env.h"
#include "qel_status.h"

#include <strings.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

/* Calls each line of home/etc/name that says something (neither blank nor
 * a "#" comment), from its first character that is no blank, without its
 * line end. false when the file cannot be opened. */
template <typename Each>
bool S_each_setting(const char *home, const char *name, Each each) {
  char path[4096];
  if (home == nullptr || home[0] == 0 || SES_pathcat(path, sizeof path, home, "etc") != 0 ||
      SES_pathcat(path, sizeof path, path, name) != 0)
    return false;
  FILE *f = std::fopen(path, "r");
  if (f == nullptr) return false;
  std::string line;
  for (int c = 0; c != EOF;) {
    c = std::fgetc(f);
    if (c != '\n' && c != EOF) {
      line += char(c);
      continue;
    }
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] != '#') {
      std::string text = line.substr(first);
      while (!text.empty() && text.back() == '\r') text.pop_back();
      if (!each(text)) break;
    }
    line.clear();
  }
  std::fclose(f);
  return true;
}

}  // namespace

extern "C" {

int Etc_service_get(const char *home, char *service, size_t capacity) {
  if (service == nullptr || capacity == 0) return SE_INVALID_POINTER;
  service[0] = 0;
  try {
    std::string found;
    S_each_setting(home, "services.qel", [&](const std::string &line) {
      found = line.substr(0, line.find_first_of(" \t#"));
      return false;
    });
    if (found.empty()) return SE_FAILURE;
    if (found.size() >= capacity) return SE_INVALID_PARAM_VALUE;
    std::memcpy(service, found.c_str(), found.size() + 1);
    return SE_SUCCESS;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
}

int Etc_dbinit_set(const char *home, const char *service, int32_t flags) {
  (void)service;
  (void)flags;
  try {
    S_each_setting(home, "dbinit.qel", [](const std::string &line) {
      const std::string text = line.substr(0, line.find_last_not_of(" \t") + 1);
      const bool set = strncasecmp(text.c_str(), "set ", 4) == 0,
                 unset = strncasecmp(text.c_str(), "unset ", 6) == 0;
      if (!set && !unset) return true;
      const size_t at = text.find_first_not_of(' ', set ? 4 : 6);
      if (at == std::string::npos) return true;
      const std::string setting = text.substr(at);
      const size_t eq = setting.find('=');
      if (set ? eq != std::string::npos && eq > 0 : eq == std::string::npos)
        SES_putenv(setting.c_str());
      return true;
    });
    return SE_SUCCESS;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
}

}  // extern "C"
