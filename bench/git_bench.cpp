// git_status and git_numstat on a repository of 20,000 files with 500 changed (400 modified,
// 100 new), against `git status --porcelain` and `git diff --numstat` run directly in the
// same run. Prints the median of each and the ratio (target: at most 1.2).
//
//   bench_git_bench [runs=15] [folder]   (a temporary folder is made and removed otherwise)
#include <stdlib.h>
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

process::Output run_git_directly(const fs::path& dir, std::vector<std::string> args) {
  process::Command cmd("git");
  cmd.args = std::move(args);
  cmd.cwd = dir.string();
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

double seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Pair {
  const char* ours_name;
  const char* base_name;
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
      {"git_status", "git status --porcelain",
       [&] {
         auto st = git::status(cwd);
         if (!st || !st->is_repo) die("git_status failed");
         status_files = st->files.size();
       },
       [&] {
         run_git_directly(root, {"status", "--porcelain"});
       }},
      {"git_numstat", "git diff --numstat",
       [&] {
         auto counts = git::numstat(cwd);
         if (!counts) die("git_numstat failed: " + counts.error());
         numstat_entries = counts->size();
       },
       [&] {
         run_git_directly(root, {"diff", "--numstat"});
       }},
  };
  for (auto& p : pairs) {
    p.ours();  // warm the caches for both
    p.base();
    std::vector<double> ours, base;
    for (int i = 0; i < runs; ++i) {
      // Alternate, so drift in the machine's load weighs on both sides alike.
      ours.push_back(seconds(p.ours));
      base.push_back(seconds(p.base));
    }
    double o = median(ours), b = median(base);
    double o_min = *std::min_element(ours.begin(), ours.end());
    double b_min = *std::min_element(base.begin(), base.end());
    std::printf("%-12s %8.1f ms   %-24s %8.1f ms   ratio %.2f (target <= 1.20)\n", p.ours_name,
                o * 1000, p.base_name, b * 1000, o / b);
    std::printf("%-12s %8.1f ms   %-24s %8.1f ms   ratio %.2f (fastest runs)\n", "", o_min * 1000,
                "", b_min * 1000, o_min / b_min);
  }
  std::printf("(git_status listed %zu files, git_numstat %zu entries; medians of %d runs)\n",
              status_files, numstat_entries, runs);
  std::error_code ec;
  if (argc <= 2) fs::remove_all(temp, ec);
  return 0;
}
