#pragma once

#include <QCoro/QCoroTask>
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

// The same on a worker thread (inline when no worker can start).
QCoro::Task<void> atomicWriteString(std::filesystem::path file, std::string contents);

}  // namespace quorvane
