/*
 * Loads and saves the per-brand camera clock ledger as one JSON text in the preferences. Loading
 * tolerates damage entry by entry, while saving replaces the whole text.
 */
#include "core/features/session_video/data/camera_clock_ledger_store.h"

#include <stdexcept>

#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session_video {

namespace {

// The ledger is written by this application and is a handful of members; anything deeper is not one.
constexpr int kLedgerMaxDepth = 16;

}  // namespace

QCoro::Task<CameraClockLedger> PreferencesCameraClockLedgerStore::load() {
  CameraClockLedger ledger;
  const std::optional<std::string> text = preferences_->getString(kPreferenceKey);
  // Nothing stored and an empty text both mean an empty ledger, without a debug record.
  if (!text || text->empty()) co_return ledger;
  const std::optional<Json> parsed = parseJsonText(*text, kLedgerMaxDepth);
  if (!parsed || !parsed->is_object()) {
    AppLog::of("video_sync").debug("Stored camera clock notices were unreadable; starting afresh.");
    co_return ledger;
  }
  for (const auto& [key, value] : parsed->items()) {
    // An unknown brand name or an entry that does not decode is skipped alone; the others still
    // load. Saving the loaded ledger then drops the skipped ones from the preferences.
    const auto brand = cameraClockBrandFromName(key);
    if (!brand) continue;
    if (auto entry = CameraClockLedgerEntry::tryFromJson(value)) ledger.insert_or_assign(*brand, *entry);
  }
  co_return ledger;
}

QCoro::Task<void> PreferencesCameraClockLedgerStore::save(CameraClockLedger ledger) {
  Json json = Json::object();
  for (const auto& [brand, entry] : ledger) json[std::string(nameOf(brand))] = entry.toJson();
  // The store reports failure by returning false, which is turned into an exception so that the
  // caller learns of it.
  if (!preferences_->setString(kPreferenceKey, jsonCompactText(json))) {
    throw std::runtime_error("The camera clock notices could not be saved.");
  }
  co_return;
}

}  // namespace quorvane::session_video
