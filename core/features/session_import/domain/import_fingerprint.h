#pragma once

// The import fingerprint: a text derived from a drive's GPS path that every imported session keeps, so
// that the same drive imported twice (the same file picked again, or two exports of one recording) is
// recognised. Stored texts come in two forms, "v2" and the older six-field "v1"; comparisons use their
// identity, which a v1 and a v2 fingerprint of one drive share.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_import/domain/parsed_import_session.h"

namespace quorvane::session_import {

// How a candidate was found to repeat a drive: by fingerprint, by an older library session's source and
// times (sessions imported before fingerprints existed), or by an earlier candidate of the same batch.
enum class ImportDuplicateMatch { fingerprint, legacy, batch };

struct ImportDuplicate {
  ImportDuplicateMatch match = ImportDuplicateMatch::fingerprint;
  SessionRecordingSummary session;
};

// At most this many fixes, spread evenly over the drive, enter the digest.
inline constexpr int kImportFingerprintPathFixes = 64;

// "v2:<source id>:<seconds>:<usable fix count>:<SHA-256 of the path text>".
std::string importFingerprintFor(const ParsedImportSession& session);

// What comparisons use; any text has one (a text of neither known form is its own identity).
std::string importFingerprintIdentity(const std::string& fingerprint);
bool importFingerprintsMatch(const std::string& a, const std::string& b);

// The first library session with the candidate's fingerprint identity; else the first session without a
// fingerprint from the same source that started and stopped in the very milliseconds the file did.
// Placeholders of sessions the account does not see are skipped.
std::optional<ImportDuplicate> findImportDuplicate(const std::vector<SessionRecordingSummary>& library,
                                                   const std::string& fingerprint,
                                                   const ParsedImportSession& candidate);

// The ids of the library sessions that share a fingerprint identity with another session.
std::set<std::string> possibleDuplicateImportIds(const std::vector<SessionRecordingSummary>& sessions);

}  // namespace quorvane::session_import
