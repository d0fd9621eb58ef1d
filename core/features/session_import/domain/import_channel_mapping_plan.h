#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session_import/domain/import_channel_mapping.h"

namespace quorvane::session_import {

// A mapping resolved against what a file has: the decisions whose sources exist, the extra ids and
// canonical channels they use, and the targets whose own data a decision pushes off (kept as extra channels
// so that nothing is lost). Shared by the inventory and by applying a mapping.
struct ImportChannelMappingPlan {
  std::vector<std::pair<ImportChannelTarget, ImportChannelSourceRef>> assignments;  // in target order
  std::set<std::string> boundExtraIds;
  std::set<ImportChannelTarget> reusedCanonicalTargets;
  std::vector<ImportChannelTarget> displacedTargets;  // in target order
};

ImportChannelMappingPlan planImportChannelMapping(const ImportChannelMapping& mapping,
                                                  const std::function<bool(const std::string&)>& extraExists,
                                                  const std::function<bool(ImportChannelTarget)>& canonicalExists);

}  // namespace quorvane::session_import
