#include "core/platform/storage/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "core/platform/storage/random_access_file.h"

namespace quorvane {

namespace {

// Pages are handed back in steps of this size, so a reader may call `releaseBefore` on every line.
constexpr std::size_t kReleaseStepBytes = 4u << 20;

std::size_t pageBytes() {
  static const auto bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return bytes;
}

// The mappings a bus error may come from. Reading a page of a mapping past the end of a file that shrank
// since it was mapped raises SIGBUS; the handler maps zeros over the rest of the mapping and marks the
// file, so the read goes on. Slots are taken and given back under `guardMutex`; the handler only reads them.
struct GuardedRange {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<std::atomic<bool>*> cutShort{nullptr};
};
constexpr std::size_t kGuardedRanges = 32;
std::array<GuardedRange, kGuardedRanges> guardedRanges;
std::mutex guardMutex;
struct sigaction previousBusAction {};
bool busHandlerInstalled = false;

void onBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (auto& range : guardedRanges) {
    const std::uintptr_t begin = range.begin.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= range.end.load(std::memory_order_acquire)) continue;
    // Everything from the faulting page on lies past the file's new end.
    const std::uintptr_t page = address / pageBytes() * pageBytes();
    const std::uintptr_t end = range.end.load(std::memory_order_acquire);
    void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                       -1, 0);
    if (zeros == MAP_FAILED) break;
    if (auto* cut = range.cutShort.load(std::memory_order_acquire)) cut->store(true, std::memory_order_release);
    return;
  }
  // Not one of ours: whatever handled it before, or the default (the process ends).
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr) {
    previousBusAction.sa_sigaction(signal, info, context);
  } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    previousBusAction.sa_handler(signal);
  } else {
    ::signal(SIGBUS, SIG_DFL);
    raise(SIGBUS);
  }
}

// A slot for the range, or -1 when all are taken (the mapping is then unguarded and the caller reads the
// file instead).
int guardRange(const char* data, std::size_t size, std::atomic<bool>* cutShort) {
  const std::lock_guard lock(guardMutex);
  if (!busHandlerInstalled) {
    struct sigaction action {};
    action.sa_sigaction = &onBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &previousBusAction) != 0) return -1;
    busHandlerInstalled = true;
  }
  for (std::size_t i = 0; i < guardedRanges.size(); ++i) {
    GuardedRange& range = guardedRanges[i];
    if (range.begin.load(std::memory_order_relaxed) != 0) continue;
    range.cutShort.store(cutShort, std::memory_order_relaxed);
    range.end.store(reinterpret_cast<std::uintptr_t>(data) + size, std::memory_order_relaxed);
    range.begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void unguardRange(int slot) {
  const std::lock_guard lock(guardMutex);
  GuardedRange& range = guardedRanges[static_cast<std::size_t>(slot)];
  range.begin.store(0, std::memory_order_release);
  range.end.store(0, std::memory_order_relaxed);
  range.cutShort.store(nullptr, std::memory_order_relaxed);
}

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path& path) {
  // Non-blocking, so a FIFO planted under the name is refused below instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw FileSystemException(errno, "open", path.string());
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    throw FileSystemException(error, "stat", path.string());
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    throw FileSystemException(EINVAL, "open", path.string());
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size == 0) {
    ::close(fd);
    return std::shared_ptr<const MappedFile>(new MappedFile(nullptr, 0));
  }
  void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  const int error = errno;
  ::close(fd);  // the mapping keeps the file
  if (address == MAP_FAILED) throw FileSystemException(error, "mmap", path.string());
  madvise(address, size, MADV_SEQUENTIAL);  // read ahead; a hint only
  std::shared_ptr<MappedFile> file(new MappedFile(static_cast<const char*>(address), size));
  file->guardSlot_ = guardRange(file->data_, file->size_, &file->cutShort_);
  if (file->guardSlot_ < 0) throw FileSystemException(EMFILE, "mmap", path.string());
  return file;
}

MappedFile::~MappedFile() {
  if (data_ == nullptr) return;
  if (guardSlot_ >= 0) unguardRange(guardSlot_);
  munmap(const_cast<char*>(data_), size_);
}

void MappedFile::releaseBefore(std::size_t offset) const {
  if (data_ == nullptr) return;
  const std::size_t end = std::min(offset, size_) / pageBytes() * pageBytes();
  std::size_t released = released_.load(std::memory_order_relaxed);
  // A reader that starts over from the front (another pass, or another reader) hands pages back again.
  if (end < released && released_.compare_exchange_strong(released, 0, std::memory_order_relaxed)) released = 0;
  if (end < released + kReleaseStepBytes) return;
  if (!released_.compare_exchange_strong(released, end, std::memory_order_relaxed)) return;
  // On a private read-only file mapping this only unmaps the pages: a later read maps them from the page
  // cache again (or reads them from the file), never zeros.
  madvise(const_cast<char*>(data_) + released, end - released, MADV_DONTNEED);
}

void MappedFile::releaseRange(std::size_t begin, std::size_t end) const {
  if (data_ == nullptr) return;
  const std::size_t page = pageBytes();
  const std::size_t first = (std::min(begin, size_) + page - 1) / page * page;
  const std::size_t last = std::min(end, size_) / page * page;
  if (last <= first) return;
  madvise(const_cast<char*>(data_) + first, last - first, MADV_DONTNEED);
}

}  // namespace quorvane
