// A program run alongside the test: its standard input and output through pipes, read line by
// line with a time limit, its exit awaited with a limit (then it is killed).
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

// The test's whole environment is copied into the child, with env_additions applied on top.
extern char** environ;

// Owns one child and its pipe ends. Copying is deleted because the destructor kills the child and
// closes the descriptors.
struct LiveProcess {
  pid_t pid = -1;
  int in_fd = -1, out_fd = -1;
  std::string pending;   // read but not yet returned as lines
  std::string all_out;   // everything read so far
  // -1 until wait reaps the child, then its exit code, or 128 + signal.
  int status = -1;

  LiveProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env_additions = {}) {
    int in_pipe[2], out_pipe[2];
    // If a pipe cannot be made, the object keeps pid -1 and descriptors -1, so running() is false
    // and wait returns -1. O_CLOEXEC keeps other children from inheriting these ends; a stray copy
    // of the output write end would keep end of file from ever arriving.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) return;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      bool replaced = false;
      // An inherited variable is dropped when its text up to and including '=' matches an
      // addition. For example, "XDG_DATA_HOME=/t/a" compares the 14-character prefix
      // "XDG_DATA_HOME=", so the new value replaces the old one instead of sitting beside it.
      for (const std::string& add : env_additions) replaced |= s.compare(0, add.find('=') + 1, add, 0, add.find('=') + 1) == 0;
      if (!replaced) env.push_back(s);
    }
    for (const std::string& add : env_additions) env.push_back(add);
    std::vector<char*> envp, argp;
    // These are pointers into env and args, which must not change until posix_spawn returns. args
    // is a copy because argv is const.
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard input and output are redirected; the child's standard error stays the test's.
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    // posix_spawn takes argp[0] as a path with no PATH search, so callers pass full paths.
    if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so reading out_fd sees end of file when the child exits,
    // and the child sees end of file after close_input.
    close(in_pipe[0]);
    close(out_pipe[1]);
    in_fd = in_pipe[1];
    out_fd = out_pipe[0];
    // Non-blocking, so pump's read loop ends on an empty pipe instead of hanging.
    fcntl(out_fd, F_SETFL, O_NONBLOCK);
  }
  ~LiveProcess() {
    // A child that was never reaped is killed and then waited for, so it does not outlive the
    // test.
    if (pid > 0 && status < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (in_fd >= 0) close(in_fd);
    if (out_fd >= 0) close(out_fd);
  }
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;

  bool running() const { return pid > 0 && status < 0; }

  // Takes whatever the program wrote, waiting up to timeout_ms for something.
  void pump(int timeout_ms) {
    // After poll reports data, reads repeat until read returns 0 (end of file) or -1 (drained).
    // Every byte goes to both pending and all_out.
    if (out_fd < 0) return;
    pollfd p{out_fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char b[4096];
    for (;;) {
      ssize_t n = read(out_fd, b, sizeof b);
      if (n <= 0) break;
      pending.append(b, static_cast<size_t>(n));
      all_out.append(b, static_cast<size_t>(n));
    }
  }
  // The next whole line, or false after timeout_ms.
  bool read_line(std::string* line, int timeout_ms) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        *line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return true;
      }
      timespec t;
      clock_gettime(CLOCK_MONOTONIC, &t);
      // The nanosecond difference may be negative; the seconds term makes up for it.
      long elapsed = (t.tv_sec - start.tv_sec) * 1000 + (t.tv_nsec - start.tv_nsec) / 1000000;
      if (elapsed >= timeout_ms) {
        // One last look without waiting.
        size_t before = pending.size();
        pump(0);
        // New data without a newline ends the search with false; the partial data stays pending.
        if (pending.size() == before || pending.find('\n') == std::string::npos) return false;
        continue;
      }
      pump(static_cast<int>(std::min(100L, timeout_ms - elapsed)));
    }
  }
  // Reads lines until one starts with prefix.
  bool wait_for_line(const std::string& prefix, int timeout_ms, std::string* found = nullptr) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      timespec t;
      clock_gettime(CLOCK_MONOTONIC, &t);
      long left = timeout_ms - ((t.tv_sec - start.tv_sec) * 1000 + (t.tv_nsec - start.tv_nsec) / 1000000);
      std::string line;
      if (left <= 0 || !read_line(&line, static_cast<int>(left))) return false;
      if (line.compare(0, prefix.size(), prefix) == 0) {
        if (found) *found = line;
        return true;
      }
    }
  }
  void write_line(const std::string& s) {
    std::string l = s + "\n";
    // Sent in a single write, with its result ignored.
    if (in_fd >= 0) (void)!write(in_fd, l.data(), l.size());
  }
  // Closing input lets the child read end of file.
  void close_input() {
    if (in_fd >= 0) close(in_fd);
    in_fd = -1;
  }
  // The exit status (128 + signal when killed), or -1 still running after timeout_ms.
  int wait(int timeout_ms) {
    if (pid <= 0) return -1;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (status < 0) {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      timespec t;
      clock_gettime(CLOCK_MONOTONIC, &t);
      if ((t.tv_sec - start.tv_sec) * 1000 + (t.tv_nsec - start.tv_nsec) / 1000000 >= timeout_ms) return -1;
      pump(0);
      usleep(10000);
    }
    pump(0);
    return status;
  }
};
