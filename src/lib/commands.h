// The argument records of every named command the interface can send, in the order the
// arguments are decoded. Each `read` names its arguments once: the dispatcher's ArgReader
// decodes them, and the manifest writer (lib/manifest.h) describes them. The dispatcher decodes a request into one of these before any
// command body runs, so an argument error never has a side effect.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/args.h"

namespace corvessa {

// How the dispatcher runs a command; each command fixes its mode below through CORVESSA_COMMAND.
enum class Mode {
  Sync,       // answered at once on the thread that received the request
  Async,      // run as a task; the answer follows when it finishes
  AsyncPool,  // a task whose body blocks (processes, disk walks, dialogs)
};

// Arguments of `pty_spawn`.
struct SpawnOpts {
  // Names the record in its type error, as in "expected struct SpawnOpts" when opts isn't an
  // object.
  static constexpr std::string_view kRecord = "SpawnOpts";
  std::string id;
  std::string command;
  std::vector<std::string> args;
  std::string cwd;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<std::map<std::string, std::string>> env;
  std::optional<bool> claude_hooks;
  // Fields are read in this order and the first error stops the rest. args and cwd keep their
  // empty defaults when missing, though null fails for them. env and claudeHooks stay unset when
  // missing or null.
  void fields(auto& f) {
    f.req("id", id);
    f.req("command", command);
    f.dflt("args", args);
    f.dflt("cwd", cwd);
    // Decoded as u16, so 70000 or 80.5 fails with the reader's message.
    f.req("cols", cols);
    f.req("rows", rows);
    f.opt("env", env);
    f.opt("claudeHooks", claude_hooks);
  }
};

// Arguments of `llm_set_settings`.
struct LlmSettingsPatch {
  static constexpr std::string_view kRecord = "LlmSettingsPatch";
  std::optional<std::string> engine;
  std::optional<std::string> groq_model;
  // Both fields are optional, so an empty object is a valid patch.
  void fields(auto& f) {
    f.opt("engine", engine);
    f.opt("groqModel", groq_model);
  }
};

// Record decoders, found by argument-dependent lookup from decode::as. Each record names its
// fields once, in `fields`, for these and for the command manifest.
Result<SpawnOpts> value(const Json& v, SpawnOpts*);
Result<LlmSettingsPatch> value(const Json& v, LlmSettingsPatch*);

namespace cmd {

// Gives each command its wire name and dispatch mode as static constants.
#define CORVESSA_COMMAND(type, name, mode)        \
  static constexpr std::string_view kName = name; \
  static constexpr Mode kMode = Mode::mode

// read takes nothing, so decoding a command built on this never fails, whatever arguments came.
struct NoArgs {
  void read(auto&) {}
};

// Application shell
struct StateLoad {
  // Arguments are read in the order listed in read. ArgReader keeps only the first failure, so
  // when several are wrong, the first listed is the one reported.
  CORVESSA_COMMAND(StateLoad, "state_load", Sync);
  std::string key;
  void read(auto& r) { r.req("key", key); }
};
struct StateSave {
  CORVESSA_COMMAND(StateSave, "state_save", Sync);
  std::string key;
  // Any JSON value is accepted, null included; only a missing key fails.
  Json value;
  void read(auto& r) {
    r.req("key", key);
    r.req("value", value);
  }
};
struct UpdateCheck {
  CORVESSA_COMMAND(UpdateCheck, "update_check", Async);
  // Missing or null leaves force unset; any other non-boolean fails.
  std::optional<bool> force;
  void read(auto& r) { r.opt("force", force); }
};
struct UpdateStatus : NoArgs {
  CORVESSA_COMMAND(UpdateStatus, "update_status", Sync);
};
struct UpdateInstall : NoArgs {
  CORVESSA_COMMAND(UpdateInstall, "update_install", Async);
};
struct AppLocation : NoArgs {
  CORVESSA_COMMAND(AppLocation, "app_location", Sync);
};
struct MoveToApplications : NoArgs {
  CORVESSA_COMMAND(MoveToApplications, "move_to_applications", Sync);
};

// Agent sessions
struct PtySpawn {
  CORVESSA_COMMAND(PtySpawn, "pty_spawn", Sync);
  SpawnOpts opts;
  // Decoded through the SpawnOpts overload of value, so a field error comes back as the detail,
  // such as "invalid args `opts` for command `pty_spawn`: missing field `id`".
  void read(auto& r) { r.req("opts", opts); }
};
struct PtyWrite {
  CORVESSA_COMMAND(PtyWrite, "pty_write", Sync);
  std::string id, data;
  // With binary, each character of data (U+0000–U+00FF) is one byte: what the emulator sends
  // as bytes, such as mouse reports in the terminal's default encoding.
  std::optional<bool> binary;
  void read(auto& r) {
    r.req("id", id);
    r.req("data", data);
    // Missing or null leaves binary unset.
    r.opt("binary", binary);
  }
};
struct PtyResize {
  CORVESSA_COMMAND(PtyResize, "pty_resize", Sync);
  std::string id;
  // Both dimensions are required u16 values; out of range or fractional numbers fail.
  std::uint16_t cols = 0, rows = 0;
  void read(auto& r) {
    r.req("id", id);
    r.req("cols", cols);
    r.req("rows", rows);
  }
};
struct PtyKill {
  CORVESSA_COMMAND(PtyKill, "pty_kill", Sync);
  std::string id;
  void read(auto& r) { r.req("id", id); }
};
struct PtyPause {
  CORVESSA_COMMAND(PtyPause, "pty_pause", Sync);
  std::string id;
  void read(auto& r) { r.req("id", id); }
};
struct PtyResume {
  CORVESSA_COMMAND(PtyResume, "pty_resume", Sync);
  std::string id;
  void read(auto& r) { r.req("id", id); }
};
struct PtyList : NoArgs {
  CORVESSA_COMMAND(PtyList, "pty_list", Sync);
};
struct PtyScrollback {
  CORVESSA_COMMAND(PtyScrollback, "pty_scrollback", Sync);
  std::string id;
  void read(auto& r) { r.req("id", id); }
};
struct HookPort : NoArgs {
  CORVESSA_COMMAND(HookPort, "hook_port", Sync);
};
struct CliDetect : NoArgs {
  CORVESSA_COMMAND(CliDetect, "cli_detect", AsyncPool);
};
struct CodexFindSession {
  // Walks folders; moved off the window's thread onto the blocking pool.
  CORVESSA_COMMAND(CodexFindSession, "codex_find_session", AsyncPool);
  std::string cwd;
  std::uint64_t since_ms = 0;
  std::vector<std::string> exclude;
  void read(auto& r) {
    r.req("cwd", cwd);
    // A required u64; a negative or fractional number fails.
    r.req("sinceMs", since_ms);
    // Every entry must be a string, or the whole argument fails.
    r.req("exclude", exclude);
  }
};
struct RunCheck {
  CORVESSA_COMMAND(RunCheck, "run_check", AsyncPool);
  std::string cwd, cmd;
  void read(auto& r) {
    r.req("cwd", cwd);
    r.req("cmd", cmd);
  }
};
struct Speak {
  CORVESSA_COMMAND(Speak, "speak", Sync);
  std::string text;
  void read(auto& r) { r.req("text", text); }
};

// Git
struct GitCwd {
  // Shared by the git commands whose only argument is cwd; they inherit this read and add just
  // their name and mode.
  std::string cwd;
  void read(auto& r) { r.req("cwd", cwd); }
};
struct GitStatus : GitCwd {
  CORVESSA_COMMAND(GitStatus, "git_status", AsyncPool);
};
struct GitBranches : GitCwd {
  CORVESSA_COMMAND(GitBranches, "git_branches", AsyncPool);
};
struct GitCheckout {
  CORVESSA_COMMAND(GitCheckout, "git_checkout", AsyncPool);
  std::string cwd, branch;
  bool create = false;
  void read(auto& r) {
    r.req("cwd", cwd);
    r.req("branch", branch);
    // Required: a missing key fails rather than defaulting to false.
    r.req("create", create);
  }
};
struct GitCommit {
  CORVESSA_COMMAND(GitCommit, "git_commit", AsyncPool);
  std::string cwd, message;
  bool all = false;
  void read(auto& r) {
    r.req("cwd", cwd);
    r.req("message", message);
    // Required, like create in git_checkout; a missing key fails.
    r.req("all", all);
  }
};
struct GitPush : GitCwd {
  CORVESSA_COMMAND(GitPush, "git_push", AsyncPool);
};
struct GitPull : GitCwd {
  CORVESSA_COMMAND(GitPull, "git_pull", AsyncPool);
};
struct GitDiff : GitCwd {
  CORVESSA_COMMAND(GitDiff, "git_diff", AsyncPool);
};
struct GitLog {
  CORVESSA_COMMAND(GitLog, "git_log", AsyncPool);
  std::string cwd;
  std::uint32_t n = 0;
  void read(auto& r) {
    r.req("cwd", cwd);
    // Required u32; values above 4294967295 or below zero fail.
    r.req("n", n);
  }
};
struct GitWorktreeList : GitCwd {
  CORVESSA_COMMAND(GitWorktreeList, "git_worktree_list", AsyncPool);
};
struct GitWorktreeAdd {
  CORVESSA_COMMAND(GitWorktreeAdd, "git_worktree_add", AsyncPool);
  std::string cwd, name;
  void read(auto& r) {
    r.req("cwd", cwd);
    r.req("name", name);
  }
};
struct GitWorktreeRemove {
  CORVESSA_COMMAND(GitWorktreeRemove, "git_worktree_remove", AsyncPool);
  std::string cwd, path;
  void read(auto& r) {
    r.req("cwd", cwd);
    r.req("path", path);
  }
};
struct GitNumstat : GitCwd {
  CORVESSA_COMMAND(GitNumstat, "git_numstat", AsyncPool);
};
struct GitCommitPaths {
  CORVESSA_COMMAND(GitCommitPaths, "git_commit_paths", AsyncPool);
  std::string cwd;
  std::vector<std::string> paths;
  std::string message;
  void read(auto& r) {
    r.req("cwd", cwd);
    r.req("paths", paths);
    r.req("message", message);
  }
};
struct GitRemoteUrl : GitCwd {
  CORVESSA_COMMAND(GitRemoteUrl, "git_remote_url", AsyncPool);
};
struct GitLogEntries {
  CORVESSA_COMMAND(GitLogEntries, "git_log_entries", AsyncPool);
  std::string cwd;
  std::uint32_t n = 0;
  void read(auto& r) {
    r.req("cwd", cwd);
    // Same u32 rule as git_log's n.
    r.req("n", n);
  }
};
struct GitDiffPaths {
  CORVESSA_COMMAND(GitDiffPaths, "git_diff_paths", AsyncPool);
  std::string cwd;
  std::vector<std::string> paths;
  void read(auto& r) {
    r.req("cwd", cwd);
    r.req("paths", paths);
  }
};

// Project files
struct FsListFiles {
  CORVESSA_COMMAND(FsListFiles, "fs_list_files", Sync);
  std::string root;
  std::vector<std::string> exts;
  std::optional<Usize> cap;
  void read(auto& r) {
    r.req("root", root);
    r.req("exts", exts);
    // Missing or null leaves cap unset; otherwise it must be a non-negative integer within 64
    // bits.
    r.opt("cap", cap);
  }
};
struct FsReadDir {
  CORVESSA_COMMAND(FsReadDir, "fs_read_dir", Sync);
  std::string path;
  void read(auto& r) { r.req("path", path); }
};
struct FsReadText {
  CORVESSA_COMMAND(FsReadText, "fs_read_text", Sync);
  std::string path;
  void read(auto& r) { r.req("path", path); }
};
struct FsWriteText {
  CORVESSA_COMMAND(FsWriteText, "fs_write_text", Sync);
  std::string path, content;
  void read(auto& r) {
    r.req("path", path);
    r.req("content", content);
  }
};
struct FsWriteBytes {
  CORVESSA_COMMAND(FsWriteBytes, "fs_write_bytes", Sync);
  // The raw body and the "x-path" header as they came; the body checks them.
  std::optional<std::string> bytes;
  std::optional<std::string> x_path;
  // Neither call goes through lookup, so this read never fails. bytes is set only for a raw
  // payload and x_path only when that header came. Any other command sent a raw payload fails at
  // its first keyed read.
  void read(auto& r) {
    r.raw_body(bytes);
    r.header("x-path", x_path);
  }
};
struct FsExists {
  CORVESSA_COMMAND(FsExists, "fs_exists", Sync);
  std::string path;
  void read(auto& r) { r.req("path", path); }
};
struct FsHomeDir : NoArgs {
  CORVESSA_COMMAND(FsHomeDir, "fs_home_dir", Sync);
};
struct FsPickFolder : NoArgs {
  CORVESSA_COMMAND(FsPickFolder, "fs_pick_folder", AsyncPool);
};

// Assistant
struct LlmAsk {
  CORVESSA_COMMAND(LlmAsk, "llm_ask", AsyncPool);
  std::string prompt;
  std::optional<std::string> cwd, model, engine, system;
  std::optional<bool> json;
  void read(auto& r) {
    r.req("prompt", prompt);
    r.opt("cwd", cwd);
    r.opt("model", model);
    r.opt("engine", engine);
    r.opt("system", system);
    // Every argument after prompt may be missing or null.
    r.opt("json", json);
  }
};
struct LlmStream {
  CORVESSA_COMMAND(LlmStream, "llm_stream", Sync);
  std::string id, prompt;
  std::optional<std::string> cwd, cli, effort, model;
  void read(auto& r) {
    r.req("id", id);
    r.req("prompt", prompt);
    r.opt("cwd", cwd);
    r.opt("cli", cli);
    r.opt("effort", effort);
    // id and prompt are required; the other four stay unset when missing or null.
    r.opt("model", model);
  }
};
struct LlmCancel {
  CORVESSA_COMMAND(LlmCancel, "llm_cancel", Sync);
  std::string id;
  void read(auto& r) { r.req("id", id); }
};
struct LlmGetSettings : NoArgs {
  CORVESSA_COMMAND(LlmGetSettings, "llm_get_settings", Sync);
};
struct LlmSetSettings {
  CORVESSA_COMMAND(LlmSetSettings, "llm_set_settings", Sync);
  LlmSettingsPatch settings;
  // A record argument: {} is accepted, but a non-object fails with "expected struct
  // LlmSettingsPatch".
  void read(auto& r) { r.req("settings", settings); }
};
struct LlmSetGroqKey {
  CORVESSA_COMMAND(LlmSetGroqKey, "llm_set_groq_key", Sync);
  std::optional<std::string> key;
  // Missing or null both leave key unset, so the command body cannot tell them apart.
  void read(auto& r) { r.opt("key", key); }
};
struct LlmTestGroq : NoArgs {
  CORVESSA_COMMAND(LlmTestGroq, "llm_test_groq", Async);
};

// Ticket trackers
struct TicketsList {
  CORVESSA_COMMAND(TicketsList, "tickets_list", Async);
  std::string provider;
  std::optional<std::string> query;
  bool mine = false;
  void read(auto& r) {
    r.req("provider", provider);
    r.opt("query", query);
    // Read after the optional query, so with query wrong and mine missing the query error is the
    // one reported.
    r.req("mine", mine);
  }
};
struct TicketsComment {
  CORVESSA_COMMAND(TicketsComment, "tickets_comment", Async);
  std::string provider, id, text;
  void read(auto& r) {
    r.req("provider", provider);
    r.req("id", id);
    r.req("text", text);
  }
};
struct TicketsConfig : NoArgs {
  CORVESSA_COMMAND(TicketsConfig, "tickets_config", Sync);
};
struct TicketsSetClickup {
  CORVESSA_COMMAND(TicketsSetClickup, "tickets_set_clickup", Async);
  std::optional<std::string> token;
  void read(auto& r) { r.opt("token", token); }
};
struct TicketsSetJira {
  CORVESSA_COMMAND(TicketsSetJira, "tickets_set_jira", Async);
  std::optional<std::string> site, email, token;
  void read(auto& r) {
    r.opt("site", site);
    r.opt("email", email);
    // All three may be missing or null independently.
    r.opt("token", token);
  }
};

// Usage statistics
struct UsageStats : NoArgs {
  CORVESSA_COMMAND(UsageStats, "usage_stats", AsyncPool);
};
struct UsageSummary : NoArgs {
  CORVESSA_COMMAND(UsageSummary, "usage_summary", AsyncPool);
};

#undef CORVESSA_COMMAND

// Every command, in table order.
template <class... T>
struct List {};
using All =
    List<StateLoad, StateSave, UpdateCheck, UpdateStatus, UpdateInstall, AppLocation,
         MoveToApplications, PtySpawn, PtyWrite, PtyResize, PtyKill, PtyPause, PtyResume, PtyList,
         PtyScrollback, HookPort, CliDetect, CodexFindSession, RunCheck, Speak, GitStatus,
         GitBranches, GitCheckout, GitCommit, GitPush, GitPull, GitDiff, GitLog, GitWorktreeList,
         GitWorktreeAdd, GitWorktreeRemove, GitNumstat, GitCommitPaths, GitRemoteUrl, GitLogEntries,
         GitDiffPaths, FsListFiles, FsReadDir, FsReadText, FsWriteText, FsWriteBytes, FsExists,
         FsHomeDir, FsPickFolder, LlmAsk, LlmStream, LlmCancel, LlmGetSettings, LlmSetSettings,
         LlmSetGroqKey, LlmTestGroq, TicketsList, TicketsComment, TicketsConfig, TicketsSetClickup,
         TicketsSetJira, UsageStats, UsageSummary>;

}  // namespace cmd
}  // namespace corvessa
