/* The guard of one service the program starts. It runs the service in a
 * process group of its own and ends that whole group
 *   - when the program asks (a byte on the control socket),
 *   - when the service itself ends (what it left behind goes with it),
 *   - when the program ends without asking: crashed, killed, its display
 *     gone. The kernel closes the program's end of the control socket however
 *     the program ends, so the guard sees the end of the stream; it first runs
 *     the cleanup command it was given (for a few seconds at most).
 * Signals that ask a process to end (SIGTERM, SIGINT, SIGHUP) sent to the
 * guard are passed on to the service's group.
 *
 *   service-guard CLEANUP_COUNT [CLEANUP_PROGRAM CLEANUP_ARG...] PROGRAM [ARG...]
 *
 * Both programs are full paths. The service gets the guard's standard
 * streams, working folder and environment; the control socket is descriptor
 * 3. The guard reports once on it, 8 bytes: 0 and the service's process id
 * (which is also its group's id), or the error of the failed start and 0.
 * The guard ends with the service's exit status, or 128 + the signal that
 * ended it.
 *
 * It travels inside the program and links nothing but the C library: the
 * program is a large process, and a copy of it left waiting beside each
 * service would hold on to the pages the program changes afterwards. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kControl = 3, kMaxCleanupArgs = 32, kCleanupMs = 10000 };

static int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

static void report(int32_t error, int32_t pid) {
  int32_t message[2] = {error, pid};
  const char* data = (const char*)message;
  size_t left = sizeof message;
  while (left > 0) {
    /* Without SIGPIPE: a program that is already gone must not end the guard. */
    ssize_t put = send(kControl, data, left, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    data += put;
    left -= (size_t)put;
  }
}

static pid_t wait_for(pid_t pid, int* status) {
  pid_t got;
  while ((got = waitpid(pid, status, 0)) < 0 && errno == EINTR) {
  }
  return got;
}

/* Starts argv as a child that dies with this process (its parent-death
 * signal), in a process group of its own when `own_group`. The child's error
 * when it cannot be started. */
static pid_t start_child(char* const argv[], int own_group, int* error) {
  int exec_report[2];
  if (pipe2(exec_report, O_CLOEXEC) != 0) {
    *error = errno;
    return -1;
  }
  const pid_t guard = getpid();
  sigset_t all, saved;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &saved);
  const pid_t pid = vfork();
  if (pid == 0) {
    if (own_group) setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int failure = ESRCH;
    if (getppid() == guard) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, NULL);
      execve(argv[0], argv, environ);
      failure = errno;
    }
    (void)!write(exec_report[1], &failure, sizeof failure);
    _exit(127);
  }
  const int fork_error = errno;
  sigprocmask(SIG_SETMASK, &saved, NULL);
  close(exec_report[1]);
  if (pid < 0) {
    close(exec_report[0]);
    *error = fork_error;
    return -1;
  }
  /* The pipe closes when the exec succeeds; a failed one writes its error. */
  int failure = 0;
  ssize_t got;
  while ((got = read(exec_report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  close(exec_report[0]);
  if (got == (ssize_t)sizeof failure) {
    int status;
    wait_for(pid, &status);
    *error = failure;
    return -1;
  }
  return pid;
}

static int64_t now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* Runs the cleanup command and waits for it, for a few seconds at most. */
static void run_cleanup(char* const argv[], int signals) {
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    close(null);
  }
  int error = 0;
  const pid_t pid = start_child(argv, 0, &error);
  if (pid < 0) return;
  const int64_t deadline = now_ms() + kCleanupMs;
  for (;;) {
    siginfo_t info;
    memset(&info, 0, sizeof info);
    if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG) == 0 && info.si_pid == pid) return;
    const int64_t left = deadline - now_ms();
    if (left <= 0) break;
    struct pollfd watch = {signals, POLLIN, 0};
    if (poll(&watch, 1, (int)left) > 0) {
      struct signalfd_siginfo drained;
      (void)!read(signals, &drained, sizeof drained);
    }
  }
  kill(pid, SIGKILL);
  int status;
  wait_for(pid, &status);
}

int main(int argc, char** argv) {
  if (argc < 3) return 125;
  char* end = NULL;
  const long cleanup_count = strtol(argv[1], &end, 10);
  if (*end != '\0' || cleanup_count < 0 || cleanup_count > kMaxCleanupArgs || 2 + cleanup_count >= argc) return 125;
  char* cleanup[kMaxCleanupArgs + 1];
  for (long i = 0; i < cleanup_count; ++i) cleanup[i] = argv[2 + i];
  cleanup[cleanup_count] = NULL;
  char** service_argv = argv + 2 + cleanup_count;

  /* Run from a descriptor, it would be known by the descriptor's number. */
  prctl(PR_SET_NAME, "service-guard");
  /* Nothing of the program's but the control socket reaches the service. */
  close_range(kControl + 1, ~0U, 0);
  fcntl(kControl, F_SETFD, FD_CLOEXEC);

  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGHUP);
  sigprocmask(SIG_BLOCK, &watched, NULL);
  const int signals = signalfd(-1, &watched, SFD_CLOEXEC);
  if (signals < 0) {
    report(errno, 0);
    return 127;
  }

  int error = 0;
  const pid_t service = start_child(service_argv, 1, &error);
  report(service < 0 ? error : 0, service < 0 ? 0 : service);
  if (service < 0) return 127;

  for (;;) {
    struct pollfd watch[2] = {{kControl, POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(watch, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watch[1].revents & POLLIN) {
      struct signalfd_siginfo signal;
      if (read(signals, &signal, sizeof signal) == (ssize_t)sizeof signal && signal.ssi_signo != SIGCHLD)
        kill(-service, (int)signal.ssi_signo);
      siginfo_t info;
      memset(&info, 0, sizeof info);
      /* Looked at without reaping: while the service is not reaped, its
       * group's number cannot pass to anyone else. */
      if (waitid(P_PID, (id_t)service, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == service) {
        kill(-service, SIGKILL);
        int status;
        wait_for(service, &status);
        return exit_code(status);
      }
    }
    if (watch[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char request;
      const ssize_t got = read(kControl, &request, 1);
      if (got < 0 && errno == EINTR) continue;
      const int orphaned = got <= 0;
      if (orphaned && cleanup_count > 0) run_cleanup(cleanup, signals);
      kill(-service, SIGKILL);
      int status;
      wait_for(service, &status);
      /* Whatever the cleanup left in the guard's own group goes too, the guard with it. */
      if (orphaned) kill(0, SIGKILL);
      return exit_code(status);
    }
  }
  kill(-service, SIGKILL);
  return 1;
}
