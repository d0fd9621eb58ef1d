#pragma once

#include <QCoro/QCoroTask>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/features/session_import/data/session_import_file_source.h"
#include "core/platform/async/worker_pool.h"

namespace quorvane::session_import {

// All picked files of one recorded session. The names and the byte total are fixed when the candidate is
// made and stay valid after the files have been taken away (the parse moves them to a worker).
class PickedImportCandidate {
 public:
  explicit PickedImportCandidate(std::vector<PickedImportBytes> files);

  const std::vector<PickedImportBytes>& files() const { return files_; }
  const std::vector<std::string>& fileNames() const { return fileNames_; }
  std::uint64_t totalBytes() const { return totalBytes_; }

  // Moves the files out; the candidate keeps an empty list.
  std::vector<PickedImportBytes> takeFiles();

 private:
  std::vector<PickedImportBytes> files_;
  std::vector<std::string> fileNames_;
  std::uint64_t totalBytes_ = 0;
};

// The group key of a name that belongs to a lap-timer file pair ("… LapTimerDB.csv" beside
// "… LapTimerGPSRecDB.csv"), or none for a file that stands alone.
std::optional<std::string> lapTimerPairKey(std::string_view name);

// One logger writes a session as a summary file and a GPS record file whose names differ only by a marker:
// such files are grouped by the name without the marker, groups in the order their keys first occur; every
// other file follows as a group of its own, in input order.
template <typename File>
std::vector<std::vector<File>> groupImportFilesByName(std::vector<File> files,
                                                      const std::function<std::string(const File&)>& nameOf) {
  std::vector<std::vector<File>> groups;
  std::vector<std::vector<File>> singles;
  std::map<std::string, std::size_t> groupOfKey;
  for (auto& file : files) {
    const auto key = lapTimerPairKey(nameOf(file));
    if (!key) {
      singles.push_back({});
      singles.back().push_back(std::move(file));
      continue;
    }
    const auto [it, inserted] = groupOfKey.try_emplace(*key, groups.size());
    if (inserted) groups.emplace_back();
    groups[it->second].push_back(std::move(file));
  }
  for (auto& single : singles) groups.push_back(std::move(single));
  return groups;
}

// What to tell the user of a candidate that no parser reads, from its files before they are taken: `emptyFile`
// when they hold nothing but white space, `unsupportedFile` when one holds a NUL byte within its first 4 KiB
// (no supported logger writes one: a picture, a video or any other binary file), else `unrecognisedFile` (text
// of no known format, or a damaged zip archive).
ImportWarningKind unreadCandidateWarningKind(const PickedImportCandidate& candidate);

// The picked files as candidates; the list is taken over, so from here on only the candidates hold bytes.
std::vector<PickedImportCandidate> groupPickedImportBytes(std::vector<PickedImportBytes> files);

// Reads each picked file in turn (one after another); none for an empty pick. A read that fails ends the
// whole read with its error.
template <typename File>
QCoro::Task<std::optional<std::vector<PickedImportBytes>>> readPickedImportFiles(
    std::vector<File> files, std::function<std::string(const File&)> nameOf,
    std::function<QCoro::Task<std::string>(const File&)> bytesOf) {
  if (files.empty()) co_return std::nullopt;
  std::vector<PickedImportBytes> picked;
  picked.reserve(files.size());
  for (const auto& file : files) {
    std::string bytes = co_await bytesOf(file);
    picked.push_back({nameOf(file), std::move(bytes)});
  }
  co_return picked;
}

// The extension of a file name for logs, never the name itself: lower case when it is 1 to 5 letters or
// digits, "other" for anything else, "none" without one.
std::string importFileExtensionForLog(std::string_view name);

// Builds the file source each parse job works with (the built-in parsers, with the archive reader once one
// is given).
using SessionImportFileSourceFactory = std::function<SessionImportFileSource()>;

// The factory of the built-in parsers; the session archive reader joins it once there is one.
SessionImportFileSourceFactory builtInSessionImportFileSource();

// Parses one candidate as a job of `pool`: the candidate gives its files up and their buffers are moved
// into the job, so the main loop holds none of its bytes from here on. A failure of the job reaches the
// caller.
QCoro::Task<std::optional<ParsedImportSession>> parsePickedImportCandidate(WorkerPool& pool,
                                                                           PickedImportCandidate& candidate,
                                                                           SessionImportFileSourceFactory makeSource);

}  // namespace quorvane::session_import
