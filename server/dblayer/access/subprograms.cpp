// Child programs of the host: the two FIFO pairs through which the host
// talks to a child, starting a child (optionally as another user), signalling
// and probing it, and the one service thread that reaps ended children and
// hands each to the host's death handler.
//
// Invariants:
//   1. SIGUSR1 and SIGCHLD are blocked in every thread but the service
//      thread, which takes them with sigwait; a delivered one ends the
//      process (their disposition).
//   2. The death handler runs with Command_Mutex held, on the service thread,
//      except for the immediate reaping of SubPrograms_DeathHandling.
//   3. A child runs as another user only after the user's groups, group id
//      and user id have all been taken; otherwise it ends with status 1.
//   4. The process umask is never changed: the FIFO modes are set explicitly.
// Temporary files and message catalogues are temp_files.cpp and
// message_catalog.cpp.
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "qel_convert.h"
#include "qel_env.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr size_t kPipePathBytes = 512;
constexpr int kPairs = 2;
constexpr int kExecAttempts = 3;
enum ThreadCommand { kHandlingOff = 1, kHandleEnded = 2, kEndThread = 3 };

char Read_Pipe_Name[kPairs][kPipePathBytes];
char Write_Pipe_Name[kPairs][kPipePathBytes];
SubPrograms_DeathHandlerFn Death_Handler;
SubPrograms_StopHandlerFn Stop_Handler;
int Thread_Command;
pthread_mutex_t Command_Mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_t SIGCHLD_Handler_Thread;
sigset_t Old_Signal_Mask;
int Initialized;
volatile int In_Death_Handler;
// Set by the service thread as it ends; SubPrograms_End waits for it.
bool Thread_Ended = true;
pthread_cond_t Thread_Ended_Cond = PTHREAD_COND_INITIALIZER;

void S_child_signal_set(sigset_t *set) {
  sigemptyset(set);
  sigaddset(set, SIGUSR1);
  sigaddset(set, SIGCHLD);
}

extern "C" void S_exit_on_signal(int sig) try { _exit(sig); } catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void S_stop_on_signal(int) try {
  if (Stop_Handler) Stop_Handler();
  _exit(0);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Reaps every ended child, calling the death handler for each.
void S_reap_children() {
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid == 0) return;
    if (pid < 0) {
      if (errno == EINTR) continue;
      return;
    }
    In_Death_Handler = 1;
    if (Death_Handler) Death_Handler(pid, status);
    In_Death_Handler = 0;
  }
}

void S_mark_thread_ended() {
  Thread_Ended = true;
  pthread_cond_broadcast(&Thread_Ended_Cond);
}

// The service thread: woken by SIGCHLD (a child ended) or SIGUSR1 (look at
// the command); reaps under Command_Mutex while the command says so. On its
// end it reaps the children that ended meanwhile, so none stays a zombie.
extern "C" void *S_service_thread(void *) try {
  sigset_t set;
  S_child_signal_set(&set);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  for (;;) {
    int sig = 0;
    sigwait(&set, &sig);
    pthread_mutex_lock(&Command_Mutex);
    if (Thread_Command == kEndThread) {
      S_reap_children();
      S_mark_thread_ended();
      pthread_mutex_unlock(&Command_Mutex);
      return nullptr;
    }
    if (Thread_Command == kHandleEnded) S_reap_children();
    pthread_mutex_unlock(&Command_Mutex);
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

void S_remove_fifos(int last_pair) {
  for (int i = 0; i <= last_pair; i++) {
    unlink(Read_Pipe_Name[i]);
    unlink(Write_Pipe_Name[i]);
  }
}

// Replaces whatever is at path by a FIFO of mode 0666.
bool S_make_fifo(const char *path) {
  unlink(path);
  if (mkfifo(path, 0600) != 0) return false;
  return chmod(path, 0666) == 0;
}

bool S_name_fifos(const char *dir, const char *name) {
  for (int i = 0; i < kPairs; i++) {
    char leaf[kPipePathBytes];
    snprintf(leaf, sizeof leaf, "qel_client_to_server_FIFO_%s_%d", name, i);
    if (SES_pathcat(Read_Pipe_Name[i], kPipePathBytes, dir, leaf) != 0) return false;
    snprintf(leaf, sizeof leaf, "qel_server_to_client_FIFO_%s_%d", name, i);
    if (SES_pathcat(Write_Pipe_Name[i], kPipePathBytes, dir, leaf) != 0) return false;
  }
  return true;
}

int S_start_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_mutex_lock(&Command_Mutex);
  Thread_Command = kHandleEnded;
  int rc = 0;
  if (Thread_Ended) {  // a service thread still running is kept
    Thread_Ended = false;
    rc = pthread_create(&SIGCHLD_Handler_Thread, &attr, S_service_thread, nullptr);
    if (rc != 0) Thread_Ended = true;
  }
  pthread_mutex_unlock(&Command_Mutex);
  pthread_attr_destroy(&attr);
  return rc == 0 ? 0 : SE_FAILURE;
}

// What the child needs, all prepared before the fork.
struct ChildPlan {
  const char *program;
  char **argv;
  bool as_user;
  bool user_known;
  const char *user;
  uid_t uid;
  gid_t gid;
  char *ld_path;  // "LD_LIBRARY_PATH=..." for a child run as a user
};

[[noreturn]] void S_exec_child(const ChildPlan &plan) {
  if (plan.as_user) {
    if (setuid(0) != 0) { /* not root: the checks below decide */
    }
    if (!plan.user_known) _exit(1);
    if (initgroups(plan.user, plan.gid) != 0 && getuid() == 0) _exit(1);
    if (setgid(plan.gid) != 0 || setuid(plan.uid) != 0) _exit(1);
    if (getuid() != plan.uid || getgid() != plan.gid) _exit(1);
    SES_putenv(plan.ld_path);
  }
  for (int attempt = 1;; attempt++) {
    execvp(plan.program, plan.argv);
    if ((errno != EAGAIN && errno != ENOMEM) || attempt == kExecAttempts) break;
    sleep(1);
  }
  perror("execvp");
  _exit(1);
}

// Opens the pair's FIFOs. 0 or -1 (nothing left open).
int S_open_pair(int pair, int *read_fd, int *write_fd) {
  *read_fd = open(Read_Pipe_Name[pair], O_RDWR | O_CLOEXEC);
  if (*read_fd < 0) return SE_FAILURE;
  *write_fd = open(Write_Pipe_Name[pair], O_RDWR | O_CLOEXEC);
  if (*write_fd < 0) {
    close(*read_fd);
    *read_fd = -1;
    return SE_FAILURE;
  }
  return 0;
}

// program, the n caller arguments, this process's id, the two FIFO paths,
// a null. The caller frees the vector and entry n + 1.
char **S_build_argv(int pair, const char *program, int32_t n, va_list ap) {
  auto **argv = static_cast<char **>(calloc(static_cast<size_t>(n) + 5, sizeof(char *)));
  char *pid_text = static_cast<char *>(malloc(24));
  if (!argv || !pid_text) {
    free(argv);
    free(pid_text);
    return nullptr;
  }
  argv[0] = const_cast<char *>(program);
  for (int32_t i = 0; i < n; i++) argv[i + 1] = va_arg(ap, char *);
  snprintf(pid_text, 24, "%d", static_cast<int>(getpid()));
  argv[n + 1] = pid_text;
  argv[n + 2] = Read_Pipe_Name[pair];
  argv[n + 3] = Write_Pipe_Name[pair];
  return argv;
}

// Steps shared by both starts: FIFOs, argument vector, fork.
int32_t S_start(const ChildPlan &base, int32_t pair, int *read_fd, int *write_fd, int32_t n,
                va_list ap) {
  if (pair < 0 || pair >= kPairs || n < 0 || !read_fd || !write_fd || !base.program)
    return SE_FAILURE;
  if (S_open_pair(pair, read_fd, write_fd) != 0) return SE_FAILURE;
  ChildPlan plan = base;
  plan.argv = S_build_argv(pair, plan.program, n, ap);
  if (!plan.argv) return SE_OUT_OF_MEMORY;
  pid_t pid = fork();
  if (pid == 0) {
    close(*read_fd);
    close(*write_fd);
    S_exec_child(plan);
  }
  free(plan.argv[n + 1]);
  free(plan.argv);
  if (pid < 0) {
    perror("fork");
    close(*read_fd);
    close(*write_fd);
    return SE_FAILURE;
  }
  return pid;
}

// May this process run a child as uid/gid? Root may; anyone else only as
// itself.
bool S_may_switch_to(uid_t uid, gid_t gid) {
  if (geteuid() == 0) return true;
  return uid == getuid() && uid == geteuid() && gid == getgid() && gid == getegid();
}

}  // namespace

extern "C" {

int32_t SubPrograms_Initialize(const char *dir, const char *name,
                               SubPrograms_DeathHandlerFn handler) try {
  if (!dir || !name) return SE_FAILURE;
  Death_Handler = handler;
  if (!S_name_fifos(dir, name)) return SE_FAILURE;
  pthread_setconcurrency(2);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = S_exit_on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  sigaction(SIGCHLD, &sa, nullptr);
  sigset_t set;
  S_child_signal_set(&set);
  pthread_sigmask(SIG_BLOCK, &set, &Old_Signal_Mask);
  if (S_start_thread() != 0) return SE_FAILURE;
  for (int i = 0; i < kPairs; i++) {
    if (!S_make_fifo(Read_Pipe_Name[i]) || !S_make_fifo(Write_Pipe_Name[i])) {
      S_remove_fifos(i);
      return SE_FAILURE;
    }
  }
  Initialized = 1;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int32_t SubPrograms_StartProgram(void *, int32_t pair, const char *program, int *read_fd,
                                 int *write_fd, void *, int32_t n, ...) try {
  ChildPlan plan{program, nullptr, false, false, nullptr, 0, 0, nullptr};
  va_list ap;
  va_start(ap, n);
  int32_t rc = S_start(plan, pair, read_fd, write_fd, n, ap);
  va_end(ap);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int32_t SubPrograms_StartProgramAsUser(void *, int32_t pair, const char *home, int *read_fd,
                                       int *write_fd, const SE_WCHAR *user, void *, void *,
                                       int32_t n, ...) try {
  if (!home || !user) return SE_FAILURE;
  char user8[256];
  char program[kPipePathBytes], bin[kPipePathBytes], ld_path[kPipePathBytes + 40];
  if (SES_ACharsFromWChars_n(user8, sizeof user8, user, -1) < 0) return SE_FAILURE;
  if (SES_pathcat(bin, sizeof bin, home, "bin") != 0 ||
      SES_pathcat(program, sizeof program, bin, "wokad") != 0)
    return SE_FAILURE;
  snprintf(ld_path, sizeof ld_path, "LD_LIBRARY_PATH=%s/lib:/usr/lib", home);
  ChildPlan plan{program, nullptr, true, false, user8, 0, 0, ld_path};
  plan.user_known = SES_GetUserUIDnGID(user8, &plan.uid, &plan.gid) == 0;
  if (plan.user_known && !S_may_switch_to(plan.uid, plan.gid)) return SE_NO_PERMISSIONS;
  va_list ap;
  va_start(ap, n);
  int32_t rc = S_start(plan, pair, read_fd, write_fd, n, ap);
  va_end(ap);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int32_t SubPrograms_StopProgram(int32_t pid) try {
  return kill(pid, SIGTERM) == 0 ? 0 : SE_SIGNAL_NOT_SENT;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int32_t SubPrograms_TerminateProgram(int32_t pid) try {
  return kill(pid, SIGKILL) == 0 ? 0 : SE_SIGNAL_NOT_SENT;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int32_t SubPrograms_ProgramAlive(int32_t pid) try {
  return kill(pid, 0) == 0 ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void SubPrograms_DeathHandling(int32_t on) try {
  pthread_mutex_lock(&Command_Mutex);
  if (!on) {
    Thread_Command = kHandlingOff;
    pthread_mutex_unlock(&Command_Mutex);
    return;
  }
  bool was_off = Thread_Command == kHandlingOff;
  pthread_mutex_unlock(&Command_Mutex);
  if (was_off) S_reap_children();
  pthread_mutex_lock(&Command_Mutex);
  if (Thread_Command == kHandlingOff) Thread_Command = kHandleEnded;
  pthread_mutex_unlock(&Command_Mutex);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void SubPrograms_SaveDeathHandling(void) try {
  sigset_t set;
  S_child_signal_set(&set);
  pthread_sigmask(SIG_BLOCK, &set, &Old_Signal_Mask);
  if (Initialized != 1) return;
  pthread_mutex_lock(&Command_Mutex);
  if (!Thread_Ended) pthread_kill(SIGCHLD_Handler_Thread, SIGUSR1);
  pthread_mutex_unlock(&Command_Mutex);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void SubPrograms_End(void) try {
  if (Initialized == 0) return;
  S_remove_fifos(kPairs - 1);
  // From the death handler on the service thread, which holds the mutex
  // and cannot wait for its own end.
  bool on_service_thread = In_Death_Handler == 1 && !Thread_Ended &&
                           pthread_equal(pthread_self(), SIGCHLD_Handler_Thread);
  if (on_service_thread) {
    Thread_Command = kEndThread;  // the service thread holds the mutex
  } else {
    pthread_mutex_lock(&Command_Mutex);
    Thread_Command = kEndThread;
    if (!Thread_Ended) pthread_kill(SIGCHLD_Handler_Thread, SIGUSR1);
    while (!Thread_Ended) pthread_cond_wait(&Thread_Ended_Cond, &Command_Mutex);
    pthread_mutex_unlock(&Command_Mutex);
  }
  if (on_service_thread) pthread_kill(SIGCHLD_Handler_Thread, SIGUSR1);
  // SIGUSR1 and SIGCHLD stay blocked here: their dispositions still end
  // the process.
  pthread_sigmask(SIG_BLOCK, &Old_Signal_Mask, nullptr);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void SubPrograms_OnStop(SubPrograms_StopHandlerFn handler) try {
  Stop_Handler = handler;
  struct sigaction sa, old_int;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = S_stop_on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, &old_int);
  if (old_int.sa_handler == SIG_IGN) signal(SIGINT, SIG_IGN);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void SubPrograms_StopHandling(int32_t on) try {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(on ? SIG_UNBLOCK : SIG_BLOCK, &set, nullptr);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void SubPrograms_ThreadExit(int32_t status) {
  pthread_exit(reinterpret_cast<void *>(static_cast<intptr_t>(status)));
}

}  // extern "C"
