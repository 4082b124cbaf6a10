// Captures the host log lines written while it is alive, for tests
// that assert what reaches the log (and what never does).
#pragma once

#include <string>
#include <vector>

#include "qel_log.h"

namespace dbtest {

class LogCapture {
 public:
  LogCapture() { SES_errlog_set_capture(&LogCapture::hook, this); }
  ~LogCapture() { SES_errlog_set_capture(nullptr, nullptr); }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  const std::vector<std::string> &lines() const { return lines_; }
  bool contains(const std::string &text) const {
    for (const auto &l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static void hook(void *self, SE_ERRLOG, int, const char *line) {
    static_cast<LogCapture *>(self)->lines_.emplace_back(line);
  }
  std::vector<std::string> lines_;
};

}  // namespace dbtest
