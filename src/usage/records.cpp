// The log walk, the cache of parsed files and parallel parsing.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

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
  // The slash is added only when the folder is non-empty and does not already end in one: ("/",
  // "x") gives "/x", ("a", "x") gives "a/x" and ("", "x") gives "x".
  if (!p.empty() && p.back() != '/') p += '/';
  p += name;
  return p;
}

std::vector<LogFile> walk_logs(const std::string& root) {
  std::vector<LogFile> out;
  struct stat st {};
  // stat follows links, so a root that is a link to a folder is walked. A missing root, or one
  // that is not a folder, gives an empty list.
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
  // An explicit stack instead of recursion. Subfolders are pushed while a folder is listed and
  // popped from the back, so a folder's own files come first and the subfolder met last is walked
  // next.
  std::vector<std::string> stack{root};
  while (!stack.empty()) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened is skipped with everything below it.
    if (!dir) continue;
    // The open folder's descriptor lets fstatat resolve entry names relative to it, without
    // building full paths.
    const int fd = ::dirfd(dir);
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(dir);
      if (!e) break;  // the end, or an error that ends this listing
      std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      unsigned char type = e->d_type;
      // Some file systems report no type in the entry. The entry itself is then examined without
      // following a link, and anything that is neither a file nor a folder is mapped to DT_LNK so
      // that it falls through unvisited.
      if (type == DT_UNKNOWN) {
        struct stat es {};
        // An entry that vanished after it was listed is skipped.
        if (::fstatat(fd, e->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISREG(es.st_mode) ? DT_REG : S_ISDIR(es.st_mode) ? DT_DIR : DT_LNK;
      }
      if (type == DT_REG) {
        if (!is_log_name(name)) continue;
        struct stat fs {};
        // A second stat of the entry itself, not a link's target, supplies the modification time
        // and size that form the cache stamp.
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
  // The lock is needed because the parse callback in load_records inserts from worker threads
  // while other lookups may run.
  std::lock_guard lock(mu_);
  auto it = entries_.find(path);
  // An entry whose stamp differs in time or size counts as a miss. It stays in the map until an
  // insert for the same path replaces it.
  if (it == entries_.end() || !(it->second.stamp == stamp)) return nullptr;
  return it->second.records;
}

void Cache::insert(const std::string& path, const FileStamp& stamp, SharedRecords records) {
  std::lock_guard lock(mu_);
  // Replacing an entry drops only the cache's reference. Lists already returned by find stay alive
  // through their own shared pointers.
  entries_[path] = Entry{stamp, std::move(records)};
}

Cache& process_cache() {
  // A function-local static is built on first use, and the language makes that first
  // initialisation thread-safe.
  static Cache cache;
  return cache;
}

unsigned default_threads() {
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown. The clamp turns that into 1 and
  // caps larger machines at 8.
  return std::clamp(n, 1u, 8u);
}

namespace {
// A file larger than this is read in pieces of kPiece bytes on several threads at once, so
// that one large file does not hold up the whole request.
constexpr std::uint64_t kSplitAbove = std::uint64_t(32) << 20;
// kSplitAbove is 32 MiB and kPiece is 16 MiB. A file of exactly 32 MiB stays whole.
constexpr std::uint64_t kPiece = std::uint64_t(16) << 20;
}  // namespace

std::vector<SharedRecords> parse_files(const std::vector<LogFile>& files, LogKind kind,
                                       unsigned threads, const ParsedFn& done,
                                       const LocalTime& local) {
  std::vector<SharedRecords> out(files.size());
  if (files.empty()) return out;
  struct Work {
    std::size_t file, piece;
    std::uint64_t start, limit, weight;
  };
  std::vector<Work> work;
  std::vector<std::vector<PieceResult>> pieces(files.size());
  // left[i] counts file i's unfinished pieces. Whichever thread brings it to zero joins that file,
  // whatever order the pieces finished in.
  std::unique_ptr<std::atomic<std::size_t>[]> left(new std::atomic<std::size_t>[files.size()]);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::uint64_t size = files[i].stamp.size;
    // Ceiling division. A 40 MiB file gives (40 + 15) / 16 = 3 pieces.
    const std::size_t n =
        size > kSplitAbove ? static_cast<std::size_t>((size + kPiece - 1) / kPiece) : 1;
    pieces[i].resize(n);
    left[i].store(n);
    for (std::size_t c = 0; c < n; ++c) {
      // Tracing the 40 MiB file: the pieces run from 0 to 16 MiB, from 16 to 32 MiB, and from 32
      // MiB to kToTheEnd, with weights of 16, 16 and 8 MiB. A single-piece file always covers 0 to
      // kToTheEnd. The weight only orders the work.
      const std::uint64_t start = c * kPiece;
      work.push_back(Work{i, c, n == 1 ? 0 : start, c + 1 == n ? kToTheEnd : start + kPiece,
                          n == 1 ? size : std::min(kPiece, size - start)});
    }
  }
  // The largest work first, so that no large piece starts last and finishes alone.
  std::stable_sort(work.begin(), work.end(),
                   [](const Work& a, const Work& b) { return a.weight > b.weight; });

  // Each fetch_add hands out one work index, so every item is parsed exactly once across all
  // threads.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_mu;
  auto run = [&] {
    try {
      // Each thread has its own scratch, reused across all the pieces that thread parses.
      Scratch scratch;
      for (;;) {
        // Once any thread has failed, the others take no new work; pieces already being parsed
        // still finish.
        if (failed.load()) return;
        const std::size_t k = next.fetch_add(1);
        if (k >= work.size()) return;
        const Work& w = work[k];
        const std::string& path = files[w.file].path;
        // Each piece writes only its own slot. The fetch_sub below is sequentially consistent, so
        // the thread that sees the count reach 1 also sees every other piece's result.
        pieces[w.file][w.piece] = parse_piece(kind, path, w.start, w.limit, scratch, local);
        // fetch_sub returns the count before the decrement, so 1 means this thread finished the
        // file's last piece.
        if (left[w.file].fetch_sub(1) != 1) continue;
        // The file's last piece: join them in file order.
        auto list = std::make_shared<const RecordList>(join_pieces(kind, path, pieces[w.file]));
        // Swapping with an empty vector releases the pieces' memory as soon as they are joined.
        std::vector<PieceResult>().swap(pieces[w.file]);
        // The callback runs on whichever worker finished the file, possibly at the same moment as
        // other workers, so it must be safe to call concurrently.
        if (done) done(w.file, list);
        out[w.file] = std::move(list);
      }
    } catch (...) {
      std::lock_guard lock(error_mu);
      // Only the first exception is kept; later ones are discarded.
      if (!error) error = std::current_exception();
      failed.store(true);
    }
  };
  if (threads == 0) threads = default_threads();
  // The calling thread is one of the n threads, so n − 1 are started, and never more than there
  // are work items.
  const std::size_t n = std::min<std::size_t>(threads, work.size());
  std::vector<std::thread> workers;
  if (n > 1) {
    workers.reserve(n - 1);
    try {
      // If starting a thread throws, the threads already started and this one do all the work.
      for (std::size_t t = 1; t < n; ++t) workers.emplace_back(run);
    } catch (...) {
      // No more threads to be had: the ones started and this one share the work.
    }
  }
  run();
  for (auto& w : workers) w.join();
#if defined(__GLIBC__)
  // The workers' buffers and parsers are freed by now; give that memory back to the system
  // rather than keep it in their allocator arenas until the next request.
  if (!workers.empty()) ::malloc_trim(0);
#endif
  // The exception is rethrown only after every worker has joined, so no thread still touches this
  // function's locals.
  if (error) std::rethrow_exception(error);
  return out;
}

std::vector<SharedRecords> load_records(const std::string& root, LogKind kind, Cache& cache,
                                        unsigned threads, const LocalTime& local) {
  std::vector<LogFile> files = walk_logs(root);
  std::vector<SharedRecords> out(files.size());
  std::vector<LogFile> missing;
  std::vector<std::size_t> missing_at;
  // Every file is looked up by path and stamp. Only the misses are parsed, and missing_at
  // remembers each miss's place in walk order.
  for (std::size_t i = 0; i < files.size(); ++i) {
    out[i] = cache.find(files[i].path, files[i].stamp);
    if (!out[i]) {
      missing.push_back(files[i]);
      missing_at.push_back(i);
    }
  }
  std::vector<SharedRecords> parsed =
      parse_files(missing, kind, threads, [&](std::size_t i, const SharedRecords& list) {
        // Counted once per file parsed, not per piece.
        cache.count_parse();
        cache.insert(missing[i].path, missing[i].stamp, list);
      }, local);
  // parsed[k] belongs to missing[k], so it goes back to walk position missing_at[k]. For example,
  // with files 0 to 3 where 1 and 3 were misses, parsed[0] fills out[1] and parsed[1] fills
  // out[3].
  for (std::size_t k = 0; k < parsed.size(); ++k) out[missing_at[k]] = std::move(parsed[k]);
  return out;
}

HugeBuffer::HugeBuffer(std::size_t bytes) {
  constexpr std::size_t kAlign = std::size_t(2) << 20;
  // aligned_alloc needs a size that is a multiple of the alignment. The size is rounded up to
  // whole 2 MiB units, so 3 MiB gives 4 MiB and 0 bytes gives 2 MiB.
  size_ = (std::max<std::size_t>(bytes, 1) + kAlign - 1) / kAlign * kAlign;
  p_ = static_cast<char*>(std::aligned_alloc(kAlign, size_));
  if (!p_) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  ::madvise(p_, size_, MADV_HUGEPAGE);
#endif
}

HugeBuffer::~HugeBuffer() {
  // A moved-from buffer holds null, and freeing null does nothing.
  std::free(p_);
}

HugeBuffer& HugeBuffer::operator=(HugeBuffer&& o) noexcept {
  // Without the self-check, moving a buffer into itself would free its own memory and keep the
  // dangling pointer.
  if (this != &o) {
    std::free(p_);
    p_ = o.p_;
    size_ = o.size_;
    o.p_ = nullptr;
    o.size_ = 0;
  }
  return *this;
}

void KeyWinners::start(std::size_t keyed) {
  std::size_t records = 0;
  // dropped_ holds one flag per record across all lists in order. The numbers callers pass to
  // offer index it.
  for (const auto& l : lists_) records += l->records.size();
  dropped_.assign(records, false);
  std::size_t cap = 16;
  while (cap < keyed * 2) cap *= 2;  // at most half full
  table_ = HugeBuffer(cap * sizeof(Slot));
  slots_ = reinterpret_cast<Slot*>(table_.data());
  // A zero hash marks an empty slot, which is why offer never stores a hash of 0.
  std::memset(static_cast<void*>(slots_), 0, cap * sizeof(Slot));
  mask_ = cap - 1;
}

void KeyWinners::offer(std::uint32_t list, const Rec& r, std::size_t number) {
  // A hash of 0 is remapped to 1 so that it cannot look like an empty slot.
  const std::uint64_t hash = r.key_hash ? r.key_hash : 1;
  // The key is dereferenced unconditionally, so only records with a key may be offered.
  const std::string_view key = *lists_[list]->key(r);
  // Linear probing. Because the table is at most half full, an empty slot is always reached.
  for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
    Slot& s = slots_[i];
    if (s.hash == 0) {
      s = Slot{hash, number, &r, list};
      return;
    }
    // An equal hash with a different key is a collision, and probing goes on.
    if (s.hash != hash || *lists_[s.list]->key(*s.rec) != key) continue;
    // Only a strictly larger total replaces the holder. Among equal totals the first one offered
    // stays, and the loser is marked dropped.
    if (r.total() > s.rec->total()) {
      dropped_[s.number] = true;
      s.number = number;
      s.rec = &r;
      s.list = list;
    } else {
      dropped_[number] = true;
    }
    return;
  }
}

std::string log_root(const Options& options, std::string_view first, std::string_view second) {
  // For example, home "/home/u" with ".claude" and "projects" gives "/home/u/.claude/projects". An
  // unset home gives "/.claude/projects".
  return join_path(join_path(options.home.value_or("/"), first), second);
}

std::int64_t now_ms(const Options& options) {
  if (options.now_ms) return options.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace corvessa::usage
