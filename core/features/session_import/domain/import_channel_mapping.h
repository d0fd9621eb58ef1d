#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session_import/domain/import_channel_source_ref.h"
#include "core/features/session_import/domain/import_channel_target.h"

namespace quorvane::session_import {

// The user's channel decisions for one import: target → source, or an explicit "no source". A target
// without a decision is automatic and keeps its own canonical channel. Every change returns a new mapping.
class ImportChannelMapping {
 public:
  using Decision = std::pair<ImportChannelTarget, std::optional<ImportChannelSourceRef>>;

  ImportChannelMapping() = default;

  // In insertion order.
  const std::vector<Decision>& decisions() const { return decisions_; }
  bool isEmpty() const { return decisions_.empty(); }

  // The decision's source; none without a decision or for an explicit none.
  std::optional<ImportChannelSourceRef> sourceFor(ImportChannelTarget target) const;
  bool hasDecisionFor(ImportChannelTarget target) const;

  ImportChannelMapping withAssignment(ImportChannelTarget target, std::optional<ImportChannelSourceRef> source) const;
  // As withAssignment, and every other target holding the same source gets an explicit none (not automatic).
  ImportChannelMapping withExclusiveAssignment(ImportChannelTarget target,
                                               std::optional<ImportChannelSourceRef> source) const;
  // The target is automatic again; any other target that took its own channel gets an explicit none, so that
  // the channel is not used twice.
  ImportChannelMapping withAutomaticSource(ImportChannelTarget target) const;
  ImportChannelMapping withoutDecisionFor(ImportChannelTarget target) const;

  // "auto", or "rpm=extra:engine_speed,heart_rate=none" in target order.
  std::string debugDescription() const;

  bool operator==(const ImportChannelMapping&) const = default;

 private:
  explicit ImportChannelMapping(std::vector<Decision> decisions) : decisions_(std::move(decisions)) {}

  std::vector<Decision> decisions_;
};

}  // namespace quorvane::session_import
