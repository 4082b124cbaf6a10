// Child programs: the FIFO pairs, the argument vector a child receives,
// reaping through the death handler (on, off and on again), signals,
// running as another user, the refusal when this process may not switch
// users, and the clean end of the service (no FIFO, no zombie).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "db_access.h"
#include "qel_status.h"

namespace {

// The deaths the handler saw, by process id.
struct Deaths {
  std::mutex m;
  std::condition_variable cv;
  std::map<int32_t, std::pair<int, int32_t>> seen;  // pid -> (calls, status)
} g_deaths;

void record_death(int32_t pid, int32_t status) {
  std::lock_guard<std::mutex> lock(g_deaths.m);
  auto &entry = g_deaths.seen[pid];
  entry.first++;
  entry.second = status;
  g_deaths.cv.notify_all();
}

// Waits (a generous bound only against a hang) until the handler saw pid.
bool wait_for_death(int32_t pid, int32_t *status) {
  std::unique_lock<std::mutex> lock(g_deaths.m);
  bool seen = g_deaths.cv.wait_for(lock, std::chrono::seconds(60),
                                   [&] { return g_deaths.seen.count(pid); });
  if (seen && status) *status = g_deaths.seen[pid].second;
  return seen;
}

int death_calls(int32_t pid) {
  std::lock_guard<std::mutex> lock(g_deaths.m);
  auto it = g_deaths.seen.find(pid);
  return it == g_deaths.seen.end() ? 0 : it->second.first;
}

bool process_exists(int32_t pid) {
  return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0;
}

// 'Z' when pid is a zombie, '?' when it is gone.
char process_state(int32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

// One line from the descriptor (bounded against a hang).
std::string read_line(int fd) {
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) != 1 || read(fd, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

void write_script(const std::string &path, const std::string &body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
}

class SubPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qel_subprog_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    chmod(dir_.c_str(), 0755);
    for (int i = 0; i < 2; i++) {
      c2s_[i] = dir_ + "/qel_client_to_server_FIFO_srv1_" + std::to_string(i);
      s2c_[i] = dir_ + "/qel_server_to_client_FIFO_srv1_" + std::to_string(i);
    }
    std::ofstream(c2s_[0]) << "an old regular file";
    ASSERT_EQ(SubPrograms_Initialize(dir_.c_str(), "srv1", record_death), 0);
  }
  void TearDown() override {
    SubPrograms_End();
    for (int i = 0; i < 2; i++) {
      EXPECT_NE(access(c2s_[i].c_str(), F_OK), 0);
      EXPECT_NE(access(s2c_[i].c_str(), F_OK), 0);
    }
    ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }

  std::string dir_, c2s_[2], s2c_[2];
};

// Writes its whole argument vector, "|"-separated, into the client-to-server
// FIFO (its last argument but one).
const char kEchoArgs[] =
    "out=''; p1=''; p2=''\n"
    "for a in \"$0\" \"$@\"; do out=\"$out$a|\"; p2=$p1; p1=$a; done\n"
    "printf '%s\\n' \"$out\" > \"$p2\"\n";

TEST_F(SubPrograms, FifosArgumentsAndOneDeathPerChild) {
  for (int i = 0; i < 2; i++) {
    for (const std::string &p : {c2s_[i], s2c_[i]}) {
      struct stat st;
      ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
      EXPECT_TRUE(S_ISFIFO(st.st_mode)) << p;
      EXPECT_EQ(st.st_mode & 0777, 0666u) << p;
    }
  }
  std::string script = dir_ + "/echo_args";
  write_script(script, kEchoArgs);
  int rfd = -1, wfd = -1;
  int32_t pid =
      SubPrograms_StartProgram(nullptr, 1, script.c_str(), &rfd, &wfd, nullptr, 2, "-a", "-b");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(read_line(rfd),
            script + "|-a|-b|" + std::to_string(getpid()) + "|" + c2s_[1] + "|" + s2c_[1] + "|\n");
  int32_t status = -1;
  ASSERT_TRUE(wait_for_death(pid, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(SubPrograms_ProgramAlive(pid), 0);
  EXPECT_FALSE(process_exists(pid));  // reaped: no zombie
  close(rfd);
  close(wfd);
  SubPrograms_End();
  EXPECT_EQ(death_calls(pid), 1);

  int unused = -1;
  EXPECT_EQ(SubPrograms_StartProgram(nullptr, 2, script.c_str(), &unused, &unused, nullptr, 0),
            SE_FAILURE);
}

// With reaping off: starts "sh -c script" and waits (bounded against a hang)
// until it has ended and waits to be reaped.
int32_t start_unreaped(const char *script) {
  SubPrograms_DeathHandling(0);
  int rfd = -1, wfd = -1;
  int32_t pid = SubPrograms_StartProgram(nullptr, 0, "sh", &rfd, &wfd, nullptr, 2, "-c", script);
  if (pid <= 0) return pid;
  close(rfd);
  close(wfd);
  for (int i = 0; i < 6000 && process_state(pid) != 'Z'; i++) usleep(10000);
  return pid;
}

TEST_F(SubPrograms, HandlingOffKeepsTheDeadUntilTurnedOn) {
  int32_t pid = start_unreaped("exit 3");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(process_state(pid), 'Z');
  EXPECT_EQ(death_calls(pid), 0);
  SubPrograms_DeathHandling(1);  // reaps at once, in this thread
  EXPECT_EQ(death_calls(pid), 1);
  int32_t status = 0;
  ASSERT_TRUE(wait_for_death(pid, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
}

TEST_F(SubPrograms, EndReapsChildrenThatDiedWhileHandlingWasOff) {
  int32_t pid = start_unreaped("exit 0");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(process_state(pid), 'Z');
  SubPrograms_End();
  EXPECT_FALSE(process_exists(pid));
  EXPECT_EQ(death_calls(pid), 1);
}

TEST_F(SubPrograms, StopAndTerminate) {
  struct Case {
    int32_t (*send)(int32_t);
    int signal;
  } cases[] = {{SubPrograms_StopProgram, SIGTERM}, {SubPrograms_TerminateProgram, SIGKILL}};
  for (const Case &c : cases) {
    int rfd = -1, wfd = -1;
    int32_t pid =
        SubPrograms_StartProgram(nullptr, 0, "sh", &rfd, &wfd, nullptr, 2, "-c", "exec sleep 600");
    ASSERT_GT(pid, 0);
    close(rfd);
    close(wfd);
    EXPECT_EQ(SubPrograms_ProgramAlive(pid), 1);
    EXPECT_EQ(c.send(pid), 0);
    int32_t status = 0;
    ASSERT_TRUE(wait_for_death(pid, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    EXPECT_EQ(SubPrograms_ProgramAlive(pid), 0);
    EXPECT_EQ(c.send(pid), SE_SIGNAL_NOT_SENT);
  }
}

TEST_F(SubPrograms, RunsTheServerProgramAsAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  ASSERT_EQ(mkdir((dir_ + "/bin").c_str(), 0755), 0);
  chmod((dir_ + "/bin").c_str(), 0755);  // whatever the umask: the user must reach it
  write_script(
      dir_ + "/bin/wokad",
      "for a; do p2=$p1; p1=$a; done\n"
      "printf '%s %s %s %s\\n' \"$(id -u)\" \"$(id -g)\" \"$LD_LIBRARY_PATH\" \"$1\" > \"$p2\"\n");
  int rfd = -1, wfd = -1;
  int32_t pid = SubPrograms_StartProgramAsUser(nullptr, 0, dir_.c_str(), &rfd, &wfd, u"nobody",
                                               nullptr, nullptr, 1, "-x");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(read_line(rfd), "65534 65534 " + dir_ + "/lib:/usr/lib -x\n");
  int32_t status = -1;
  ASSERT_TRUE(wait_for_death(pid, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(rfd);
  close(wfd);

  // A user that does not exist: the child ends with status 1.
  pid = SubPrograms_StartProgramAsUser(nullptr, 0, dir_.c_str(), &rfd, &wfd, u"qel_no_such_user",
                                       nullptr, nullptr, 0);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for_death(pid, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  close(rfd);
  close(wfd);
}

TEST_F(SubPrograms, AnotherUserIsRefusedWhenThisProcessMayNotSwitch) {
  if (geteuid() != 0) {
    int rfd = -1, wfd = -1;
    EXPECT_EQ(SubPrograms_StartProgramAsUser(nullptr, 0, dir_.c_str(), &rfd, &wfd, u"root", nullptr,
                                             nullptr, 0),
              SE_NO_PERMISSIONS);
    return;
  }
  // Root: give up root in a copy of this process, then ask for another user.
  SubPrograms_DeathHandling(0);  // this test reaps its own copy
  pid_t copy = fork();
  ASSERT_GE(copy, 0);
  if (copy == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    int rfd = -1, wfd = -1;
    int32_t rc = SubPrograms_StartProgramAsUser(nullptr, 0, dir_.c_str(), &rfd, &wfd, u"daemon",
                                                nullptr, nullptr, 0);
    _exit(rc == SE_NO_PERMISSIONS && rfd == -1 && wfd == -1 ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(copy, &status, 0), copy);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  SubPrograms_DeathHandling(1);
}

TEST(SubProgramsDeathTest, EndWithoutAStartDoesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SubPrograms_End();
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

void announce_stop() { fprintf(stderr, "stop handler ran\n"); }

TEST(SubProgramsDeathTest, StopHandlerEndsTheProcessAndAnIgnoredInterruptStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signal(SIGINT, SIG_IGN);
        SubPrograms_OnStop(announce_stop);
        SubPrograms_StopHandling(1);
        raise(SIGINT);  // ignored: we go on
        fprintf(stderr, "interrupt ignored\n");
        raise(SIGTERM);
        _exit(7);
      },
      ::testing::ExitedWithCode(0), "interrupt ignored\nstop handler ran");
}

}  // namespace
