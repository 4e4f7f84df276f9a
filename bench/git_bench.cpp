// git_status and git_numstat on a repository of 20,000 files with 500 changed (400 modified,
// 100 new), against git run directly in the same run, alternating: `git status` with the
// options git_status gives it and `git diff --numstat`, both under the same environment
// settings the application's git runs get (no optional locks, plain output). Prints the median of each with its range, the median of the
// per-run ratios, the CPU time of the git processes each side started, and the load.
//
//   bench_git_bench [runs=15] [folder]   (a temporary folder is made and removed otherwise)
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
constexpr int kModified = 400;
constexpr int kNew = 100;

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

void make_repo(const fs::path& root) {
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
  int step = kFiles / (kModified + kNew);
  for (int k = 0; k < kModified + kNew; ++k) {
    int i = k * step;
    if (k % 5 == 0) {
      std::string body;
      for (int line = 0; line < 30; ++line) body += "new line " + std::to_string(line) + "\n";
      write(root / (file_path(i) + ".new"), body);
    } else {
      std::ofstream(root / file_path(i), std::ios::app) << "added line\nanother\n";
    }
  }
}

double children_cpu() {
  rusage ru{};
  ::getrusage(RUSAGE_CHILDREN, &ru);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

struct Timed {
  double wall, cpu;  // seconds; cpu: of the git processes started (all reaped by then)
};

Timed timed(const std::function<void()>& f) {
  double c0 = children_cpu();
  auto t0 = std::chrono::steady_clock::now();
  f();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {wall, children_cpu() - c0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median (min-max)", scaled.
std::string summary(const std::vector<double>& v, double scale, const char* fmt) {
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

struct Pair {
  const char* ours_name;
  const char* base_name;
  double target;
  std::function<void()> ours, base;
};

}  // namespace

int main(int argc, char** argv) {
  process::ignore_sigpipe();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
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
  std::printf("generating %d files, %d modified and %d new, in %s\n", kFiles, kModified, kNew,
              root.c_str());
  if (!fs::exists(root / ".git")) make_repo(root);

  const std::string cwd = root.string();
  std::size_t status_files = 0, numstat_entries = 0;
  std::vector<Pair> pairs = {
      {"git_status", "git status --porcelain=v1 -b -uall", 1.05,
       [&] {
         auto st = git::status(bench_env(), cwd);
         if (!st || !st->is_repo) die("git_status failed");
         status_files = st->files.size();
       },
       [&] {
         run_git_directly(root, {"status", "--porcelain=v1", "-b", "-uall"}, true);
       }},
      {"git_numstat", "git diff --numstat", 1.10,
       [&] {
         auto counts = git::numstat(bench_env(), cwd);
         if (!counts) die("git_numstat failed: " + counts.error());
         numstat_entries = counts->size();
       },
       [&] {
         run_git_directly(root, {"diff", "--numstat"}, true);
       }},
  };
  std::printf("load before: %s\n", load().c_str());
  for (auto& p : pairs) {
    p.ours();  // warm the caches for both
    p.base();
    std::vector<double> ours, base, ratios, ours_cpu, base_cpu;
    for (int i = 0; i < runs; ++i) {
      // Alternate, and swap which goes first each run, so drift in the machine's load and
      // whatever the first run leaves warm weigh on both sides alike.
      Timed o, b;
      if (i % 2 == 0) {
        o = timed(p.ours);
        b = timed(p.base);
      } else {
        b = timed(p.base);
        o = timed(p.ours);
      }
      ours.push_back(o.wall);
      base.push_back(b.wall);
      ratios.push_back(o.wall / b.wall);
      ours_cpu.push_back(o.cpu);
      base_cpu.push_back(b.cpu);
    }
    std::printf("%-12s %s ms   %-34s %s ms\n", p.ours_name, summary(ours, 1000, "%.1f").c_str(),
                p.base_name, summary(base, 1000, "%.1f").c_str());
    std::printf("%-12s ratio of medians %.2f, per-run ratio %s (target <= %.2f)\n", "",
                median(ours) / median(base), summary(ratios, 1, "%.2f").c_str(), p.target);
    std::printf("%-12s git CPU %s ms against %s ms (load %s)\n", "",
                summary(ours_cpu, 1000, "%.0f").c_str(), summary(base_cpu, 1000, "%.0f").c_str(),
                load().c_str());
  }
  std::printf("(git_status listed %zu files, git_numstat %zu entries; medians of %d runs)\n",
              status_files, numstat_entries, runs);
  std::error_code ec;
  if (argc <= 2) fs::remove_all(temp, ec);
  return 0;
}
