// git_status and git_numstat on a repository of 20,000 files with 500 changed (400 modified,
// 100 new), against git run directly in the same run: `git status` with the options git_status
// gives it and `git diff --numstat`, both under the same environment settings the
// application's git runs get (no optional locks, plain output). git_numstat is also timed on a
// second repository of 20,000 files with only 5 changed (4 modified, 1 new), where the diff has
// little to do beyond checking the files, so the untracked listing beside it takes about as long
// and a change in how the two runs share the machine shows its cost there too. The sides take
// turns, in an order that changes every run. Prints the median of each with its range, the ratio of
// the medians and the median of the per-run ratios with its range (also split by which side ran
// first), the CPU time of the git processes each side started and of this process, and the load
// before and after. For git_numstat the two git runs it makes side by side are also timed alone.
//
//   bench_git_bench [runs=30] [folder]   (the repositories are made in folder and folder-few, or
//                                         in a temporary folder that is removed at the end)
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/process.h"
#include "git/git.h"
#include "git/runner.h"
#include "shellenv/environment.h"

namespace fs = std::filesystem;
using namespace corvessa;

namespace {

constexpr int kFiles = 20000;
struct Changes {
  int modified, added;
};
constexpr Changes kMany = {400, 100};
constexpr Changes kFew = {4, 1};

void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// The environment of this run, once the git configuration of our own is set.
const Environment& bench_env() {
  static const Environment env = process_environment();
  return env;
}

process::Output run_git_directly(const fs::path& dir, std::vector<std::string> args,
                                 bool app_settings = false) {
  process::Command cmd("git");
  cmd.args = std::move(args);
  cmd.cwd = dir.string();
  if (app_settings) cmd.env = git::git_env(bench_env().var("GIT_CONFIG_COUNT"), false);
  auto out = process::run(cmd);
  if (!out) die("git did not start: " + out.error());
  if (!out->status.success()) die("git failed: " + out->err);
  return std::move(out).value();
}

std::string file_path(int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "d%03d/s%d/f%05d.txt", i / 200, (i / 20) % 10, i);
  return buf;
}

void write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

void make_repo(const fs::path& root, Changes changes) {
  fs::create_directories(root);
  run_git_directly(root, {"init", "-q", "-b", "main"});
  for (int i = 0; i < kFiles; ++i) {
    std::string body;
    for (int line = 0; line < 20; ++line)
      body += "line " + std::to_string(line) + " of file " + std::to_string(i) + "\n";
    write(root / file_path(i), body);
  }
  run_git_directly(root, {"add", "-A"});
  run_git_directly(root, {"commit", "-q", "-m", "files"});
  // Let the index age past the files' time stamps, so no entry stays "racily clean".
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  run_git_directly(root, {"update-index", "-q", "--refresh"});
  const int changed = changes.modified + changes.added;
  int step = kFiles / changed;
  for (int k = 0; k < changed; ++k) {
    int i = k * step;
    if (k % (changed / changes.added) == 0) {
      std::string body;
      for (int line = 0; line < 30; ++line) body += "new line " + std::to_string(line) + "\n";
      write(root / (file_path(i) + ".new"), body);
    } else {
      std::ofstream(root / file_path(i), std::ios::app) << "added line\nanother\n";
    }
  }
}

double cpu_of(int who) {
  rusage ru{};
  ::getrusage(who, &ru);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

struct Timed {
  double wall, git_cpu, own_cpu;  // seconds; git_cpu: of the git processes started (all reaped
                                  // by then); own_cpu: of this process (its reading and parsing)
};

Timed timed(const std::function<void()>& f) {
  double c0 = cpu_of(RUSAGE_CHILDREN), s0 = cpu_of(RUSAGE_SELF);
  auto t0 = std::chrono::steady_clock::now();
  f();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {wall, cpu_of(RUSAGE_CHILDREN) - c0, cpu_of(RUSAGE_SELF) - s0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median (min-max)", scaled.
std::string summary(const std::vector<double>& v, double scale, const char* fmt) {
  if (v.empty()) return "-";
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  char buf[128];
  std::string f = std::string(fmt) + " (" + fmt + "-" + fmt + ")";
  std::snprintf(buf, sizeof buf, f.c_str(), median(v) * scale, *lo * scale, *hi * scale);
  return buf;
}

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

struct Side {
  const char* name;
  std::function<void()> run;
};

// Ours against git, and optionally pieces of ours timed alone, so a reader can see where the
// time goes. Every run times each side once, in an order that rotates from run to run.
struct Group {
  double target;            // 0: none (shown for comparison)
  std::string heading;      // printed above the group when not empty
  std::vector<Side> sides;  // [0] ours, [1] git run directly, then the pieces
};

void measure(const Group& g, int runs) {
  const std::size_t n = g.sides.size();
  for (const auto& side : g.sides) side.run();  // warm the caches for all
  const std::string load_before = load();
  std::vector<std::vector<Timed>> t(n);
  std::vector<double> ratios, ours_first, git_first;
  std::vector<std::size_t> order(n);
  for (int i = 0; i < runs; ++i) {
    // Rotate which side starts each run, and reverse every other rotation, so drift in the
    // machine's load and whatever a run leaves warm weigh on every side alike.
    for (std::size_t k = 0; k < n; ++k) order[k] = (k + static_cast<std::size_t>(i / 2)) % n;
    if (i % 2) std::reverse(order.begin(), order.end());
    std::vector<Timed> run(n);
    std::size_t pos_ours = 0, pos_git = 0;
    for (std::size_t k = 0; k < n; ++k) {
      run[order[k]] = timed(g.sides[order[k]].run);
      if (order[k] == 0) pos_ours = k;
      if (order[k] == 1) pos_git = k;
    }
    for (std::size_t k = 0; k < n; ++k) t[k].push_back(run[k]);
    double r = run[0].wall / run[1].wall;
    ratios.push_back(r);
    (pos_ours < pos_git ? ours_first : git_first).push_back(r);
  }
  auto walls = [&](std::size_t k) {
    std::vector<double> v;
    for (const auto& x : t[k]) v.push_back(x.wall);
    return v;
  };
  auto cpus = [&](std::size_t k, bool own) {
    std::vector<double> v;
    for (const auto& x : t[k]) v.push_back(own ? x.own_cpu : x.git_cpu);
    return v;
  };
  const char* pad = "";  // under the name column
  if (!g.heading.empty()) std::printf("%s\n", g.heading.c_str());
  std::printf("%-12s %s ms   %-34s %s ms\n", g.sides[0].name,
              summary(walls(0), 1000, "%.1f").c_str(), g.sides[1].name,
              summary(walls(1), 1000, "%.1f").c_str());
  char target[32] = "no target";
  if (g.target > 0) std::snprintf(target, sizeof target, "target <= %.2f", g.target);
  std::printf("%-12s ratio of medians %.2f, per-run ratio %s (%s)\n", pad,
              median(walls(0)) / median(walls(1)), summary(ratios, 1, "%.2f").c_str(), target);
  std::printf("%-12s per-run ratio when ours ran first %s, when git ran first %s\n", pad,
              summary(ours_first, 1, "%.2f").c_str(), summary(git_first, 1, "%.2f").c_str());
  std::printf("%-12s git CPU %s ms against %s ms; our own CPU %s ms\n", pad,
              summary(cpus(0, false), 1000, "%.0f").c_str(),
              summary(cpus(1, false), 1000, "%.0f").c_str(),
              summary(cpus(0, true), 1000, "%.1f").c_str());
  for (std::size_t k = 2; k < n; ++k) {
    std::vector<double> to_git, to_ours;
    for (int i = 0; i < runs; ++i) {
      to_git.push_back(t[k][i].wall / t[1][i].wall);
      to_ours.push_back(t[k][i].wall / t[0][i].wall);
    }
    std::printf("%-12s alone: %-24s %s ms, git CPU %s ms, per-run ratio to git %s, to ours %s\n",
                pad, g.sides[k].name, summary(walls(k), 1000, "%.1f").c_str(),
                summary(cpus(k, false), 1000, "%.0f").c_str(), summary(to_git, 1, "%.2f").c_str(),
                summary(to_ours, 1, "%.2f").c_str());
  }
  std::printf("%-12s load before %s, after %s; %d runs\n", pad, load_before.c_str(), load().c_str(),
              runs);
}

}  // namespace

int main(int argc, char** argv) {
  process::ignore_sigpipe();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int runs = argc > 1 ? std::max(4, std::atoi(argv[1])) : 30;
  // A git configuration of our own, so the user's settings weigh on neither side.
  std::string tmpl = (fs::temp_directory_path() / "corvessa-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) die("mkdtemp failed");
  const fs::path temp = tmpl;
  write(temp / "home/.gitconfig",
        "[user]\n\tname = Bench\n\temail = bench@example.com\n"
        "[gc]\n\tauto = 0\n");
  ::setenv("HOME", (temp / "home").c_str(), 1);
  ::setenv("GIT_CONFIG_GLOBAL", (temp / "home/.gitconfig").c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);

  const fs::path root = argc > 2 ? fs::path(argv[2]) : temp / "repo";
  const fs::path few_root = root.string() + "-few";
  for (const auto& [dir, changes] : {std::pair{root, kMany}, std::pair{few_root, kFew}}) {
    if (fs::exists(dir / ".git")) continue;
    std::printf("generating %d files, %d modified and %d new, in %s\n", kFiles, changes.modified,
                changes.added, dir.c_str());
    make_repo(dir, changes);
  }

  const std::string cwd = root.string();
  std::size_t status_files = 0, numstat_entries = 0;
  auto git_alone = [](const fs::path& dir, std::vector<std::string> args) {
    return [dir, args] { run_git_directly(dir, args, true); };
  };
  // git_numstat against `git diff --numstat` in `dir`, and its two git runs each alone.
  auto numstat_group = [&](double target, std::string heading, const fs::path& dir, Changes changes,
                           std::size_t* entries) {
    return Group{target,
                 std::move(heading),
                 {{"git_numstat",
                   [dir, entries] {
                     auto counts = git::numstat(bench_env(), dir.string());
                     if (!counts) die("git_numstat failed: " + counts.error());
                     if (entries) *entries = counts->size();
                   }},
                  {"git diff --numstat", git_alone(dir, {"diff", "--numstat"})},
                  {"git diff HEAD --numstat", git_alone(dir, {"diff", "HEAD", "--numstat"})},
                  {"untracked listing", [dir, changes] {
                     if (git::untracked_below(bench_env(), dir).paths.size() !=
                         static_cast<std::size_t>(changes.added))
                       die("untracked listing failed");
                   }}}};
  };
  const std::vector<Group> groups = {
      {1.05,
       "",
       {{"git_status",
         [&] {
           auto st = git::status(bench_env(), cwd);
           if (!st || !st->is_repo) die("git_status failed");
           status_files = st->files.size();
         }},
        {"git status --porcelain=v1 -b -uall",
         git_alone(root, {"status", "--porcelain=v1", "-b", "-uall"})}}},
      numstat_group(1.10, "", root, kMany, &numstat_entries),
      numstat_group(0,
                    "with " + std::to_string(kFew.modified) + " modified and " +
                        std::to_string(kFew.added) + " new:",
                    few_root, kFew, nullptr),
  };
  std::printf("load before: %s\n", load().c_str());
  for (const auto& g : groups) measure(g, runs);
  std::printf("(git_status listed %zu files, git_numstat %zu entries; medians of %d runs)\n",
              status_files, numstat_entries, runs);
  std::error_code ec;
  if (argc <= 2) fs::remove_all(temp, ec);
  return 0;
}
