// The log walk, the cache of parsed files and parallel parsing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <thread>

#include "common/paths.h"
#include "usage/internal.h"

namespace corvessa::usage {
namespace {

// A log file's name: the extension (the text after the last ".", none when that "." is the
// first character) is exactly "jsonl".
bool is_log_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "jsonl";
}

}  // namespace

std::string join_path(std::string_view folder, std::string_view name) {
  std::string p(folder);
  if (!p.empty() && p.back() != '/') p += '/';
  p += name;
  return p;
}

std::vector<LogFile> walk_logs(const std::string& root) {
  std::vector<LogFile> out;
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
  std::vector<std::string> stack{root};
  while (!stack.empty()) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) continue;
    const int fd = ::dirfd(dir);
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(dir);
      if (!e) break;  // the end, or an error that ends this listing
      std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat es {};
        if (::fstatat(fd, e->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISREG(es.st_mode) ? DT_REG : S_ISDIR(es.st_mode) ? DT_DIR : DT_LNK;
      }
      if (type == DT_REG) {
        if (!is_log_name(name)) continue;
        struct stat fs {};
        if (::fstatat(fd, e->d_name, &fs, AT_SYMLINK_NOFOLLOW) != 0) continue;
        out.push_back(
            LogFile{join_path(folder, name), FileStamp{fs.st_mtim.tv_sec, fs.st_mtim.tv_nsec,
                                                       static_cast<std::uint64_t>(fs.st_size)}});
      } else if (type == DT_DIR) {
        stack.push_back(join_path(folder, name));
      }
      // Links, sockets, devices and FIFOs are passed over: the walk never follows a link.
    }
    ::closedir(dir);
  }
  return out;
}

SharedRecords Cache::find(const std::string& path, const FileStamp& stamp) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(path);
  if (it == entries_.end() || !(it->second.stamp == stamp)) return nullptr;
  return it->second.records;
}

void Cache::insert(const std::string& path, const FileStamp& stamp, SharedRecords records) {
  std::lock_guard lock(mu_);
  entries_[path] = Entry{stamp, std::move(records)};
}

Cache& process_cache() {
  static Cache cache;
  return cache;
}

unsigned default_threads() {
  unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, 8u);
}

std::vector<SharedRecords> parse_files(const std::vector<LogFile>& files, FileParser parser,
                                       unsigned threads, const ParsedFn& done) {
  std::vector<SharedRecords> out(files.size());
  if (files.empty()) return out;
  // The largest files first, so that one big file does not start last and finish alone.
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return files[a].stamp.size > files[b].stamp.size;
  });
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_mu;
  auto work = [&] {
    try {
      Scratch scratch;
      for (;;) {
        if (failed.load()) return;
        std::size_t k = next.fetch_add(1);
        if (k >= order.size()) return;
        std::size_t i = order[k];
        auto list = std::make_shared<const RecordList>(parser(files[i].path, scratch));
        if (done) done(i, list);
        out[i] = std::move(list);
      }
    } catch (...) {
      std::lock_guard lock(error_mu);
      if (!error) error = std::current_exception();
      failed.store(true);
    }
  };
  if (threads == 0) threads = default_threads();
  const std::size_t n = std::min<std::size_t>(threads, files.size());
  if (n <= 1) {
    work();
  } else {
    std::vector<std::thread> workers;
    workers.reserve(n - 1);
    try {
      for (std::size_t t = 1; t < n; ++t) workers.emplace_back(work);
    } catch (...) {
      // No more threads to be had: the ones started and this one share the work.
    }
    work();
    for (auto& w : workers) w.join();
  }
  if (error) std::rethrow_exception(error);
  return out;
}

std::vector<SharedRecords> load_records(const std::string& root, FileParser parser, Cache& cache,
                                        unsigned threads) {
  std::vector<LogFile> files = walk_logs(root);
  std::vector<SharedRecords> out(files.size());
  std::vector<LogFile> missing;
  std::vector<std::size_t> missing_at;
  for (std::size_t i = 0; i < files.size(); ++i) {
    out[i] = cache.find(files[i].path, files[i].stamp);
    if (!out[i]) {
      missing.push_back(files[i]);
      missing_at.push_back(i);
    }
  }
  std::vector<SharedRecords> parsed =
      parse_files(missing, parser, threads, [&](std::size_t i, const SharedRecords& list) {
        cache.count_parse();
        cache.insert(missing[i].path, missing[i].stamp, list);
      });
  for (std::size_t k = 0; k < parsed.size(); ++k) out[missing_at[k]] = std::move(parsed[k]);
  return out;
}

void KeyWinners::offer(const RecordList& list, const Rec& r, std::size_t number) {
  const std::uint64_t total = r.total();
  auto [it, fresh] = best_.try_emplace(KeyRef{r.key_hash, *list.key(r)}, Best{number, total});
  if (fresh) return;
  if (total > it->second.total) {
    dropped_[it->second.number] = true;
    it->second = Best{number, total};
  } else {
    dropped_[number] = true;
  }
}

std::string log_root(const Options& options, std::string_view first, std::string_view second) {
  std::string home;
  if (options.home)
    home = *options.home;
  else
    home = paths::home_dir().value_or("/");
  return join_path(join_path(home, first), second);
}

std::int64_t now_ms(const Options& options) {
  if (options.now_ms) return options.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace corvessa::usage
