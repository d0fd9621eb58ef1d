/*
 * Turns a session's composition into a JSON document and back, and keeps that document in the
 * session's folder. Loads and saves are queued on the operation gate, which runs the static steps
 * that do the file work. A load falls back to the empty composition when it finds nothing usable,
 * whereas a save reports its failures by throwing. Before it writes or removes anything, a save
 * asks the gate whether a deletion of the session's video is on record.
 */
#include "core/features/session_video/data/file_session_video_composition_store.h"

#include <cmath>
#include <system_error>

#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/storage/regular_file.h"
#include "core/platform/storage/session_folder.h"
#include "core/platform/text/number_text.h"

namespace quorvane::session_video {

namespace fs = std::filesystem;

namespace {

const AppLogger& compositionLog() { return AppLog::of("session_video_composition_store"); }

// Any finite number, or text holding a finite decimal number.
std::optional<double> lenientNumber(const Json& value) {
  if (const std::string* text = jsonText(value)) {
    const auto scanned = scanDecimal(*text);
    return scanned && std::isfinite(*scanned) ? scanned : std::nullopt;
  }
  return jsonFiniteNumber(value);
}

// Anything but a list gives an empty result. Within a list, entries that aren't text are skipped,
// while order and duplicates are kept.
std::vector<std::string> textsOf(const Json& value) {
  std::vector<std::string> texts;
  if (!value.is_array()) return texts;
  for (const auto& element : value) {
    if (const std::string* text = jsonText(element)) texts.push_back(*text);
  }
  return texts;
}

Json textArray(const std::vector<std::string>& texts) {
  Json array = Json::array();
  for (const auto& text : texts) array.push_back(text);
  return array;
}

// Throws InvalidSessionStorageKey for a bad key before the path is used, so loading and saving
// both refuse it without touching the disk.
fs::path compositionFile(const fs::path& root, const SessionRecordingSummary& session) {
  return sessionFolderPath(root, checkedSessionVideoStorageKey(session.storageKey())) / FileSessionVideoCompositionStore::kFileName;
}

}  // namespace

std::optional<Json> acceptedLayoutOverride(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto version = jsonInteger(jsonMemberOrNull(value, "schemaVersion"));
  const std::string* id = jsonText(jsonMemberOrNull(value, "id"));
  const Json* widgets = jsonMember(value, "widgets");
  if (version != 1 || id == nullptr || id->empty() || widgets == nullptr || !widgets->is_array()) return std::nullopt;
  // The whole document is returned, so members not checked here survive a load and a later save.
  return value;
}

// A new key has to be added here and in the decoder. The decoder doesn't look at the version
// number written here.
Json encodeSessionVideoComposition(const SessionVideoComposition& composition) {
  Json document = Json::object();
  document["schemaVersion"] = FileSessionVideoCompositionStore::kSchemaVersion;
  if (composition.layoutId) document["layoutId"] = *composition.layoutId;
  if (composition.layoutOverride) document["layoutOverride"] = *composition.layoutOverride;
  if (composition.backgroundClipGroupId) document["backgroundClipGroupId"] = *composition.backgroundClipGroupId;
  Json slotRows = Json::array();
  for (const auto& row : composition.slotAssignments) {
    Json slot = Json::object();
    slot["widgetIndex"] = row.widgetIndex;
    // A row without a group still goes out with its index, so an emptied slot stays distinct from
    // a slot that has no row.
    if (row.clipGroupId) slot["clipGroupId"] = *row.clipGroupId;
    slotRows.push_back(std::move(slot));
  }
  document["slots"] = std::move(slotRows);
  if (!composition.offClipGroupIds.empty()) document["offClips"] = textArray(composition.offClipGroupIds);
  if (!composition.clipOrder.empty()) document["clipOrder"] = textArray(composition.clipOrder);
  if (!composition.slotBoxes.empty()) {
    Json boxes = Json::array();
    for (const auto& box : composition.slotBoxes) {
      Json entry = Json::object();
      entry["widgetIndex"] = box.widgetIndex;
      entry["x"] = box.x;
      entry["y"] = box.y;
      entry["width"] = box.width;
      entry["height"] = box.height;
      boxes.push_back(std::move(entry));
    }
    document["slotBoxes"] = std::move(boxes);
  }
  return document;
}

// Does not reject a document as a whole: a non-object gives the empty composition, and the parts
// are read independently, so one bad member costs just that member.
SessionVideoComposition decodeSessionVideoComposition(const Json& document) {
  SessionVideoComposition composition;
  if (!document.is_object()) return composition;
  if (const std::string* layoutId = jsonText(jsonMemberOrNull(document, "layoutId"))) composition.layoutId = *layoutId;
  composition.layoutOverride = acceptedLayoutOverride(jsonMemberOrNull(document, "layoutOverride"));
  // Kept beyond the assignment below, because the legacy rule at the end needs the group after the
  // pin was cleared.
  const std::string* background = jsonText(jsonMemberOrNull(document, "backgroundClipGroupId"));
  if (background) composition.backgroundClipGroupId = *background;

  const Json& slotRows = jsonMemberOrNull(document, "slots");
  if (slotRows.is_array()) {
    for (const auto& slot : slotRows) {
      if (!slot.is_object()) continue;
      const auto widgetIndex = jsonInt(jsonMemberOrNull(slot, "widgetIndex"));
      if (!widgetIndex) continue;
      SessionVideoSlotAssignment row{.widgetIndex = *widgetIndex};
      if (const std::string* group = jsonText(jsonMemberOrNull(slot, "clipGroupId"))) row.clipGroupId = *group;
      composition.slotAssignments.push_back(std::move(row));
    }
  }
  composition.offClipGroupIds = textsOf(jsonMemberOrNull(document, "offClips"));
  composition.clipOrder = textsOf(jsonMemberOrNull(document, "clipOrder"));

  const Json& boxes = jsonMemberOrNull(document, "slotBoxes");
  if (boxes.is_array()) {
    for (const auto& box : boxes) {
      if (!box.is_object()) continue;
      const auto widgetIndex = jsonInt(jsonMemberOrNull(box, "widgetIndex"));
      const auto x = lenientNumber(jsonMemberOrNull(box, "x"));
      const auto y = lenientNumber(jsonMemberOrNull(box, "y"));
      const auto width = lenientNumber(jsonMemberOrNull(box, "width"));
      const auto height = lenientNumber(jsonMemberOrNull(box, "height"));
      // A position may be negative, a size may not: x -10 with width 50 is kept, width 0 drops the
      // box. One missing number also drops it, since no default is filled in.
      if (!widgetIndex || !x || !y || !width || !height || *width <= 0 || *height <= 0) continue;
      composition.slotBoxes.push_back(
          {.widgetIndex = *widgetIndex, .x = *x, .y = *y, .width = *width, .height = *height});
    }
  }

  // Older files marked an automatically chosen background this way; it is no pin.
  if (jsonBool(jsonMemberOrNull(document, "backgroundPinIsAutomatic")) == true) {
    // With background "A" and no clip order, the pin is cleared and the order becomes {"A"}. With
    // order {"B", "A"}, the pin is cleared and the order stays as it is.
    composition.backgroundClipGroupId.reset();
    if (composition.clipOrder.empty() && background) composition.clipOrder = {*background};
  }
  return composition;
}

// A gate passed in is shared with whoever else holds it; without one, the store makes its own.
FileSessionVideoCompositionStore::FileSessionVideoCompositionStore(fs::path rootDirectory,
                                                                   std::shared_ptr<SessionVideoOperationGate> gate)
    : root_(std::move(rootDirectory)),
      gate_(gate ? std::move(gate) : std::make_shared<SessionVideoOperationGate>()) {}

QCoro::Task<SessionVideoComposition> FileSessionVideoCompositionStore::load(SessionRecordingSummary session) {
  auto loading = gate_->run([root = root_, session] { return loadNow(root, session); });
  co_return co_await std::move(loading);
}

QCoro::Task<void> FileSessionVideoCompositionStore::save(SessionRecordingSummary session,
                                                         SessionVideoComposition composition) {
  // The queued step holds its own copies of the root, the gate pointer and the data, so it doesn't
  // depend on the store or the caller's arguments staying alive.
  auto saving = gate_->run([root = root_, gate = gate_, session, composition] { saveNow(root, *gate, session, composition); });
  co_await std::move(saving);
}

SessionVideoComposition FileSessionVideoCompositionStore::loadNow(const fs::path& root,
                                                                  const SessionRecordingSummary& session) {
  const fs::path file = compositionFile(root, session);
  const RegularFileRead stored = readRegularFile(file);
  if (stored.status != RegularFileStatus::read) {
    // A missing file is normal for a session without a saved composition, so just the other
    // failures are logged.
    if (stored.status != RegularFileStatus::missing) {
      compositionLog().warning("Video composition file could not be read; using the empty composition",
                               {{"sessionId", session.id}});
    }
    return {};
  }
  const Json document = Json::parse(stored.bytes, nullptr, false);
  if (document.is_discarded()) return {};
  return decodeSessionVideoComposition(document);
}

void FileSessionVideoCompositionStore::saveNow(const fs::path& root, SessionVideoOperationGate& gate,
                                               const SessionRecordingSummary& session,
                                               const SessionVideoComposition& composition) {
  const std::string& key = session.storageKey();
  const fs::path file = compositionFile(root, session);  // refuses a key that names no session folder
  std::optional<SessionVideoMutationToken> token;
  // A session with deletion history gets no token, so its save is refused even when no deletion is
  // active at this moment.
  if (!gate.hasDeletionHistory(key)) token = gate.issueMutationToken(key);
  if (gate.getDeletionIsActive(key) || !token || !gate.mutationTokenIsCurrent(key, *token)) {
    compositionLog().warning("Video composition write rejected while deletion is pending or stale.",
                             {{"sessionId", session.id}});
    throw SessionVideoDeletionPending();
  }
  if (composition.isEmpty()) {
    // A leftover temporary file is removed as well. Testing the entry itself, not its target,
    // means that a dangling link goes too.
    fs::path temporary = file;
    temporary += ".tmp";
    for (const auto& path : {file, temporary}) {
      if (fs::exists(fs::symlink_status(path))) fs::remove(path);
    }
    return;
  }
  // The folder is created just for a save with content, so storing an empty composition makes no
  // folder.
  createSessionFolder(root, key);
  writeStringAtomically(file, encodeSessionVideoComposition(composition).dump(2));
}

}  // namespace quorvane::session_video
