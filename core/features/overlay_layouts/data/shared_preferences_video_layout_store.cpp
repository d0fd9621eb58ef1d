#include "core/features/overlay_layouts/data/shared_preferences_video_layout_store.h"

#include <stdexcept>

#include "core/features/overlay_layouts/data/video_layout_json_codec.h"
#include "core/platform/json/json_text.h"
#include "core/features/overlay_layouts/domain/overlay_layout_logs.h"

namespace quorvane::overlay_layouts {

namespace {

enum class StoredLibraryProblem { none, invalidJson, unreadable };

// The stored text's library, or why there is none.
SessionVideoLayoutLibraryPtr readStoredLibrary(std::string_view text, StoredLibraryProblem& problem) {
  problem = StoredLibraryProblem::none;
  const auto parsed = parseVideoLayoutLibraryText(text);
  if (!parsed) {
    problem = StoredLibraryProblem::invalidJson;
    return nullptr;
  }
  auto library = decodeVideoLayoutLibrary(*parsed);
  if (!library) problem = StoredLibraryProblem::unreadable;
  return library;
}

}  // namespace

QCoro::Task<SessionVideoLayoutLibraryPtr> SharedPreferencesVideoLayoutStore::load() {
  const auto text = preferences_->getString(kLibraryKey);
  if (!text || text->empty()) co_return SessionVideoLayoutLibrary::empty();
  StoredLibraryProblem problem;
  auto library = readStoredLibrary(*text, problem);
  switch (problem) {
    case StoredLibraryProblem::invalidJson:
      videoLayoutSyncLog().warning("Discarded local layout library: invalid JSON.");
      co_return SessionVideoLayoutLibrary::empty();
    case StoredLibraryProblem::unreadable:
      videoLayoutSyncLog().warning("Discarded unreadable local layout library (schema mismatch or malformed structure).");
      co_return SessionVideoLayoutLibrary::empty();
    case StoredLibraryProblem::none:
      break;
  }
  co_return library;
}

QCoro::Task<void> SharedPreferencesVideoLayoutStore::save(SessionVideoLayoutLibraryPtr library) {
  if (const auto stored = preferences_->getString(kLibraryKey); stored && !stored->empty()) {
    StoredLibraryProblem problem;
    readStoredLibrary(*stored, problem);
    if (problem != StoredLibraryProblem::none) {
      const bool kept = preferences_->setString(kDiscardedLibraryKey, *stored);
      videoLayoutSyncLog().warning("Kept a copy of the unreadable local layout library before replacing it.",
                              {{"key", std::string(kDiscardedLibraryKey)}, {"kept", kept}});
    }
  }
  if (!preferences_->setString(kLibraryKey, jsonCompactText(encodeVideoLayoutLibrary(*library)))) {
    throw std::runtime_error("The layout library could not be saved.");
  }
  co_return;
}

}  // namespace quorvane::overlay_layouts
