#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/data/session_video_operation_gate.h"
#include "core/features/session_video/domain/session_video_composition.h"
#include "core/platform/json/json_value.h"

namespace quorvane::session_video {

// "video_composition.json": {"schemaVersion": 3, "layoutId", "layoutOverride", "backgroundClipGroupId",
// "slots" (always), "offClips", "clipOrder", "slotBoxes"}, keys written only when they hold something.
// Reading is lenient: malformed rows, boxes without a positive size and ids that are not text are dropped
// one by one. The legacy "backgroundPinIsAutomatic": true unpins the background (its group becoming the
// clip order when there is none) and is never written.
Json encodeSessionVideoComposition(const SessionVideoComposition& composition);
SessionVideoComposition decodeSessionVideoComposition(const Json& document);

// A layout document kept as an override: an object with "schemaVersion" 1, a non-empty text "id" and a
// "widgets" list; none for anything else.
std::optional<Json> acceptedLayoutOverride(const Json& value);

// Keeps a session's composition.
class SessionVideoCompositionStore {
 public:
  virtual ~SessionVideoCompositionStore() = default;
  // The empty composition when the file is missing or malformed.
  virtual QCoro::Task<SessionVideoComposition> load(SessionRecordingSummary session) = 0;
  // Stores the composition, or removes the file when it is empty. Throws SessionVideoDeletionPending when a
  // deletion of the session's video was recorded.
  virtual QCoro::Task<void> save(SessionRecordingSummary session, SessionVideoComposition composition) = 0;
};

// The composition in `<root>/sessions/<key>/video_composition.json`, written whole through
// "video_composition.json.tmp". Each store has a gate of its own: its loads and saves run one at a time,
// and once its gate recorded a deletion of a session every later save for it is refused. Keys that name no
// session folder fail with InvalidSessionStorageKey. Main loop only.
class FileSessionVideoCompositionStore final : public SessionVideoCompositionStore {
 public:
  static constexpr std::string_view kFileName = "video_composition.json";
  static constexpr std::int64_t kSchemaVersion = 3;

  explicit FileSessionVideoCompositionStore(std::filesystem::path rootDirectory,
                                            std::shared_ptr<SessionVideoOperationGate> gate = nullptr);

  QCoro::Task<SessionVideoComposition> load(SessionRecordingSummary session) override;
  QCoro::Task<void> save(SessionRecordingSummary session, SessionVideoComposition composition) override;

  SessionVideoOperationGate& operationGate() { return *gate_; }

 private:
  // A queued load or save may run after the store went, so both take the folder rather than the store.
  static SessionVideoComposition loadNow(const std::filesystem::path& root, const SessionRecordingSummary& session);
  static void saveNow(const std::filesystem::path& root, SessionVideoOperationGate& gate,
                      const SessionRecordingSummary& session, const SessionVideoComposition& composition);

  std::filesystem::path root_;
  std::shared_ptr<SessionVideoOperationGate> gate_;
};

}  // namespace quorvane::session_video
