/*
 * Computes SHA-256 fingerprints of audio files on a worker pool, optionally copying the bytes in
 * the same pass, and checks files against a track's stored fingerprint. A lookup first stamps the
 * file with its size and modification time and returns a remembered digest if both still match.
 * Otherwise a worker reads the file chunk by chunk and queues progress to the event loop, where
 * the caller's callbacks run. Cancellation travels the other way: a progress report that finds the
 * caller has cancelled raises a shared flag, which the worker reads before its next chunk.
 */
#include "core/features/session_audio/data/session_audio_fingerprints.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/text/number_text.h"

namespace quorvane::session_audio {

namespace {

// Sets both the read size and how often the worker looks at the stop flag, which is once per
// chunk.
constexpr std::size_t kHashChunkBytes = 1 << 20;

std::string hashFailureText(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// A file descriptor closed when it goes out of scope.
class HashFileDescriptor {
 public:
  explicit HashFileDescriptor(int fd) : fd_(fd) {}
  ~HashFileDescriptor() { close(); }
  HashFileDescriptor(const HashFileDescriptor&) = delete;
  HashFileDescriptor& operator=(const HashFileDescriptor&) = delete;
  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  void reset(int fd) {
    close();
    fd_ = fd;
  }
  // 0, or the errno of the failed close.
  int close() {
    // Closing twice is harmless: the descriptor is set to -1 even when the close failed, so the
    // destructor cannot close a number the system has since given to another file.
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

struct Sha256Context {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~Sha256Context() { EVP_MD_CTX_free(context); }
};

// Loops because write may accept only part of the buffer or be interrupted by a signal. On false,
// errno still holds the write's error for the caller's message.
bool writeAllToHashCopy(int fd, const unsigned char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    length -= std::size_t(written);
  }
  return true;
}

// Writes the high four bits of each byte first, so 0x3f becomes "3f"; a SHA-256 digest of 32 bytes
// gives 64 characters.
std::string lowerHexDigest(const unsigned char* bytes, unsigned length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(std::size_t(length) * 2, '0');
  for (unsigned i = 0; i < length; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return text;
}

// One hash as the main loop sees it: the caller's callbacks and the result it waits for.
struct AudioHashRun {
  Completer<std::string> result;
  SessionAudioFingerprints::IsCancelled isCancelled;
  SessionAudioFingerprints::OnProgress onProgress;
  // Set on the event loop and read on the worker thread, hence atomic. It is shared so that the
  // worker's stop function can hold it independently of the run.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);

  void progress(double fraction) {
    // Reports already queued when the run was cancelled end here, so the caller's callbacks stay
    // quiet once the result is settled.
    if (result.isCompleted()) return;
    if (isCancelled && isCancelled()) {
      stop->store(true);
      // Fails the result at once, so the caller need not wait for the worker to reach its next
      // look at the flag.
      result.fail(std::make_exception_ptr(SessionAudioException(SessionAudioFailure::cancelled)));
      return;
    }
    if (onProgress) onProgress(fraction);
  }

  void finish(const SessionAudioHashOutcome& outcome) {
    if (outcome.digest) {
      result.complete(*outcome.digest);
    } else {
      // An outcome with neither digest nor failure text means the worker was stopped; a text means
      // an error, which isMissing sorts into a missing or an invalid file.
      const SessionAudioFailure failure = !outcome.failure  ? SessionAudioFailure::cancelled
                                          : outcome.isMissing() ? SessionAudioFailure::missingFile
                                                                : SessionAudioFailure::invalidFile;
      result.fail(std::make_exception_ptr(SessionAudioException(failure)));
    }
  }
};

// Runs the worker and hands its end to the run. Progress reports are queued to a context object of this
// coroutine, which lives until the worker has returned, so none can reach a destroyed receiver; they arrive
// before the worker's result, which comes back through the same event loop.
QCoro::Task<void> driveAudioHash(WorkerPool* pool, std::string path, std::optional<std::string> copyTo,
                            std::shared_ptr<AudioHashRun> run) {
  auto context = std::make_unique<QObject>();
  QObject* receiver = context.get();
  // Called on the worker thread, but the queued call runs progress in the receiver's thread, so
  // the caller's callbacks need no locking against the worker.
  std::function<void(double)> post = [receiver, run](double fraction) {
    QMetaObject::invokeMethod(receiver, [run, fraction] { run->progress(fraction); }, Qt::QueuedConnection);
  };
  std::function<bool()> stop = [flag = run->stop] { return flag->load(); };
  Settled<SessionAudioHashOutcome> outcome =
      co_await settle(pool->run(&hashSessionAudioFile, path, copyTo, stop, post));
  if (outcome.failed()) {
    // The hash function removes its own partial copy when it returns a failure; here it gave no
    // outcome at all, so whatever may lie at the copy path is removed, and an error doing so is
    // ignored.
    if (copyTo) {
      std::error_code ignored;
      std::filesystem::remove(*copyTo, ignored);
    }
    run->finish(SessionAudioHashOutcome{.digest = std::nullopt, .failure = "hash worker did not run"});
    co_return;
  }
  run->finish(*outcome.value);
}

}  // namespace

// Decides by the message text, since the outcome carries no errno. ENOENT reads "No such file or
// directory" in the C locale, which the first search finds.
bool SessionAudioHashOutcome::isMissing() const {
  return failure && (failure->find("No such file") != std::string::npos ||
                     failure->find("PathNotFound") != std::string::npos);
}

SessionAudioHashOutcome hashSessionAudioFile(const std::string& path, const std::optional<std::string>& copyTo,
                                             const std::function<bool()>& stop,
                                             const std::function<void(double)>& progress) {
  HashFileDescriptor target(-1);
  // Common exit for failures while the copy is open: it closes and deletes the partial copy.
  // Callers build the text beforehand, so errno is read before the close can change it. A null
  // text stands for a stop.
  auto fail = [&](std::optional<std::string> text) {
    if (target.isOpen()) {
      target.close();
      ::unlink(copyTo->c_str());
    }
    return SessionAudioHashOutcome{.digest = std::nullopt, .failure = std::move(text)};
  };
  if (stop && stop()) return fail(std::nullopt);
  HashFileDescriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.isOpen()) return fail(hashFailureText(path, errno));
  struct stat status {};
  if (::fstat(source.get(), &status) != 0) return fail(hashFailureText(path, errno));
  // A directory can be opened read-only without error, so the type is checked on the open
  // descriptor before any reading.
  if (!S_ISREG(status.st_mode)) return fail(path + ": not a regular file");
  const auto length = std::int64_t(status.st_size);
  ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  if (copyTo) {
    // Opened only after the source has passed its checks, because O_TRUNC empties an existing
    // file: a missing or unsuitable source leaves whatever is at the copy path untouched.
    const int fd = ::open(copyTo->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) return fail(hashFailureText(*copyTo, errno));
    target.reset(fd);
  }
  Sha256Context digest;
  if (digest.context == nullptr || EVP_DigestInit_ex(digest.context, EVP_sha256(), nullptr) != 1) {
    return fail(std::string("SHA-256 unavailable"));
  }
  std::vector<unsigned char> buffer(kHashChunkBytes);
  std::int64_t count = 0;
  double lastSent = 0.0;
  for (;;) {
    if (stop && stop()) return fail(std::nullopt);
    const ssize_t read = ::read(source.get(), buffer.data(), buffer.size());
    if (read < 0) {
      if (errno == EINTR) continue;
      return fail(hashFailureText(path, errno));
    }
    if (read == 0) break;
    EVP_DigestUpdate(digest.context, buffer.data(), std::size_t(read));
    if (target.isOpen() && !writeAllToHashCopy(target.get(), buffer.data(), std::size_t(read))) {
      return fail(hashFailureText(*copyTo, errno));
    }
    count += read;
    // The length was taken before reading and serves progress only; the digest covers the bytes up
    // to end of file. An empty file sends no report here, which also avoids dividing by zero.
    if (length >= 1 && progress) {
      const double fraction = double(count) / double(length);
      // Limits reports to steps of at least one percent, so the event loop is not flooded. With
      // full chunks of a 250 MiB file each adds 0.004, so the first report comes after the third,
      // at 0.012.
      if (fraction - lastSent >= 0.01) {
        lastSent = fraction;
        progress(fraction);
      }
    }
  }
  if (target.isOpen()) {
    // Some file systems report a failed write only at close, so the copy counts as written only
    // once this succeeds. The descriptor is no longer open afterwards, so the fail helper would
    // not delete the file and it is unlinked here.
    if (const int error = target.close(); error != 0) {
      ::unlink(copyTo->c_str());
      return SessionAudioHashOutcome{.digest = std::nullopt, .failure = hashFailureText(*copyTo, error)};
    }
  }
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_DigestFinal_ex(digest.context, bytes, &size) != 1) return fail(std::string("SHA-256 failed"));
  return SessionAudioHashOutcome{.digest = lowerHexDigest(bytes, size), .failure = std::nullopt};
}

// Follows symbolic links and gives nothing for a missing file or one that is not regular.
// Nanoseconds are cut to whole microseconds: 12 s and 345,678,901 ns give 12,345,678.
std::optional<SessionAudioFileStamp> sessionAudioFileStamp(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return SessionAudioFileStamp{
      .size = std::int64_t(status.st_size),
      .modifiedUs = std::int64_t(status.st_mtim.tv_sec) * 1'000'000 + status.st_mtim.tv_nsec / 1000};
}

SessionAudioFingerprints::Ptr SessionAudioFingerprints::shared() {
  // Declared before the instance that refers to it: statics are destroyed in reverse order, so the
  // pool outlasts this function's own reference to the instance.
  static WorkerPool pool("audio-hashing", 4);
  static const Ptr instance = std::make_shared<SessionAudioFingerprints>(pool);
  return instance;
}

std::string SessionAudioFingerprints::sizeFingerprint(std::int64_t length) { return "size:" + std::to_string(length); }

QCoro::Task<std::string> SessionAudioFingerprints::hashFile(std::string path, IsCancelled isCancelled,
                                                            OnProgress onProgress, std::optional<std::string> copyTo) {
  auto run = std::make_shared<AudioHashRun>();
  run->isCancelled = std::move(isCancelled);
  run->onProgress = onProgress;
  SharedFuture<std::string> result = run->result.future();
  // QCoro starts a task as soon as it is called, so the worker is under way before the wait below.
  // The task itself is not awaited: on cancellation this function throws while the driver stays
  // behind until the worker returns.
  auto driving = driveAudioHash(&pool_, std::move(path), std::move(copyTo), run);
  std::string digest = co_await result.wait();
  // The worker's last report may fall short of 1.0, and an empty file sends none, so completion is
  // reported here.
  if (onProgress) onProgress(1.0);
  co_return digest;
}

QCoro::Task<std::string> SessionAudioFingerprints::fingerprint(std::filesystem::path file, IsCancelled isCancelled,
                                                               OnProgress onProgress) {
  const std::string path = file.string();
  // Taken before hashing, so if the file changes meanwhile, the digest is remembered under the old
  // stamp and a later lookup with the new one misses.
  const std::optional<SessionAudioFileStamp> stamp = sessionAudioFileStamp(file);
  if (!stamp) {
    std::error_code error;
    // Without a stamp, something that exists but is not a regular file is invalid; if the
    // existence check itself errors, the result is false and the file counts as missing.
    const bool present = std::filesystem::exists(file, error);
    throw SessionAudioException(present ? SessionAudioFailure::invalidFile : SessionAudioFailure::missingFile);
  }
  if (std::optional<std::string> known = cached(path, stamp->size, stamp->modifiedUs)) {
    if (onProgress) onProgress(1.0);
    co_return *known;
  }
  std::string digest = co_await hashFile(path, std::move(isCancelled), std::move(onProgress));
  remember(path, stamp->size, stamp->modifiedUs, digest);
  co_return digest;
}

QCoro::Task<bool> SessionAudioFingerprints::matchesFingerprint(std::string path, SessionAudioTrack track,
                                                               IsCancelled isCancelled) {
  constexpr std::string_view kSizePrefix = "size:";
  // A fingerprint such as "size:2048" is met by any regular file of 2048 bytes, without reading
  // it. In this branch a missing file or an unreadable number gives false, whereas the digest
  // branch below throws for a missing file.
  if (track.fingerprint.starts_with(kSizePrefix)) {
    const std::optional<std::int64_t> expected =
        parseDecimalInteger(std::string_view(track.fingerprint).substr(kSizePrefix.size()));
    if (!expected) co_return false;
    const std::optional<SessionAudioFileStamp> stamp = sessionAudioFileStamp(path);
    co_return stamp && stamp->size == *expected;
  }
  const std::string digest = co_await fingerprint(path, std::move(isCancelled));
  co_return digest == track.fingerprint;
}

void SessionAudioFingerprints::remember(const std::string& path, std::int64_t size, std::int64_t modifiedUs,
                                        std::string digest) {
  // Keeps at most one entry per path, so a changed file replaces its old digest. When full, the
  // entry stored longest ago goes; lookups do not renew an entry's place.
  std::erase_if(cache_, [&](const Entry& entry) { return entry.path == path; });
  if (cache_.size() >= kCacheSize) cache_.pop_front();
  cache_.push_back(Entry{path, size, modifiedUs, std::move(digest)});
}

std::optional<std::string> SessionAudioFingerprints::cached(const std::string& path, std::int64_t size,
                                                            std::int64_t modifiedUs) const {
  for (const Entry& entry : cache_) {
    // Path, size and time must all match, so a file that was merely touched is hashed again.
    if (entry.path == path && entry.size == size && entry.modifiedUs == modifiedUs) return entry.digest;
  }
  return std::nullopt;
}

}  // namespace quorvane::session_audio
