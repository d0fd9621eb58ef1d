#pragma once

// The logic of the session video panel: it loads the session's playable clips (relinking moved footage once),
// reloads after a folder grant or an import outcome for its session, and runs footage changes (copy into the
// library, locate missing footage, delete or remove the link) one admission at a time, with playback stopped
// first. It publishes what it found to the section through the panel controller. The widget
// (session_video_panel.h) draws it and supplies the dialogs.
//
// Held by shared pointer: every asynchronous step holds the model and does nothing visible once the panel
// is gone (disposed).

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "desktop/features/video/desktop_session_import.h"
#include "desktop/features/video/session_video_clip_resolver.h"
#include "desktop/features/video/session_video_panel_controller.h"

namespace quorvane::desktop {

// Which confirmation a deletion asks: removing links only, deleting copies and links, or deleting copies.
enum class SessionVideoDeleteKind { removeLink, mixed, deleteCopies };

// What the panel's body shows, first match wins.
enum class SessionVideoPanelBody { loading, loadFailed, missingFootage, stage, notImported };

class SessionVideoPanelModel final : public QObject,
                                     public SessionVideoPanelLoader,
                                     public std::enable_shared_from_this<SessionVideoPanelModel> {
  Q_OBJECT

 public:
  struct Inputs {
    SessionRecordingSummary summary{};
    std::shared_ptr<SessionVideoClipResolver> clipResolver{};
    QPointer<DesktopSessionImport> sessionImport{};
    std::function<QCoro::Task<void>(SessionRecordingSummary)> onDelete{};
    bool allowDelete = true;
    std::function<void()> onClipsResolved{};
    SessionVideoPanelController* controller = nullptr;
  };
  // The screen's side: the confirmation dialog, a passing message, and the stage when one is shown.
  struct Screen {
    std::function<QCoro::Task<bool>(SessionVideoDeleteKind)> confirmDelete{};
    std::function<void(const std::string& messageKey)> showMessage{};
    std::function<SessionVideoPanelStage*()> stage{};
    // The stage's wish to play (or about to), and the hold it lifts before a reload.
    std::function<bool()> stageIsPlayingOrAboutTo{};
    std::function<void()> releaseAutoStartHold{};
    // The localised title of the folder panel that locates missing footage.
    std::function<std::string()> locateTitle{};
  };
  // A footage change: given stopPlayback, none when it was not started, else a task giving whether it was done.
  using Change = std::function<std::optional<QCoro::Task<bool>>(DesktopSessionImport::StopPlayback stopPlayback)>;

  // Attaches to the controller and starts the first load.
  static std::shared_ptr<SessionVideoPanelModel> create(Inputs inputs, Screen screen);
  ~SessionVideoPanelModel() override;

  // A new session (or controller): detaches from the old controller, attaches to the new one, reloads when
  // the session changed.
  void update(Inputs inputs);
  void dispose();
  bool mounted() const { return !disposed_; }

  const Inputs& inputs() const { return inputs_; }
  SessionVideoPanelBody body() const;
  bool bodyDrawsFrame() const { return body() != SessionVideoPanelBody::notImported; }
  bool loading() const { return loading_; }
  bool deleting() const { return deleting_; }
  int runningMutations() const { return runningMutations_; }
  int exclusiveMutations() const { return exclusiveMutations_; }
  bool canOfferDelete() const;
  bool canRemoveFromMissingCard() const { return inputs_.allowDelete && inputs_.onDelete != nullptr; }
  // The clip list shared with the stage; a new object after every load that changed it.
  const std::shared_ptr<const std::vector<SessionVideoClip>>& sharedClips() const { return clips_; }

  // SessionVideoPanelLoader
  QCoro::Task<void> load() override;
  QCoro::Task<void> makeAvailableOffline(std::optional<std::set<std::string>> groupIds) override;
  bool loadingOrFailed() const override { return loading_ || loadFailed_; }
  bool resolved() const override { return resolved_; }
  std::vector<SessionVideoClip> clips() const override { return *clips_; }
  SessionVideoResolution resolution() const override { return resolution_; }

  QCoro::Task<void> runVideoMutation(std::string operation, Change change, bool queues = false);
  QCoro::Task<void> locateExternalVideo();
  QCoro::Task<void> retry();
  QCoro::Task<void> confirmDelete();

 signals:
  void changed();

 private:
  SessionVideoPanelModel(Inputs inputs, Screen screen);
  void start();
  void follow(DesktopSessionImport* service);
  void onFolderGranted();
  void onImportOutcome(const DesktopImportOutcome& outcome);
  void reactToFolderGrant();
  void setMutating(int by, bool exclusive);
  QCoro::Task<void> stopPlayback(std::shared_ptr<bool> stopped, bool exclusive);
  void notify();

  Inputs inputs_;
  Screen screen_;
  bool resolved_ = false;
  // What the resolver found of the session's clips before, shown by the first load while it resolves them again.
  std::optional<SessionVideoResolution> known_;
  std::shared_ptr<const std::vector<SessionVideoClip>> clips_ = std::make_shared<const std::vector<SessionVideoClip>>();
  SessionVideoResolution resolution_;
  bool loading_ = true;
  bool loadFailed_ = false;
  bool deleting_ = false;
  int runningMutations_ = 0;
  int exclusiveMutations_ = 0;
  std::int64_t loadGeneration_ = 0;
  bool folderGrantedWhileLoading_ = false;
  bool disposed_ = false;
  std::vector<QMetaObject::Connection> serviceConnections_;
};

}  // namespace quorvane::desktop
