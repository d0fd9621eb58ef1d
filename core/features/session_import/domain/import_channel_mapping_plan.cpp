/*
 * Resolves a mapping against a file in two passes over the targets: the first collects the
 * assignments whose source exists, the second the decided targets whose own channel no assignment
 * uses.
 */
#include "core/features/session_import/domain/import_channel_mapping_plan.h"

namespace quorvane::session_import {

ImportChannelMappingPlan planImportChannelMapping(const ImportChannelMapping& mapping,
                                                  const std::function<bool(const std::string&)>& extraExists,
                                                  const std::function<bool(ImportChannelTarget)>& canonicalExists) {
  ImportChannelMappingPlan plan;
  for (ImportChannelTarget target : kImportChannelTargets) {
    const auto source = mapping.sourceFor(target);
    if (!source) continue;
    if (const auto* extra = std::get_if<ImportExtraChannelRef>(&*source)) {
      if (!extraExists(extra->id)) continue;
      plan.boundExtraIds.insert(extra->id);
    } else {
      const ImportChannelTarget from = std::get<ImportCanonicalChannelRef>(*source).target;
      if (!canonicalExists(from)) continue;
      plan.reusedCanonicalTargets.insert(from);
    }
    plan.assignments.emplace_back(target, *source);
  }
  // Needs the complete reuse set from the first pass. If rpm takes an extra channel and gear takes
  // field:rpm, rpm's data is still in use and must not be listed as displaced, although rpm is
  // visited before gear.
  for (ImportChannelTarget target : kImportChannelTargets) {
    if (!mapping.hasDecisionFor(target)) continue;
    if (plan.reusedCanonicalTargets.contains(target) || !canonicalExists(target)) continue;
    plan.displacedTargets.push_back(target);
  }
  return plan;
}

}  // namespace quorvane::session_import
