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
  // The trace level of the first line holding text; -1 when none does.
  int level_of(const std::string &text) const {
    for (size_t i = 0; i < lines_.size(); i++)
      if (lines_[i].find(text) != std::string::npos) return levels_[i];
    return -1;
  }

 private:
  static void hook(void *self, SE_ERRLOG, int level, const char *line) {
    static_cast<LogCapture *>(self)->lines_.emplace_back(line);
    static_cast<LogCapture *>(self)->levels_.push_back(level);
  }
  std::vector<std::string> lines_;
  std::vector<int> levels_;
};

}  // namespace dbtest
