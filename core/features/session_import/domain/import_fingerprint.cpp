#include "core/features/session_import/domain/import_fingerprint.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string_view>

#include "core/platform/numeric/rounding.h"
#include "core/platform/text/field_split.h"

namespace quorvane::session_import {
namespace import_fingerprint {
namespace {

std::string sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}

std::string joined(const std::vector<std::string_view>& fields, std::initializer_list<std::size_t> picks) {
  std::string out;
  bool first = true;
  for (const auto index : picks) {
    if (!first) out.push_back(':');
    out.append(fields[index]);
    first = false;
  }
  return out;
}

void appendScaledDegrees(std::string& out, double degrees) {
  // Usable fixes are in range, so the scaled value always rounds to an integer.
  out.append(std::to_string(roundHalfAwayFromZero(degrees * 100000.0).value_or(0)));
}

std::int64_t epochMs(const DateTime& time) { return time.millisecondsSinceEpoch(); }

}  // namespace
}  // namespace import_fingerprint

std::string importFingerprintFor(const ParsedImportSession& session) {
  using namespace import_fingerprint;
  const ParsedImportSamples& samples = session.samples;
  std::int64_t n = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) n += samples.hasGps(i) ? 1 : 0;
  const std::int64_t count = std::min<std::int64_t>(n, kImportFingerprintPathFixes);

  std::string path;
  std::int64_t j = 0;
  std::int64_t written = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (written >= count) break;
    if (!samples.hasGps(i)) continue;
    const std::int64_t target = count == 1 ? 0 : (n - 1) * written / (count - 1);
    if (j == target) {
      appendScaledDegrees(path, *samples.column(&ParsedImportSample::latitude).at(i));
      path.push_back(',');
      appendScaledDegrees(path, *samples.column(&ParsedImportSample::longitude).at(i));
      path.push_back(';');
      ++written;
    }
    ++j;
  }

  const auto seconds = roundHalfAwayFromZero(static_cast<double>(session.durationMs()) / 1000.0).value_or(0);
  std::string fingerprint = "v2:";
  fingerprint.append(idOf(session.source));
  fingerprint.push_back(':');
  fingerprint.append(std::to_string(seconds));
  fingerprint.push_back(':');
  fingerprint.append(std::to_string(n));
  fingerprint.push_back(':');
  fingerprint.append(sha256Hex(path));
  return fingerprint;
}

std::string importFingerprintIdentity(const std::string& fingerprint) {
  using namespace import_fingerprint;
  const auto fields = splitFields(fingerprint, ':');
  if (fields.size() == 5 && fields[0] == "v2") return joined(fields, {1, 2, 3, 4});
  if (fields.size() == 6 && fields[0] == "v1") return joined(fields, {1, 3, 4, 5});
  return fingerprint;
}

bool importFingerprintsMatch(const std::string& a, const std::string& b) {
  return importFingerprintIdentity(a) == importFingerprintIdentity(b);
}

std::optional<ImportDuplicate> findImportDuplicate(const std::vector<SessionRecordingSummary>& library,
                                                   const std::string& fingerprint,
                                                   const ParsedImportSession& candidate) {
  using namespace import_fingerprint;
  // The file's start and end in epoch milliseconds; none without a start time.
  struct Window {
    std::int64_t startMs;
    std::int64_t endMs;
  };
  std::optional<Window> window;
  if (candidate.metadata.startedAt) {
    const auto startMs = epochMs(*candidate.metadata.startedAt);
    window = Window{startMs, startMs + candidate.durationMs()};
  }
  const auto identity = importFingerprintIdentity(fingerprint);
  const std::string_view sourceId = idOf(candidate.source);

  const SessionRecordingSummary* legacy = nullptr;
  for (const auto& session : library) {
    if (isAccountHiddenSession(session)) continue;
    if (session.importFingerprint) {
      if (importFingerprintIdentity(*session.importFingerprint) == identity) {
        return ImportDuplicate{ImportDuplicateMatch::fingerprint, session};
      }
      continue;
    }
    if (legacy == nullptr && window && session.importSource == sourceId &&
        epochMs(session.startedAt) == window->startMs && epochMs(session.stoppedAt) == window->endMs) {
      legacy = &session;
    }
  }
  if (legacy != nullptr) return ImportDuplicate{ImportDuplicateMatch::legacy, *legacy};
  return std::nullopt;
}

std::set<std::string> possibleDuplicateImportIds(const std::vector<SessionRecordingSummary>& sessions) {
  std::map<std::string, std::vector<const std::string*>> idsByIdentity;
  for (const auto& session : sessions) {
    if (isAccountHiddenSession(session) || !session.importFingerprint) continue;
    idsByIdentity[importFingerprintIdentity(*session.importFingerprint)].push_back(&session.id);
  }
  std::set<std::string> ids;
  for (const auto& [identity, group] : idsByIdentity) {
    if (group.size() < 2) continue;
    for (const auto* id : group) ids.insert(*id);
  }
  return ids;
}

}  // namespace quorvane::session_import
