/*
 * Keeps a small list of decisions per target and builds every change on a copy, so an existing
 * mapping stays as it was. withAssignment keeps at most one entry per target, which lets the
 * lookups stop at the first match. A missing entry means automatic and an entry with an empty
 * source means no source; sourceFor returns none for both, so callers need hasDecisionFor to tell
 * them apart.
 */
#include "core/features/session_import/domain/import_channel_mapping.h"

#include <algorithm>

namespace quorvane::session_import {

std::optional<ImportChannelSourceRef> ImportChannelMapping::sourceFor(ImportChannelTarget target) const {
  for (const auto& [key, source] : decisions_) {
    if (key == target) return source;
  }
  return std::nullopt;
}

bool ImportChannelMapping::hasDecisionFor(ImportChannelTarget target) const {
  return std::any_of(decisions_.begin(), decisions_.end(), [&](const Decision& d) { return d.first == target; });
}

ImportChannelMapping ImportChannelMapping::withAssignment(ImportChannelTarget target,
                                                          std::optional<ImportChannelSourceRef> source) const {
  // An existing entry is replaced in place and a new one goes to the end. Equality compares the
  // lists in order, so it depends on insertion order too.
  std::vector<Decision> decisions = decisions_;
  for (auto& decision : decisions) {
    if (decision.first == target) {
      decision.second = std::move(source);
      return ImportChannelMapping(std::move(decisions));
    }
  }
  decisions.emplace_back(target, std::move(source));
  return ImportChannelMapping(std::move(decisions));
}

ImportChannelMapping ImportChannelMapping::withExclusiveAssignment(ImportChannelTarget target,
                                                                   std::optional<ImportChannelSourceRef> source) const {
  // Copied, not moved, because the loop below still compares against the source.
  ImportChannelMapping mapping = withAssignment(target, source);
  if (!source) return mapping;
  for (auto& decision : mapping.decisions_) {
    // With rpm on an extra channel, giving that channel to gear leaves rpm with an empty source;
    // erasing the entry would bring rpm's own channel back.
    if (decision.first != target && decision.second == source) decision.second.reset();
  }
  return mapping;
}

ImportChannelMapping ImportChannelMapping::withAutomaticSource(ImportChannelTarget target) const {
  ImportChannelMapping mapping = withoutDecisionFor(target);
  const ImportChannelSourceRef own = ImportCanonicalChannelRef{target};
  for (auto& decision : mapping.decisions_) {
    if (decision.second == own) decision.second.reset();
  }
  return mapping;
}

ImportChannelMapping ImportChannelMapping::withoutDecisionFor(ImportChannelTarget target) const {
  std::vector<Decision> decisions;
  decisions.reserve(decisions_.size());
  for (const auto& decision : decisions_) {
    if (decision.first != target) decisions.push_back(decision);
  }
  return ImportChannelMapping(std::move(decisions));
}

std::string ImportChannelMapping::debugDescription() const {
  if (decisions_.empty()) return "auto";
  std::string text;
  for (ImportChannelTarget target : kImportChannelTargets) {
    for (const auto& [key, source] : decisions_) {
      if (key != target) continue;
      if (!text.empty()) text += ",";
      text += std::string(idOf(target)) + "=" + (source ? debugIdOf(*source) : std::string("none"));
    }
  }
  return text;
}

}  // namespace quorvane::session_import
