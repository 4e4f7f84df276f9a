// The one way this application starts child processes (apart from terminal sessions, which
// have their own pseudo-terminal spawn).
//
// Rules kept here for every caller:
// - every descriptor we create is close-on-exec, and the child gets only 0, 1 and 2;
// - the child starts with default signal dispositions and an empty signal mask (SIGPIPE is
//   ignored in this process, see ignore_sigpipe);
// - a program named without a folder is looked up explicitly on the child's PATH;
// - argv never passes through a shell;
// - an argument, path or variable holding a NUL byte is refused;
// - nobody reaps globally: each Child waits for its own pid only.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace corvessa::process {

// Ignores SIGPIPE process-wide; call first thing in main (before any thread starts).
void ignore_sigpipe();

enum class Stdio {
  Null,     // /dev/null
  Pipe,     // a pipe to this process
  Inherit,  // this process's own stream
  Stdout,   // (stderr only) the same pipe or file as stdout
};

struct Command {
  std::string program;  // a path (holding "/") or a name looked up on the child's PATH
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  // Changes applied over the inherited environment, in order; nullopt removes the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  bool clear_env = false;
  Stdio in = Stdio::Null;
  Stdio out = Stdio::Pipe;
  Stdio err = Stdio::Pipe;
  bool new_group = false;     // the child leads a process group of its own
  bool new_session = false;   // a session of its own: own group, no controlling terminal
  bool kill_at_exit = false;  // killed (with its group) by kill_tracked_children()

  Command() = default;
  explicit Command(std::string prog) : program(std::move(prog)) {}
  Command& arg(std::string a) {
    args.push_back(std::move(a));
    return *this;
  }
  Command& set_env(std::string name, std::string value) {
    env.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  Command& unset_env(std::string name) {
    env.emplace_back(std::move(name), std::nullopt);
    return *this;
  }
  // The value PATH will have in the child (after the changes), if any.
  std::optional<std::string> child_path() const;
};

struct ExitStatus {
  std::optional<int> code;    // set when the child exited normally
  std::optional<int> signal;  // set when a signal ended it
  bool core_dumped = false;   // with signal: the system wrote a core dump
  bool success() const { return code && *code == 0; }
};

// The first executable regular file named `name` in the folders of `path_list`
// (":"-separated, empty entries skipped).
std::optional<std::string> find_executable(std::string_view name, std::string_view path_list);

class Child {
 public:
  // Starts the command. Errors are the system's text ("No such file or directory (os error 2)"
  // for a program that is not found, "nul byte found in provided data" for a NUL).
  static Result<Child> spawn(const Command& cmd);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child that was not waited for is killed (with its own group) and reaped.
  ~Child();

  pid_t pid() const { return pid_; }
  bool own_group() const { return own_group_; }
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  // Hands a pipe descriptor to the caller, who then closes it.
  int take_stdin();
  int take_stdout();
  int take_stderr();
  void close_stdin();

  // Status without waiting; nullopt while the child runs.
  std::optional<ExitStatus> try_wait();
  // Waits for the child (retrying on EINTR).
  ExitStatus wait();
  bool reaped() const { return reaped_; }

  // Signals the child (no-op once reaped).
  bool kill(int sig);
  // Signals the child's whole process group when it has one of its own (else the child).
  bool kill_group(int sig);

  // A descriptor that becomes readable when the child exits (a pidfd), or -1.
  int exit_fd();

 private:
  Child() = default;
  void release();

  pid_t pid_ = -1;
  bool own_group_ = false;
  bool tracked_ = false;
  bool reaped_ = false;
  ExitStatus status_;
  int in_ = -1, out_ = -1, err_ = -1;
  int pidfd_ = -2;  // -2: not opened yet
};

struct RunOptions {
  std::string input;  // written to stdin when it is a pipe, which is then closed
  // Total time limit; when it passes the child's group (or the child) gets SIGKILL.
  std::optional<std::chrono::milliseconds> timeout;
  // How long the pipes are still read after the child has exited, for output held open by
  // processes it left behind.
  std::chrono::milliseconds drain_grace{1000};
  std::size_t max_output = 64u << 20;         // bytes kept per stream
  bool keep_tail = false;                     // keep the last max_output bytes instead of the first
  const std::atomic<bool>* cancel = nullptr;  // checked every 50 ms; stops the child like a timeout
  // After the child has exited: once this answers true for the output read so far, the
  // remaining grace period is not waited for.
  std::function<bool(std::string_view out)> output_complete;
};

struct Output {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;
  bool cancelled = false;
  bool out_truncated = false;
  bool err_truncated = false;
};

// Runs a command to its end, reading both pipes without deadlock. Fails only when the
// child cannot be started.
Result<Output> run(const Command& cmd, const RunOptions& opts = {});

// Sends SIGKILL to every child (and its group) started with kill_at_exit that is still
// running. Called once at application exit.
void kill_tracked_children();

}  // namespace corvessa::process
