#pragma once

// The footage panel of the session page's video section: a titled card whose header carries the section's
// controls and the delete (or remove-link) button, and whose body shows, by the panel model's state, a
// spinner, the load error, the missing-footage card, the coordinated stage (with the session's import
// activity under it), or the not-imported message with the import status. A side panel stands beside the
// frame when there is room; a workspace goes under it.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "desktop/features/video/coordinated_session_video_stage.h"
#include "desktop/features/video/session_video_panel_model.h"

class QLabel;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace quorvane::desktop {

class DesktopSnackBarHost;

struct SessionVideoPanelInputs {
  SessionVideoPanelModel::Inputs model{};
  // The stage's inputs; the panel fills in the session, the clips, the controller, the frame values and the
  // aspect-ratio callback.
  CoordinatedStageConfig stage{};
  QWidget* headerControls = nullptr;
  QWidget* workspace = nullptr;
  QWidget* sidePanel = nullptr;
  double frameHeight = 420;
  double frameAspectRatio = 16.0 / 9.0;
  // Opens the background tasks (the shell's navigation); none: no "view background tasks" button.
  std::function<void()> openBackgroundTasks{};
  // Asks to delete the footage; none: the panel's own dialog.
  std::function<QCoro::Task<bool>(SessionVideoDeleteKind)> confirmDelete{};
};

// The texts of the delete confirmation.
struct SessionVideoDeleteDialogTexts {
  QString title;
  QString content;
  QString confirm;
};
SessionVideoDeleteDialogTexts sessionVideoDeleteDialogTexts(SessionVideoDeleteKind kind, const QObject* context);

// "Waiting to start.", "Waiting for 1 import to finish first.", …
QString sessionVideoImportQueuedText(int position, const QObject* context);

class SessionVideoPanel final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSidePanelMinimumRowWidth = 820;

  explicit SessionVideoPanel(SessionVideoPanelInputs inputs, QWidget* parent = nullptr);
  ~SessionVideoPanel() override;

  SessionVideoPanelModel& model() { return *model_; }
  // New stage values (offsets, groups, framing) and frame height for the stage shown now and the next one.
  void setStageInputs(CoordinatedStageConfig stage, double frameHeight, double frameAspectRatio);
  CoordinatedSessionVideoStage* stage() const { return stage_; }
  QWidget* sidePanelBox() const { return sideBox_; }
  // Puts `side` beside the frame (the panel takes it), or none; the one shown before is deleted.
  void setSidePanel(QWidget* side);
  QWidget* sidePanel() const { return inputs_.sidePanel; }
  // Reads every text again in the language now in effect (the stage stays as it is).
  void retranslate();
  // Whether the card keeps the room its stage takes (the header, the frame at the height it was given or as
  // far as the card's width lets it, and the transport), also before the footage shows and while it is read
  // again: the card then takes its height once.
  void setFrameReserved(bool reserved);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The workspace's rows change its height: the room held follows.
  bool event(QEvent* event) override;
  // Built before it joins a window, the header's title follows the window's language once it does.
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void rebuildHeader();
  QWidget* buildMissingCard(bool withRemove);
  QWidget* buildImportStatus();
  QWidget* buildImportActivity();
  // The queue position, or the progress with the cancel button and the job waiting behind it.
  void addImportRows(QVBoxLayout* column);
  QWidget* buildQueued(int position, const char* key);
  QWidget* buildCancel();
  QWidget* buildViewBackgroundTasks();
  QWidget* buildProgress();
  CoordinatedStageConfig stageConfig();
  void layoutFrameRow();
  void reserveRoom();
  // The stage's height at the card's width: the frame and the transport.
  int stageRoom() const;
  void ensureSideBox();
  void showVideoMessage(const std::string& key);
  QCoro::Task<bool> askDelete(SessionVideoDeleteKind kind);

  SessionVideoPanelInputs inputs_;
  std::shared_ptr<SessionVideoPanelModel> model_;
  QVBoxLayout* root_;
  QHBoxLayout* headerRow_;
  QPointer<QToolButton> deleteButton_;
  QVBoxLayout* bodyColumn_;
  QPointer<QWidget> frameRow_;
  QPointer<QWidget> bodyBox_;
  QPointer<QWidget> sideBox_;
  QPointer<QWidget> extra_;
  QPointer<CoordinatedSessionVideoStage> stage_;
  std::optional<double> reportedAspectRatio_;
  bool frameReserved_ = false;
  mutable std::optional<int> transportRoom_;  // measured on first use
  SessionVideoPanelBody shownBody_ = SessionVideoPanelBody::loading;
  bool built_ = false;
  QLabel* title_ = nullptr;
  DesktopSnackBarHost* snackBar_;
};

}  // namespace quorvane::desktop
