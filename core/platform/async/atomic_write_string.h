#pragma once

#include <QCoro/QCoroTask>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

// The one atomic whole-file write of the application. Replaces a file whole:
// writes "<file>.tmp" beside it, flushes it to disk, renames it over the file
// and flushes the folder, so readers see the old or the new content, never a
// part, and the new content survives a crash once the call returned. A failure (std::system_error or
// std::filesystem::filesystem_error) leaves the old file as it was; the
// temporary file may remain and is reused by the next write. Writes to one
// file must not overlap: its owner runs them on one SerialQueue.
void writeStringAtomically(const std::filesystem::path& file, std::string_view contents);

// Writes `file` whole and flushes it to disk, without the rename: the first step of a store whose side file
// has a name of its own (".partial"). A file already at the name is replaced (unlinked first), never written
// through. Failures as above; the file may then hold a part.
void writeStringFlushed(const std::filesystem::path& file, std::string_view contents);

// writeStringAtomically on a worker thread (inline when no worker can start).
QCoro::Task<void> atomicWriteString(std::filesystem::path file, std::string contents);

// Replaces `file` whole with bytes that arrive a piece at a time (a download): they go into a fresh name beside
// the file that nothing else holds (created exclusively, so never through a link), and `commit` flushes that
// copy and renames it over the file. Until then the file stays as it was; a writer destroyed without a commit
// (a failed or given-up transfer) removes its partial copy. Failures as above. Used by one thread at a time.
// The copy is 0600, or `mode` when one is given (set as setDeliveredFileMode does: a file system outside the
// data folder that refuses it leaves the copy as it was made). It is made 0600, or with `createdMode` (less
// what the umask takes) where a caller wants a refused mode to leave it as the file it replaces was.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path file, mode_t mode = 0600, mode_t createdMode = 0600);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void write(std::string_view bytes);
  // The bytes written so far.
  std::uint64_t size() const { return size_; }
  // Puts the copy in place of the file, once.
  void commit();

 private:
  std::filesystem::path file_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  mode_t mode_;
  mode_t createdMode_;
  bool committed_ = false;
};

// Replaces `file` whole with a copy of `source`, streamed, for a file that cannot be renamed into place
// (it is on another file system). The copy goes into a fresh name beside the file that nothing else holds
// (created exclusively, so never through a link), is flushed, and is renamed over the file; a link at the
// file's name is replaced, never followed. A failure (std::system_error or
// std::filesystem::filesystem_error) leaves the file as it was and removes the partial copy. The copy is 0600, or
// `mode` (a file delivered outside the data folder; kept 0600 where its file system refuses modes).
void copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& file, mode_t mode = 0600);
// The same through the given name beside the file (a ".part" a later run can find): a file already there is
// replaced, never written through, and a failed copy removes it.
void copyFileAtomicallyThrough(const std::filesystem::path& source, const std::filesystem::path& file,
                               const std::filesystem::path& partial, mode_t mode = 0600);

}  // namespace quorvane
