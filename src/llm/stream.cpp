// Streamed runs: an agent CLI in its own process group whose output is passed to the page
// piece by piece, one reader thread per run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/fileio.h"
#include "common/process.h"
#include "common/text.h"
#include "common/utf8.h"
#include "lib/events.h"
#include "llm/llm.h"
#include "llm/run_support.h"
#include "llm/stream_parse.h"

namespace corvessa::llm {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Tool lists passed to the claude CLI: read, search and listing tools plus three git/ls shell
// forms are allowed, and editing tools are denied.
constexpr const char* kClaudeAllowed =
    "Read,Grep,Glob,LS,Bash(git log:*),Bash(git ls-files:*),Bash(ls:*)";
constexpr const char* kClaudeDisallowed = "Edit,Write,NotebookEdit";
constexpr std::size_t kReadBuffer = 8192;
// Caps: stderr is kept up to 1 MiB, the codex last-message file is read up to 16 MiB, and error
// text is cut to 2000 characters.
constexpr std::size_t kMaxErrorOutput = 1u << 20;
constexpr std::size_t kMaxCodexFile = 16u << 20;
constexpr std::size_t kErrorChars = 2000;

// A CLI given as a path must be a regular file this process may execute; a directory or a
// non-executable file is rejected.
bool is_executable_file(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Sets the descriptor to -1 so the loops see that stream as closed and a second call does nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A folder of its own for the codex CLI's last message (0700, unpredictable name).
Result<fs::path> make_private_dir() {
  // Falls back to /tmp when the system temp folder cannot be found; mkdtemp replaces the six X's
  // and creates the folder.
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string tmpl = (base / "corvessa-codex-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return err(text::os_error(errno));
  return fs::path(tmpl);
}

enum class ReadState { Data, Empty, Closed };

// One read from a non-blocking descriptor; a closed or failed pipe is closed here.
ReadState read_some(int& fd, char* buf, std::size_t size, std::size_t* got) {
  // EAGAIN and EINTR mean nothing to read yet. End of file (zero bytes) and any other error close
  // the descriptor, which marks that stream as done for the loops.
  ssize_t n = ::read(fd, buf, size);
  if (n > 0) {
    *got = static_cast<std::size_t>(n);
    return ReadState::Data;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return ReadState::Empty;
  close_fd(fd);
  return ReadState::Closed;
}

}  // namespace

// Shared between the map of live runs and the reader thread. cancel, kill_all and a replacing
// stream set cancelled before killing, and read_run checks it to set the done event's error and to
// skip the drain grace.
struct StreamJob {
  explicit StreamJob(process::Child c) : child(std::move(c)) {}
  std::mutex mu;
  process::Child child;  // guarded by mu
  std::atomic<bool> cancelled{false};

  // Kills the run's whole process group, unless the CLI has already been reaped.
  void kill() {
    std::lock_guard lock(mu);
    // Checking reaped under mu keeps the signal from being sent after the reader has collected the
    // child, since the reader also calls try_wait under mu.
    if (!child.reaped()) child.kill_group(SIGKILL);
  }
};

// Everything the reader thread needs, handed to it through a shared pointer. Descriptors are -1
// when unused or closed.
struct Service::Run {
  std::shared_ptr<StreamJob> job;
  std::string id;
  std::string program;  // full path
  bool claude = false;
  bool codex = false;
  std::optional<fs::path> codex_dir, codex_file;
  std::string prompt;
  int in = -1, out = -1, err = -1, exit_fd = -1;
  Clock::time_point start;
};

Status Service::stream(const cmd::LlmStream& a) {
  std::string id = sanitize_id(a.id);
  // An id that sanitizes to empty is refused; the CLI defaults to "claude".
  if (id.empty()) return err("invalid stream id");
  std::string cli = a.cli.value_or("claude");
  std::string effort = map_effort(a.effort);

  process::Command cmd = opts_.env.command(cli);
  std::optional<std::string> program;
  // A CLI name containing a slash is a path, with relative paths resolved against the home folder.
  // A bare name is searched on the child's PATH.
  if (cli.find('/') != std::string::npos) {
    fs::path p(cli);
    if (p.is_relative()) p = fs::path(opts_.env.home_or_root()) / p;
    if (is_executable_file(p)) program = p.string();
  } else {
    program = process::find_executable(cli, cmd.child_path().value_or(""));
  }
  if (!program) return err("`" + cli + "` CLI not found in PATH");

  std::optional<std::string> model;
  if (a.model && !text::is_blank(*a.model)) model = std::string(text::trim(*a.model));

  auto run = std::make_shared<Run>();
  run->id = id;
  run->program = *program;
  run->claude = cli == "claude";
  run->codex = cli == "codex";
  // Claude reads the prompt from stdin and writes stream JSON with partial messages. The other
  // CLIs take the prompt as an argument and get no stdin.
  if (run->claude) {
    cmd.args = {"-p",
                "--output-format",
                "stream-json",
                "--verbose",
                "--include-partial-messages",
                "--effort",
                effort,
                "--allowedTools",
                kClaudeAllowed,
                "--disallowedTools",
                kClaudeDisallowed};
    if (model) cmd.args.insert(cmd.args.end(), {"--model", *model});
    cmd.in = process::Stdio::Pipe;
    run->prompt = a.prompt;
  } else if (run->codex) {
    // Codex writes its final message to a file in a fresh private folder. The folder is removed
    // after the run, or right away if the spawn fails.
    auto dir = make_private_dir();
    if (!dir) return err("failed to run " + cli + ": " + dir.error());
    run->codex_dir = *dir;
    run->codex_file = *dir / ("corvessa-codex-" + id + ".md");
    cmd.args = {"exec", "--skip-git-repo-check",           "--sandbox", "read-only",
                "-c",   "model_reasoning_effort=" + effort};
    if (model) cmd.args.insert(cmd.args.end(), {"-m", *model});
    cmd.args.insert(cmd.args.end(), {"--output-last-message", run->codex_file->string(), a.prompt});
    cmd.in = process::Stdio::Null;
  } else if (cli == "gemini") {
    if (model) cmd.args = {"-m", *model};
    cmd.args.insert(cmd.args.end(), {"-p", a.prompt});
    cmd.in = process::Stdio::Null;
  } else {
    // Any other CLI gets the prompt as its only argument.
    cmd.args = {a.prompt};
    cmd.in = process::Stdio::Null;
  }
  cmd.program = *program;
  cmd.cwd = run_folder(opts_.env, a.cwd).string();
  cmd.unset_env("CLAUDECODE");
  cmd.unset_env("CLAUDE_CODE_ENTRYPOINT");
  cmd.out = process::Stdio::Pipe;
  cmd.err = process::Stdio::Pipe;
  // Its own group: a cancel or the time limit reaches everything the CLI started.
  cmd.new_group = true;
  cmd.kill_at_exit = true;

  auto spawned = process::Child::spawn(cmd);
  if (!spawned) {
    if (run->codex_dir) {
      std::error_code ec;
      fs::remove_all(*run->codex_dir, ec);
    }
    return err("failed to run " + cli + ": " + spawned.error());
  }
  run->job = std::make_shared<StreamJob>(std::move(spawned).value());
  process::Child& child = run->job->child;
  // Only claude gets a stdin pipe. The descriptors are taken out of the child, so read_run owns
  // them and closes them.
  if (run->claude) run->in = child.take_stdin();
  run->out = child.take_stdout();
  run->err = child.take_stderr();
  run->exit_fd = child.exit_fd();

  {
    std::lock_guard lock(streams_mu_);
    auto it = streams_.find(id);
    // A new stream under an id already in use cancels and kills the old run. The old reader still
    // emits its done event with "cancelled", and its cleanup leaves the new entry alone because it
    // compares jobs.
    if (it != streams_.end()) {
      std::shared_ptr<StreamJob> old = it->second;
      streams_.erase(it);
      old->cancelled = true;
      old->kill();
    }
    streams_[id] = run->job;
  }
  // The time limit counts from here, after the spawn.
  run->start = opts_.clock();

  // Finished readers are joined before another is added, so their threads do not pile up.
  reap_finished_readers();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(readers_mu_);
  // The thread captures this, which is safe only because the destructor joins every reader. A
  // std::exception from read_run is logged, and finished is set afterwards.
  readers_.push_back(Reader{std::thread([this, run, finished] {
                              try {
                                read_run(run);
                              } catch (const std::exception& e) {
                                std::fprintf(stderr, "corvessa: streamed run %s failed: %s\n",
                                             run->id.c_str(), e.what());
                              }
                              finished->store(true);
                            }),
                            finished});
  return {};
}

void Service::read_run(std::shared_ptr<Run> run) {
  StreamJob& job = *run->job;
  const std::string chunk_event = "llm://chunk/" + run->id;
  // Non-blocking mode lets a pump read whatever is there and return instead of stalling the loop.
  for (int fd : {run->in, run->out, run->err})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  LineSplitter lines;
  StreamJsonParser parser;
  std::string accumulated;
  std::optional<std::string> limit_error;
  std::string err_bytes;
  std::size_t prompt_off = 0;
  // An empty prompt has nothing to write, so claude's stdin is closed at once.
  if (run->in >= 0 && run->prompt.empty()) close_fd(run->in);
  bool exited = false;
  bool stopped = false;
  Clock::time_point drain_until;
  char buf[kReadBuffer];

  auto emit_piece = [&](const Piece& p) { events_.emit(chunk_event, p.to_json()); };
  // Handles one output line; false once the time limit has stopped the run.
  auto handle_line = [&](const std::string& raw) {
    // The limit is looked at for each line; the line itself is still passed on.
    bool late = opts_.clock() - run->start > opts_.stream_limit;
    std::string line = utf8::lossy(raw);
    // Claude lines go through the stream JSON parser, which may yield any number of pieces. Other
    // CLIs' lines are passed on with their newline restored and also collected as the fallback
    // final text.
    if (run->claude) {
      for (const Piece& p : parser.line(line)) emit_piece(p);
    } else {
      line.push_back('\n');
      accumulated += line;
      emit_piece(Piece{line, false, std::nullopt});
    }
    if (late) {
      // Past the limit the whole group is killed and reading stops. The error names the limit, "30
      // min" for the default.
      job.kill();
      limit_error = "generation timed out after " + minutes_text(opts_.stream_limit);
      return false;
    }
    return true;
  };
  auto pump_out = [&] {
    std::size_t got = 0;
    ReadState st = read_some(run->out, buf, sizeof buf, &got);
    if (st == ReadState::Data) {
      // The splitter keeps a partial line across reads. A stop partway through drops the remaining
      // lines of this read.
      for (const std::string& line : lines.feed(std::string_view(buf, got)))
        if (!handle_line(line)) {
          stopped = true;
          break;
        }
    }
    return st;
  };
  auto pump_err = [&] {
    std::size_t got = 0;
    ReadState st = read_some(run->err, buf, sizeof buf, &got);
    // Stderr beyond 1 MiB is still read but discarded, so the pipe keeps draining.
    if (st == ReadState::Data && err_bytes.size() < kMaxErrorOutput)
      err_bytes.append(buf, std::min(got, kMaxErrorOutput - err_bytes.size()));
    return st;
  };
  // A cancelled run gets no drain grace; any other run keeps reading for drain_grace after its
  // exit is seen.
  auto note_exit = [&] {
    exited = true;
    drain_until = Clock::now() + (job.cancelled ? std::chrono::milliseconds(0) : opts_.drain_grace);
  };

  // The loop runs while either output pipe is open; an open stdin or exit descriptor alone does
  // not keep it going.
  while (!stopped && (run->out >= 0 || run->err >= 0)) {
    auto now = Clock::now();
    // A cancel arriving during the grace period ends the grace at once.
    if (exited && job.cancelled && drain_until > now) drain_until = now;
    if (exited && now >= drain_until) {
      // What is already in the pipes still counts; then the run ends even though some
      // process it left behind holds them open.
      for (int pass = 0; pass < 128 && !stopped; ++pass) {
        bool more = false;
        if (run->out >= 0) more |= pump_out() == ReadState::Data;
        if (run->err >= 0) more |= pump_err() == ReadState::Data;
        if (!more) break;
      }
      break;
    }
    pollfd fds[4];
    nfds_t n = 0;
    int i_in = -1, i_out = -1, i_err = -1, i_exit = -1;
    // At most four descriptors are polled: stdin while the prompt is still being written, both
    // outputs, and the exit descriptor until the exit is seen.
    if (run->in >= 0) fds[i_in = static_cast<int>(n++)] = {run->in, POLLOUT, 0};
    if (run->out >= 0) fds[i_out = static_cast<int>(n++)] = {run->out, POLLIN, 0};
    if (run->err >= 0) fds[i_err = static_cast<int>(n++)] = {run->err, POLLIN, 0};
    if (!exited && run->exit_fd >= 0)
      fds[i_exit = static_cast<int>(n++)] = {run->exit_fd, POLLIN, 0};
    int timeout = -1;
    // After exit, the wait is the remaining grace clamped to 0–50 ms. Without an exit descriptor,
    // or once stdout has closed, poll wakes every 40 ms so try_wait and the limit get checked.
    // Otherwise it blocks until a descriptor is ready.
    if (exited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(drain_until - now).count();
      timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, 50));
    } else if (run->exit_fd < 0 || run->out < 0) {
      timeout = 40;
    }
    int pr = ::poll(fds, n, timeout);
    // EINTR just repeats the loop; any other poll error ends reading.
    if (pr < 0 && errno != EINTR) break;
    // Its output has ended but it runs on: past the time limit it is killed on every pass.
    if (!exited && run->out < 0 && opts_.clock() - run->start > opts_.stream_limit) job.kill();

    // The exit is seen through the exit descriptor when there is one, and otherwise through
    // try_wait under the job's lock.
    if (!exited) {
      if (i_exit >= 0) {
        if (fds[i_exit].revents) note_exit();
      } else {
        std::lock_guard lock(job.mu);
        if (job.child.try_wait()) note_exit();
      }
    }
    // A timeout or EINTR leaves no descriptor to service.
    if (pr <= 0) continue;
    if (i_in >= 0 && fds[i_in].revents) {
      // Stdin is closed when the CLI hung up, after the whole prompt is written, or on a write
      // error. A partial write resumes on a later pass from prompt_off.
      if (fds[i_in].revents & (POLLERR | POLLHUP)) {
        close_fd(run->in);
      } else {
        ssize_t w =
            ::write(run->in, run->prompt.data() + prompt_off, run->prompt.size() - prompt_off);
        if (w > 0) prompt_off += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || prompt_off >= run->prompt.size())
          close_fd(run->in);
      }
    }
    if (i_out >= 0 && fds[i_out].revents) pump_out();
    // Stderr is skipped for this pass once the time limit has stopped the run.
    if (!stopped && i_err >= 0 && fds[i_err].revents) pump_err();
  }
  // A last line without a newline is passed on only when the run was not stopped.
  if (!stopped)
    if (auto last = lines.finish()) handle_line(*last);
  close_fd(run->in);
  close_fd(run->out);
  close_fd(run->err);

  // Wait for the CLI; past the time limit it is killed again on every pass.
  std::optional<process::ExitStatus> status;
  // When the exit was already seen, the status is collected without waiting; otherwise each pass
  // waits up to 40 ms.
  for (;;) {
    bool gone = exited;
    if (!gone) {
      if (run->exit_fd >= 0) {
        pollfd p{run->exit_fd, POLLIN, 0};
        gone = ::poll(&p, 1, 40) > 0 && p.revents;
      } else {
        ::usleep(40'000);
      }
    }
    std::lock_guard lock(job.mu);
    if (auto st = job.child.try_wait()) {
      status = st;
      break;
    }
    if (gone) break;  // it has ended, but its status cannot be had
    if (opts_.clock() - run->start > opts_.stream_limit) job.child.kill_group(SIGKILL);
  }
  // A status with neither an exit code nor a signal is treated like a missing one.
  bool undetermined = !status || (!status->code && !status->signal);

  {
    std::lock_guard lock(streams_mu_);
    auto it = streams_.find(run->id);
    // The entry is removed only if it still holds this run's job, so a newer run under the same id
    // stays registered.
    if (it != streams_.end() && it->second == run->job) streams_.erase(it);
  }

  std::optional<std::string> final_text;
  // The final text is claude's parsed text, or codex's last-message file when that is not blank.
  // Any non-claude CLI still without text falls back to its accumulated stdout, if that is not
  // blank.
  if (run->claude) final_text = parser.final_text();
  if (run->codex_file) {
    auto read = fileio::read_regular(*run->codex_file, kMaxCodexFile);
    if (read.ok()) {
      std::string t = utf8::lossy(*read.value);
      if (!text::is_blank(t)) final_text = std::move(t);
    }
    std::error_code ec;
    fs::remove_all(*run->codex_dir, ec);
  }
  if (!run->claude && !final_text && !text::is_blank(accumulated)) final_text = accumulated;

  std::string errout(utf8::first_chars(trimmed_text(err_bytes), kErrorChars));
  std::optional<std::string> error;
  // The first matching cause wins: cancel, time limit, a parser error, an undetermined exit, then
  // a failed exit. Stderr text is preferred over the generic exit message.
  if (job.cancelled) {
    error = "cancelled";
  } else if (limit_error) {
    error = limit_error;
  } else if (parser.error()) {
    error = parser.error();
  } else if (undetermined) {
    error = !errout.empty() ? errout : run->program + " exited with unknown status";
  } else if (!status->success()) {
    error = !errout.empty() ? errout : run->program + " exited with " + describe_exit(*status);
  }

  // The duration comes from the injected clock, and a negative value is clamped to zero.
  auto elapsed = opts_.clock() - run->start;
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  OJson done = OJson::object();
  if (error) done["error"] = *error;
  if (final_text) done["text"] = *final_text;
  done["durationMs"] = static_cast<std::uint64_t>(ms < 0 ? 0 : ms);
  // Each run that gets this far emits one done event, carrying error and text when present and
  // always durationMs.
  events_.emit("llm://done/" + run->id, std::move(done));
}

// The id is sanitized as in stream. The entry is removed before the kill, so a second cancel for
// the same id returns false; the reader still sends a done event with "cancelled".
bool Service::cancel(const std::string& id) {
  std::shared_ptr<StreamJob> job;
  {
    std::lock_guard lock(streams_mu_);
    auto it = streams_.find(sanitize_id(id));
    if (it == streams_.end()) return false;
    job = it->second;
    streams_.erase(it);
  }
  job->cancelled = true;
  job->kill();
  return true;
}

// Entries stay in the map, and each reader removes its own when it finishes. The kills happen
// outside streams_mu_, and each takes its job's own lock.
void Service::kill_all() {
  std::vector<std::shared_ptr<StreamJob>> jobs;
  {
    std::lock_guard lock(streams_mu_);
    for (auto& [id, job] : streams_) jobs.push_back(job);
  }
  for (auto& job : jobs) {
    job->cancelled = true;
    job->kill();
  }
}

// Finished threads are moved out under the lock and joined after it is released, so a join never
// blocks other callers of readers_mu_.
void Service::reap_finished_readers() {
  std::list<Reader> done;
  {
    std::lock_guard lock(readers_mu_);
    for (auto it = readers_.begin(); it != readers_.end();) {
      if (it->finished->load()) {
        auto next = std::next(it);
        done.splice(done.end(), readers_, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  for (auto& r : done) r.thread.join();
}

Service::Service(EventSink& events, Options opts) : events_(events), opts_(std::move(opts)) {}

// Kills every run first so each reader's loops end, then joins all readers outside the lock,
// finished or not. Because the threads capture this, they are done before the members are
// destroyed.
Service::~Service() {
  kill_all();
  std::list<Reader> all;
  {
    std::lock_guard lock(readers_mu_);
    all.swap(readers_);
  }
  for (auto& r : all) r.thread.join();
}

}  // namespace corvessa::llm
