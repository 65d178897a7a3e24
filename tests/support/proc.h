// Child processes for tests and benchmarks: starting a program with its
// own environment, folder and output files, waiting for it with a time
// limit, stopping it, sampling its CPU time and memory from /proc, and a
// private X server (Xvfb) on a free display. Header-only.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

// The first entries, then this process's environment without the entries
// that start with any of the prefixes (such as "DISPLAY=" or "XDG_").
inline std::vector<std::string> proc_environ(const std::vector<std::string> &first,
                                             const std::vector<std::string> &drop = {}) {
  std::vector<std::string> env = first;
  for (char **e = environ; *e; e++) {
    std::string v = *e;
    bool dropped = false;
    for (const std::string &p : drop) dropped = dropped || v.rfind(p, 0) == 0;
    if (!dropped) env.push_back(v);
  }
  return env;
}

// Where a started program runs and writes: its folder (empty: this one) and
// the files its standard output and error go to (empty: /dev/null), emptied
// first unless append is set.
struct ProcIo {
  std::string dir, out, err;
  bool append = false;
};

// Starts args[0] with the arguments and the whole environment env; the pid,
// or -1 when it cannot start.
inline pid_t proc_spawn(const std::vector<std::string> &args, const std::vector<std::string> &env,
                        const ProcIo &io = ProcIo()) {
  if (args.empty()) return -1;
  std::vector<std::string> a = args, e = env;
  std::vector<char *> argv, envp;
  for (std::string &s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string &s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  int flags = O_WRONLY | O_CREAT | (io.append ? O_APPEND : O_TRUNC);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!io.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, io.dir.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, io.out.empty() ? "/dev/null" : io.out.c_str(), flags, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, io.err.empty() ? "/dev/null" : io.err.c_str(), flags, 0644);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Waits up to seconds (forever when not above 0) for pid to end; true when
// it did, with its wait status in *status.
inline bool proc_wait(pid_t pid, double seconds, int *status) {
  int st = 0;
  if (seconds <= 0) {
    bool ok = waitpid(pid, &st, 0) == pid;
    if (ok && status) *status = st;
    return ok;
  }
  for (int i = 0; i < (int)(seconds * 100); i++) {
    if (waitpid(pid, &st, WNOHANG) == pid) {
      if (status) *status = st;
      return true;
    }
    usleep(10000);
  }
  return false;
}

// Asks pid to end (SIGTERM), and kills it when it has not within 3 s. Says
// so on standard error when it had already ended by itself.
inline void proc_stop(pid_t pid) {
  if (pid <= 0) return;
  int st = 0;
  if (waitpid(pid, &st, WNOHANG) == pid) {
    fprintf(stderr, "process %d had ended by itself (%s %d)\n", (int)pid, WIFSIGNALED(st) ? "signal" : "status",
            WIFSIGNALED(st) ? WTERMSIG(st) : WEXITSTATUS(st));
    return;
  }
  kill(pid, SIGTERM);
  if (proc_wait(pid, 3.0, nullptr)) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// User plus system CPU time of a process (all its threads) in seconds, -1
// when unknown.
inline double proc_cpu_seconds(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  char buf[1024];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  const char *p = strrchr(buf, ')');  // the name may hold spaces
  if (!p) return -1;
  unsigned long long ut = 0, st = 0;
  // Fields after the name: state ppid pgrp session tty tpgid flags minflt
  // cminflt majflt cmajflt utime stime.
  if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut, &st) != 2) return -1;
  return (double)(ut + st) / (double)sysconf(_SC_CLK_TCK);
}

// A "Name:  123 kB" line of /proc/PID/status (VmHWM, VmRSS ...) in MiB, -1
// when unknown.
inline double proc_status_mib(pid_t pid, const char *name) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  char line[256];
  double v = -1;
  size_t len = strlen(name);
  while (fgets(line, sizeof line, f))
    if (strncmp(line, name, len) == 0 && line[len] == ':') v = atof(line + len + 1) / 1024.0;
  fclose(f);
  return v;
}

// Starts Xvfb with one screen of the given geometry ("640x480x24") on a
// free display number, picked from the pid and seed; it writes the number
// to a pipe once it accepts clients. The server's pid with its name
// (":NNN") in *display, or -1 when it cannot start.
inline pid_t xvfb_start(std::string *display, const char *screen, int seed = 0) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) return -1;
  for (int attempt = 0; attempt < 8; attempt++) {
    int num = 200 + (int)((getpid() * 7 + seed * 101 + attempt * 13) % 600);
    if (access(("/tmp/.X" + std::to_string(num) + "-lock").c_str(), F_OK) == 0) continue;
    int fds[2];
    if (pipe(fds) != 0) return -1;
    std::string fd = std::to_string(fds[1]), name = ":" + std::to_string(num);
    std::vector<std::string> args = {"/usr/bin/Xvfb", name, "-displayfd", fd, "-screen", "0", screen,
                                     "-nolisten", "tcp"};
    std::vector<char *> argv;
    for (std::string &s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    // The server writes the number and then a newline in a second write:
    // closing the pipe before that newline arrives kills it.
    char buf[32] = {};
    ssize_t n = 0;
    while (rc == 0 && n < (ssize_t)sizeof buf - 1 && !memchr(buf, '\n', (size_t)n)) {
      ssize_t got = read(fds[0], buf + n, sizeof buf - 1 - (size_t)n);
      if (got <= 0) break;
      n += got;
    }
    close(fds[0]);
    if (rc != 0) return -1;
    if (n > 0 && atoi(buf) == num) {
      *display = name;
      return pid;
    }
    kill(pid, SIGTERM);  // that number was taken after all
    waitpid(pid, nullptr, 0);
  }
  return -1;
}
