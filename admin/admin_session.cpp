// The session of one qeladmin run: the password (environment or terminal,
// never the command line), the library's log (to --log or QEL_ERRLOG, and
// to standard error with -v; nowhere else), the progress display of steps
// that take longer than a second (on a terminal), the messages, and the
// confirmation.
//
// Invariants:
//   1. Results go to standard output, errors, progress and the log to
//      standard error: a script reads a command's answer from stdout alone.
//   2. The password is kept only as long as the run and wiped at its end.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "qel_convert.h"
#include "qel_status.h"
#include "qeladmin.h"

namespace qeladmin {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kShowAfter = std::chrono::seconds(1);
constexpr auto kRepeatAfter = std::chrono::seconds(10);

void S_writer(void *context, int level, const char *line) {
  static_cast<Session *>(context)->library_line(level, line);
}

// A library log line that names a step ("STATES table being created...").
bool S_is_step(const char *line) {
  size_t n = std::strlen(line);
  return n > 3 && std::strcmp(line + n - 3, "...") == 0;
}

}  // namespace

// The step under way, and a watcher that shows it once it has lasted a
// second (and every ten seconds after that).
struct Session::Progress {
  std::mutex lock;
  std::condition_variable wake;
  std::string step;
  Clock::time_point since, shown_at;
  bool busy = false, shown = false, stop = false;
  std::thread watcher;

  FILE *out;
  Progress(bool show, FILE *to) : out(to) {
    if (show) watcher = std::thread([this] { watch(); });
  }
  ~Progress() {
    {
      std::lock_guard<std::mutex> g(lock);
      stop = true;
    }
    wake.notify_all();
    if (watcher.joinable()) watcher.join();
  }
  void set(const std::string &text, bool is_busy) {
    std::lock_guard<std::mutex> g(lock);
    step = text;
    busy = is_busy;
    since = Clock::now();
    shown = false;
  }
  void watch() {
    std::unique_lock<std::mutex> g(lock);
    while (!stop) {
      wake.wait_for(g, std::chrono::milliseconds(200));
      if (!busy || step.empty()) continue;
      auto now = Clock::now();
      if (!shown && now - since >= kShowAfter) {
        std::fprintf(out, "  %s\n", step.c_str());
        shown = true;
        shown_at = now;
      } else if (shown && now - shown_at >= kRepeatAfter) {
        long seconds = long(std::chrono::duration_cast<std::chrono::seconds>(now - since).count());
        std::fprintf(out, "  still at: %s (%ld s)\n", step.c_str(), seconds);
        shown_at = now;
      }
    }
  }
};

Session::Session(const Options &o) : o_(o) {
  // Copies of the program's standard streams, which a library call's
  // redirection leaves alone.
  FILE *out = fdopen(dup(STDOUT_FILENO), "w");
  FILE *err = fdopen(dup(STDERR_FILENO), "w");
  if (out && err) {
    setvbuf(out, nullptr, _IOLBF, 0);
    setvbuf(err, nullptr, _IONBF, 0);
    out_ = out;
    err_ = err;
  } else {
    if (out) std::fclose(out);
    if (err) std::fclose(err);
  }
  // Progress is for a person watching a terminal; scripts get the results.
  progress_ = std::make_unique<Progress>(o.verbosity == 1 && isatty(STDERR_FILENO), err_);
}

Session::~Session() {
  progress_.reset();
  SES_errlog_close(log_);
  SES_errlog_close(file_);
  std::fill(password_.begin(), password_.end(), '\0');
  if (out_ != stdout) std::fclose(out_);
  if (err_ != stderr) std::fclose(err_);
}

int Session::call(const std::function<int()> &fn) {
  std::fflush(stdout);
  std::fflush(stderr);
  FILE *aside = tmpfile();
  int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
  bool redirected = aside && saved_out >= 0 && saved_err >= 0 &&
                    dup2(fileno(aside), STDOUT_FILENO) >= 0 &&
                    dup2(fileno(aside), STDERR_FILENO) >= 0;
  int rc = fn();
  std::fflush(stdout);
  std::fflush(stderr);
  if (saved_out >= 0) dup2(saved_out, STDOUT_FILENO), close(saved_out);
  if (saved_err >= 0) dup2(saved_err, STDERR_FILENO), close(saved_err);
  if (aside) {
    if (redirected && o_.verbosity >= 2) {
      std::rewind(aside);
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, aside)) > 0) std::fwrite(buf, 1, n, err_);
    }
    std::fclose(aside);
  }
  return rc;
}

bool Session::start() {
  std::string path = o_.log_path;
  const char *env = std::getenv("QEL_ERRLOG");
  if (path.empty() && env) path = env;
  if (!path.empty() && SES_errlog_open(path.c_str(), &file_) != SE_SUCCESS) {
    error("cannot open the log file \"%s\": %s", path.c_str(), std::strerror(errno));
    return false;
  }
  if (SES_errlog_open_writer(S_writer, this, &log_) != SE_SUCCESS) {
    error("out of memory");
    return false;
  }
  // Trace and statistics lines only where they were asked for.
  SES_errlog_set_level(log_, file_ || o_.verbosity >= 3 ? 1 : 0);
  return read_password();
}

void Session::library_line(int level, const char *line) {
  if (file_) SES_print_qelerr(file_, level, "%s", line);
  if (o_.verbosity >= 3 || (o_.verbosity == 2 && level == 0)) std::fprintf(err_, "%s\n", line);
  if (level == 0 && S_is_step(line)) progress_->set(line, true);
}

void Session::begin(const std::string &step) { progress_->set(step + "...", true); }

void Session::end() { progress_->set("", false); }

bool Session::read_password() {
  const char *env = std::getenv("QEL_ADMIN_PASSWORD");
  if (env) {
    password_ = env;
    unsetenv("QEL_ADMIN_PASSWORD");  // not passed on, not left in the environment
    return true;
  }
  if (!isatty(STDIN_FILENO)) {
    error("no password: set QEL_ADMIN_PASSWORD or run qeladmin on a terminal");
    return false;
  }
  std::fprintf(err_, "Password for %s: ", o_.login.c_str());
  termios old{};
  tcgetattr(STDIN_FILENO, &old);
  termios quiet_tty = old;
  quiet_tty.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet_tty);
  char line[256] = {};
  bool got = std::fgets(line, sizeof line, stdin) != nullptr;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  std::fprintf(err_, "\n");
  if (!got) {
    error("no password given");
    return false;
  }
  line[std::strcspn(line, "\r\n")] = 0;
  password_ = line;
  explicit_bzero(line, sizeof line);
  return true;
}

std::u16string Session::logon_password() const {
  return wide(o_.connect.empty() ? password_ : password_ + "@" + o_.connect);
}

void Session::say(const char *fmt, ...) const {
  if (o_.verbosity == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(out_, fmt, ap);
  va_end(ap);
  std::fprintf(out_, "\n");
  std::fflush(out_);
}

void Session::error(const char *fmt, ...) const {
  std::fflush(out_);
  std::fprintf(err_, "qeladmin: ");
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(err_, fmt, ap);
  va_end(ap);
  std::fprintf(err_, "\n");
}

void Session::detail(const char *fmt, ...) const {
  std::fprintf(err_, "  ");
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(err_, fmt, ap);
  va_end(ap);
  std::fprintf(err_, "\n");
}

bool confirmed(const Session &s, const std::string &what) {
  if (s.options().yes) return true;
  if (!isatty(STDIN_FILENO)) {
    s.error("%s: not confirmed; without a terminal, add --yes to confirm", what.c_str());
    return false;
  }
  std::fprintf(s.err(), "%s. Are you sure? (y/N): ", what.c_str());
  std::fflush(s.err());
  char line[50] = {};
  if (!std::fgets(line, sizeof line, stdin) || (line[0] != 'y' && line[0] != 'Y')) {
    s.error("%s: not confirmed; nothing changed", what.c_str());
    return false;
  }
  return true;
}

std::string upper(std::string s) {
  for (char &ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

std::u16string wide(const std::string &s) {
  std::u16string out(s.size() + 1, u'\0');
  if (SES_wstrfromUTF8(out.data(), s.c_str(), LONG(out.size())) != 0) return u"";
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

std::string narrow(const SE_WCHAR *w) {
  if (!w) return "";
  std::string out(std::char_traits<char16_t>::length(w) * 3 + 1, '\0');
  SES_awstrcpy(out.data(), w);
  out.resize(std::strlen(out.c_str()));
  return out;
}

namespace {

// The home installed beside the program: <prefix>/share/qeldb/qelhome for
// <prefix>/bin/qeladmin; empty when there is none.
std::string S_installed_home() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = 0;
  std::string dir(exe);
  dir = dir.substr(0, dir.rfind('/'));
  std::string home = dir.substr(0, dir.rfind('/')) + "/share/qeldb/qelhome";
  return access(home.c_str(), R_OK) == 0 ? home : "";
}

}  // namespace

std::string home_of(const Options &o) {
  if (!o.home.empty()) return o.home;
  const char *env = std::getenv("QELHOME");
  if (env && *env) return env;
  std::string installed = S_installed_home();
  return installed.empty() ? QEL_DEFAULT_HOME : installed;
}

bool Session::settle_home() {
  std::string home = home_of(o_);
  if (home[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
      error("cannot resolve the installation home %s: the current folder is unknown (%s).",
            home.c_str(), std::strerror(errno));
      return false;
    }
    home = std::string(cwd) + "/" + home;
  }
  o_.home = home;
  struct stat st;
  const char *why = nullptr;
  if (stat(home.c_str(), &st) != 0)
    why = std::strerror(errno);
  else if (!S_ISDIR(st.st_mode))
    why = "not a folder";
  else if (access(home.c_str(), R_OK | X_OK) != 0)
    why = std::strerror(errno);
  if (!why) return true;
  error("the installation home %s cannot be read: %s.", home.c_str(), why);
  detail("Name the installation home with -H or QELHOME.");
  return false;
}

std::string default_home() {
  std::string installed = S_installed_home();
  return installed.empty() ? QEL_DEFAULT_HOME : installed;
}

}  // namespace qeladmin
