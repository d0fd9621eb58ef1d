/*
 * Builds the footage card as a view over a SessionVideoPanelModel: the model decides which body is
 * due, and each changed signal makes rebuild() refresh the header and replace the content under
 * the stage. The stage widget itself survives rebuilds while its body stays due, taking new values
 * through setConfig(). Requests go the other way through the Screen callbacks, with which the
 * model asks for a confirmation, a message or the current stage. Sizing is a separate path:
 * layoutFrameRow() fits the side box first, then reserveRoom() turns the resulting frame height
 * into the card's minimum height. Both read shared state (the inputs, the reported aspect ratio,
 * the body shown), so that state has to be updated before they run.
 */
#include "desktop/features/video/session_video_panel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "desktop/features/import/desktop_session_import_activity.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/widgets/desktop_snack_bar_host.h"
#include "desktop/widgets/desktop_wrap_layout.h"
#include "desktop/features/video/video_panel_text.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

// The label has no parent yet; the layout it is added to gives it one. Without a name the object
// name stays empty, so a style sheet or a lookup by name cannot reach it.
QLabel* panelMutedLabel(const QString& text, const char* name = nullptr) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  if (name) label->setObjectName(QString::fromLatin1(name));
  return label;
}

QLabel* panelErrorLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setObjectName(QStringLiteral("desktop-import-error"));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().error)));
  return label;
}

// The switch has no default, so a compiler can warn when the enum gains a value that has no text
// here. A value outside the enum falls through to the general failure text below it.
QString panelImportErrorText(DesktopImportError error, const l10n::AppLocalizations& texts) {
  switch (error) {
    case DesktopImportError::folderUnavailable: return videoPanelText(texts.desktopImportFolderUnavailable());
    case DesktopImportError::cameraNotFound: return videoPanelText(texts.desktopImportCameraNotFound());
    case DesktopImportError::cameraDisconnected: return videoPanelText(texts.desktopImportCameraDisconnected());
    case DesktopImportError::linkedFootageNotFound: return videoPanelText(texts.desktopVideoLinkedFilesNotFound());
    case DesktopImportError::pickedFileUnavailable: return videoPanelText(texts.desktopImportPickedFileUnavailable());
    case DesktopImportError::pickedFileCutShort: return videoPanelText(texts.desktopImportPickedFileCutShort());
    case DesktopImportError::diskFull: return videoPanelText(texts.desktopImportDiskFull());
    case DesktopImportError::unexpected: return videoPanelText(texts.desktopImportFailed());
  }
  return videoPanelText(texts.desktopImportFailed());
}

}  // namespace

// Removing a link has its own title, warning and button. A mixed deletion shares title and button
// with deleting copies and differs only in the warning.
SessionVideoDeleteDialogTexts sessionVideoDeleteDialogTexts(SessionVideoDeleteKind kind, const QObject* context) {
  const auto texts = l10n::appLocalizationsOrSystem(context);
  switch (kind) {
    case SessionVideoDeleteKind::removeLink:
      return {videoPanelText(texts->desktopVideoRemoveLinkQuestion()), videoPanelText(texts->desktopVideoRemoveLinkWarning()),
              videoPanelText(texts->desktopVideoRemoveLink())};
    case SessionVideoDeleteKind::mixed:
      return {videoPanelText(texts->deleteVideoQuestion()), videoPanelText(texts->desktopVideoMixedDeleteWarning()), videoPanelText(texts->deleteVideo())};
    case SessionVideoDeleteKind::deleteCopies:
      break;
  }
  // Reached for deleteCopies, and for a value outside the enum, so the dialog has words in either
  // case.
  return {videoPanelText(texts->deleteVideoQuestion()), videoPanelText(texts->deleteVideoWarning()), videoPanelText(texts->deleteVideo())};
}

QString sessionVideoImportQueuedText(int position, const QObject* context) {
  return videoPanelText(l10n::appLocalizationsOrSystem(context)->desktopImportQueued(position));
}

// The order in the body matters: the layouts come first, then the callbacks, then the model that
// takes them, and last the first rebuild(), which reads the model.
SessionVideoPanel::SessionVideoPanel(SessionVideoPanelInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), root_(new QVBoxLayout(this)), headerRow_(new QHBoxLayout),
      bodyColumn_(new QVBoxLayout), snackBar_(new DesktopSnackBarHost(*this)) {
  setObjectName(QStringLiteral("desktop-session-video-panel"));
  root_->setContentsMargins(12, 12, 12, 12);
  root_->setSpacing(12);
  root_->addLayout(headerRow_);
  root_->addLayout(bodyColumn_);
  bodyColumn_->setContentsMargins(0, 0, 0, 0);
  bodyColumn_->setSpacing(12);
  // A plain QWidget subclass does not paint a style sheet's background or border without this
  // attribute.
  setAttribute(Qt::WA_StyledBackground, true);
  // The id selector limits the background and border to the card; a bare rule would be inherited
  // by the child widgets too.
  setStyleSheet(QStringLiteral("#desktop-session-video-panel { background: %1; border: 1px solid %2; border-radius: 10px; }")
                    .arg(cssColor(desktopTheme().colors().containerSurface), cssColor(desktopTheme().colors().outline)));

  SessionVideoPanelModel::Screen screen;
  // The model is held by shared_ptr and may outlive the panel, so its callbacks hold a QPointer,
  // which turns null with the panel, and not `this`.
  QPointer<SessionVideoPanel> self(this);
  screen.confirmDelete = [self](SessionVideoDeleteKind kind) -> QCoro::Task<bool> {
    // This lambda is no coroutine itself, it only hands a task on. With the panel gone it returns
    // one that yields false, so nothing is deleted. The inner lambda captures nothing, so its
    // coroutine cannot refer to a closure that no longer exists.
    if (!self) return []() -> QCoro::Task<bool> { co_return false; }();
    if (self->inputs_.confirmDelete) return self->inputs_.confirmDelete(kind);
    return self->askDelete(kind);
  };
  screen.showMessage = [self](const std::string& key) {
    if (self) self->showVideoMessage(key);
  };
  screen.stage = [self]() -> SessionVideoPanelStage* {
    // Null while another body shows, so the model has to expect no stage at any call.
    return self && self->stage_ ? &self->stage_->state() : nullptr;
  };
  screen.stageIsPlayingOrAboutTo = [self] { return self && self->stage_ && self->stage_->state().isPlayingOrAboutTo(); };
  screen.releaseAutoStartHold = [self] {
    if (self && self->stage_) self->stage_->state().releaseAutoStartHold();
  };
  screen.locateTitle = [self] {
    return std::string(l10n::appLocalizationsOrSystem(self.data())->desktopVideoLocateFootage());
  };
  model_ = SessionVideoPanelModel::create(inputs_.model, std::move(screen));
  connect(model_.get(), &SessionVideoPanelModel::changed, this, [this] { rebuild(); });
  // The signal covers later changes only; the state the model starts with is drawn here.
  rebuild();
}

// Disconnecting comes first: a changed signal sent during dispose() would otherwise run rebuild()
// on a panel that is being torn down.
SessionVideoPanel::~SessionVideoPanel() {
  disconnect(model_.get(), nullptr, this, nullptr);
  model_->dispose();
}

// Only these two keys have a text; any other key shows nothing.
void SessionVideoPanel::showVideoMessage(const std::string& key) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  if (key == "desktopVideoCopyBusy") snackBar_->showMessage(videoPanelText(texts->desktopVideoCopyBusy()));
  if (key == "desktopVideoCopyAlreadyQueued") snackBar_->showMessage(videoPanelText(texts->desktopVideoCopyAlreadyQueued()));
}

// Runs as a coroutine: it opens the dialog, suspends until the dialog is finished and then yields
// the answer. Everything it needs from the panel is read before the suspension, and no member is
// touched after it.
QCoro::Task<bool> SessionVideoPanel::askDelete(SessionVideoDeleteKind kind) {
  const auto words = sessionVideoDeleteDialogTexts(kind, this);
  // The dialog belongs to the window and not to the card, and it deletes itself on closing, so no
  // pointer to it is kept.
  auto* dialog = new QDialog(window());
  dialog->setObjectName(QStringLiteral("desktop-video-delete-dialog"));
  dialog->setWindowTitle(words.title);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(dialog);
  auto* title = new QLabel(words.title);
  title->setFont(desktopTheme().font(DesktopTextRole::titleMedium, 600));
  column->addWidget(title);
  auto* content = panelMutedLabel(words.content);
  content->setMinimumWidth(360);
  column->addWidget(content);
  auto* buttons = new QDialogButtonBox;
  auto* cancel = buttons->addButton(videoPanelText(l10n::appLocalizationsOrSystem(this)->cancel()), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("desktop-video-delete-cancel"));
  auto* confirm = buttons->addButton(words.confirm, QDialogButtonBox::AcceptRole);
  confirm->setObjectName(QStringLiteral("desktop-video-delete-confirm"));
  confirm->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(cssColor(desktopTheme().colors().error)));
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(buttons);
  Completer<bool> answer;
  // The finished signal comes for the buttons as well as for Escape or closing the window. Only
  // Accepted yields true, so every other way out counts as a refusal.
  connect(dialog, &QDialog::finished, dialog, [answer](int result) mutable { answer.complete(result == QDialog::Accepted); });
  // open() returns at once and makes the dialog window-modal; exec() would run a nested event loop
  // instead.
  dialog->open();
  co_return co_await answer.future().wait();
}

// The values are stored before stageConfig() reads them. With no stage on screen they simply wait
// in the inputs for the next one made by rebuild().
void SessionVideoPanel::setStageInputs(CoordinatedStageConfig stage, double frameHeight, double frameAspectRatio) {
  inputs_.stage = std::move(stage);
  inputs_.frameHeight = frameHeight;
  inputs_.frameAspectRatio = frameAspectRatio;
  if (stage_) stage_->setConfig(stageConfig());
  layoutFrameRow();
  reserveRoom();
}

void SessionVideoPanel::setFrameReserved(bool reserved) {
  frameReserved_ = reserved;
  reserveRoom();
}

int SessionVideoPanel::stageRoom() const {
  // The frame is as tall as the stage makes it: its height, or less where the width leaves less room. Before
  // the card is first laid out its width is not known, and the frame's whole height is held.
  double frame = inputs_.frameHeight;
  if (testAttribute(Qt::WA_Resized)) {
    const auto margins = root_->contentsMargins();
    double width = this->width() - margins.left() - margins.right();
    // isVisibleTo() asks whether the side box would show if the panel did, so the sum is also
    // right while the panel itself is still hidden.
    if (sideBox_ && sideBox_->isVisibleTo(this)) width -= sideBox_->width() + frameRow_->layout()->spacing();
    // The ratio the stage reported wins over the one given by the caller, which only serves until
    // the first report.
    const double aspect = reportedAspectRatio_.value_or(inputs_.frameAspectRatio);
    // A card 600 wide without a side box leaves 576, and at 16:9 that is a frame 324 high, less
    // than the default 420. A width of 2000 would allow 1111, so 420 stands. The lower bound of 1
    // keeps the height positive on a card narrower than its margins.
    if (aspect > 0) frame = std::min(frame, std::max(1.0, width) / aspect);
  }
  // Measured once and then kept, since this method runs on every layout request while room is
  // reserved.
  if (!transportRoom_) transportRoom_ = CoordinatedSessionVideoStage::transportRoom();
  return static_cast<int>(std::floor(frame)) + *transportRoom_;
}

// Holds the card's minimum height at the sum of its parts, or lifts that minimum when no room is
// reserved. It depends on shownBody_, extra_ and the side box's size, so call it after those have
// changed.
void SessionVideoPanel::reserveRoom() {
  const bool loadingBody = shownBody_ == SessionVideoPanelBody::loading && extra_;
  if (!frameReserved_) {
    if (loadingBody) extra_->setMinimumHeight(0);
    if (minimumHeight() != 0) setMinimumHeight(0);
    return;
  }
  const int stage = stageRoom();
  // The spinner of a card loading its footage stands in the stage's room, where the stage's own will.
  if (loadingBody) extra_->setMinimumHeight(stage);
  const auto margins = root_->contentsMargins();
  // With a header of 30 and a stage room of 380 this gives 12 + 30 + 12 + 380 + 12 = 446. A
  // workspace 200 high then adds the column's spacing and its own height, 12 + 200, for 658 in
  // all.
  int height = margins.top() + headerRow_->sizeHint().height() + root_->spacing() + stage + margins.bottom();
  // The workspace under the stage keeps its own rows' height within the room: held to the stage's alone, a tall
  // workspace (Manage with seven tracks) was squeezed into it, its rows cut and their lines on top of each other.
  if (QWidget* workspace = inputs_.workspace; workspace && !workspace->isHidden()) {
    int rows = workspace->minimumSizeHint().height();
    // Wrapping rows grow taller as the card gets narrower, which minimumSizeHint() alone does not
    // tell. The width counts only once the card has been given one.
    if (workspace->hasHeightForWidth() && testAttribute(Qt::WA_Resized)) {
      rows = std::max(rows, workspace->heightForWidth(width() - margins.left() - margins.right()));
    }
    // A widget without a layout reports a minimum hint of -1, which must not shorten the sum.
    height += bodyColumn_->spacing() + std::max(0, rows);
  }
  // Setting a minimum height can bring on another layout request, which leads back here; an
  // unchanged height ends that round.
  if (minimumHeight() != height) setMinimumHeight(height);
}

bool SessionVideoPanel::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) reserveRoom();
  return QWidget::event(event);
}

// Starts from the caller's stage values and overwrites the ones the panel is responsible for. It
// is called for a new stage and for every update of the current one.
CoordinatedStageConfig SessionVideoPanel::stageConfig() {
  auto config = inputs_.stage;
  config.summary = inputs_.model.summary;
  config.clips = model_->sharedClips();
  config.controller = inputs_.model.controller;
  config.frameHeight = inputs_.frameHeight;
  config.frameAspectRatio = inputs_.frameAspectRatio;
  QPointer<SessionVideoPanel> self(this);
  // The caller's callback is taken from the inputs, which are never overwritten with the wrapped
  // one. Repeated calls therefore wrap it once each time and do not pile wrapper on wrapper.
  auto outer = inputs_.stage.onFrameAspectRatio;
  config.onFrameAspectRatio = [self, outer](double ratio) {
    if (outer) outer(ratio);
    // The panel is checked after the outer callback, which could have destroyed it. A repeated
    // ratio stops here, so a stage reporting the same value at each layout causes no further
    // layout.
    if (!self || self->reportedAspectRatio_ == ratio) return;
    // Kept when the stage goes, so the room held for the next one is already computed with the
    // real ratio.
    self->reportedAspectRatio_ = ratio;
    self->layoutFrameRow();
    self->reserveRoom();
  };
  return config;
}

// The widgets are made on the first call only; texts, icon and button state are read again on each
// call, which lets a language or model change come through here safely.
void SessionVideoPanel::rebuildHeader() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  if (!built_) {
    auto* title = new QLabel;
    title_ = title;
    title->setObjectName(QStringLiteral("desktop-session-video-title"));
    title->setFont(desktopTheme().font(DesktopTextRole::titleSmall, 600));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
    headerRow_->addWidget(title);
    headerRow_->addStretch(1);
    if (inputs_.headerControls) headerRow_->addWidget(inputs_.headerControls);
    deleteButton_ = new QToolButton;
    deleteButton_->setAutoRaise(true);
    connect(deleteButton_, &QToolButton::clicked, this, [this] { auto asking = model_->confirmDelete(); });
    headerRow_->addSpacing(8);
    headerRow_->addWidget(deleteButton_);
    built_ = true;
  }
  title_->setText(videoPanelText(texts->desktopSessionVideoTitle()));
  const bool offer = model_->canOfferDelete();
  deleteButton_->setVisible(offer);
  const bool external = model_->resolution().isEntirelyExternal();
  // One button serves both actions, so its object name, tooltip and icon change together when the
  // footage is only linked.
  deleteButton_->setObjectName(external ? QStringLiteral("desktop-video-remove-link") : QStringLiteral("desktop-video-delete"));
  deleteButton_->setToolTip(external ? videoPanelText(texts->desktopVideoRemoveLink()) : videoPanelText(texts->deleteVideo()));
  deleteButton_->setIcon(style()->standardIcon(external ? QStyle::SP_DialogDiscardButton : QStyle::SP_TrashIcon));
  deleteButton_->setEnabled(!model_->deleting() && model_->runningMutations() <= 0);
  // The header keeps the delete button's height whether the button shows or not, so that the card does not
  // grow by it once the footage is found.
  title_->setMinimumHeight(deleteButton_->sizeHint().height());
  reserveRoom();
}

// A full rebuild makes the body's texts anew, while a stage that is still due is kept.
void SessionVideoPanel::retranslate() {
  if (built_) rebuild();
}

void SessionVideoPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // rebuildHeader() needs the model, so events that arrive before the first build are ignored.
  // Only the header is read again here; the body's texts follow with the next rebuild().
  if (built_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange)) rebuildHeader();
}

// Runs on each model change. It refreshes the header, makes the lasting widgets once, retires a
// stage that is no longer due, replaces extra_ with content for the current body, and settles
// visibility and sizes last.
void SessionVideoPanel::rebuild() {
  rebuildHeader();
  const auto body = model_->body();
  const auto texts = l10n::appLocalizationsOrSystem(this);
  if (!frameRow_) {
    // The frame row and the workspace stay for the panel's life; the stage stays while footage plays, so a
    // rebuild never hides (and so pauses) it.
    frameRow_ = new QWidget;
    frameRow_->setObjectName(QStringLiteral("desktop-session-video-frame-row"));
    auto* row = new QHBoxLayout(frameRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    bodyBox_ = new QWidget;
    bodyBox_->setObjectName(QStringLiteral("desktop-session-video-body"));
    auto* bodyLayout = new QVBoxLayout(bodyBox_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    row->addWidget(bodyBox_, 1, Qt::AlignTop);
    if (inputs_.sidePanel) {
      ensureSideBox();
      sideBox_->layout()->addWidget(inputs_.sidePanel);
    }
    bodyColumn_->addWidget(frameRow_);
    if (inputs_.workspace) bodyColumn_->addWidget(inputs_.workspace);
    // Room the card has beyond its content stays under it: shared out, it opened a band between the stage and
    // a short workspace (Manage with one clip) and stretched the workspace's heading and rows.
    bodyColumn_->addStretch(1);
  }
  auto* bodyLayout = static_cast<QVBoxLayout*>(bodyBox_->layout());
  if (body != SessionVideoPanelBody::stage && stage_) {
    bodyLayout->removeWidget(stage_);
    stage_->hide();
    // The stage made when the footage is back must not wait for this one's deletion to get the player.
    stage_->retire();
    stage_->deleteLater();
    // deleteLater() leaves the object alive until the event loop runs, so the pointer is cleared
    // by hand; otherwise a rebuild before that would take the retired stage for a live one.
    stage_ = nullptr;
  }
  if (extra_) {
    // Out of the layout it would keep drawing where it was until it is deleted.
    bodyLayout->removeWidget(extra_);
    extra_->hide();
    // Deletion is put off because a click on a button inside extra_ can lead to this rebuild, and
    // that button must outlive its own signal.
    extra_->deleteLater();
  }
  extra_ = new QWidget;
  auto* column = new QVBoxLayout(extra_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  switch (body) {
    case SessionVideoPanelBody::loading: {
      auto* spinner = new DesktopBusyIndicator(32);
      spinner->setObjectName(QStringLiteral("desktop-session-video-loading"));
      // In the room held for the stage, the spinner stands where the stage's own will.
      column->addSpacing(32);
      column->addStretch(1);
      column->addWidget(spinner, 0, Qt::AlignHCenter);
      column->addStretch(1);
      column->addSpacing(32);
      break;
    }
    case SessionVideoPanelBody::loadFailed:
      column->addWidget(panelMutedLabel(videoPanelText(texts->desktopSessionVideoLoadError()), "desktop-session-video-message"));
      break;
    case SessionVideoPanelBody::missingFootage:
      column->addWidget(buildMissingCard(model_->canRemoveFromMissingCard()));
      break;
    case SessionVideoPanelBody::stage: {
      if (!stage_) {
        stage_ = new CoordinatedSessionVideoStage(stageConfig());
        // Index 0 puts the stage above extra_, which is appended further down on each rebuild.
        bodyLayout->insertWidget(0, stage_);
      } else {
        stage_->setConfig(stageConfig());
      }
      // Some linked files are missing while the rest can play: the card goes under the stage
      // without its remove button. It takes the place of the import activity, so the two never
      // show together.
      if (model_->resolution().hasMissingExternalVideo()) {
        column->addSpacing(12);
        column->addWidget(buildMissingCard(false));
      } else if (inputs_.model.sessionImport) {
        column->addWidget(buildImportActivity());
      }
      break;
    }
    case SessionVideoPanelBody::notImported: {
      column->addWidget(panelMutedLabel(videoPanelText(texts->desktopSessionVideoNotImported()), "desktop-session-video-message"));
      column->addSpacing(8);
      auto* hint = panelMutedLabel(videoPanelText(texts->desktopSessionVideoFromPhoneHint()), "desktop-session-video-hint");
      hint->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
      column->addWidget(hint);
      // This check is a precondition: buildImportStatus() and addImportRows() use the import
      // service without testing it for null.
      if (inputs_.model.sessionImport) column->addWidget(buildImportStatus());
      break;
    }
  }
  bodyLayout->addWidget(extra_);
  // A widget laid into a panel already on screen shows only on a later turn of the event loop, and the window
  // may paint the card meanwhile: the header above a body with nothing in it (the spinner gone, the stage not
  // shown yet). Shown here, the body's new content is in the card's next picture.
  if (stage_ && stage_->isHidden()) stage_->show();
  extra_->show();
  const bool drawsFrame = model_->bodyDrawsFrame();
  // With a workspace and nothing to frame, the workspace stands alone.
  frameRow_->setVisible(drawsFrame || !inputs_.workspace);
  // layoutFrameRow() returns early when no frame is drawn and would leave the box as it was, so it
  // is hidden here.
  if (sideBox_ && !drawsFrame) sideBox_->hide();
  // Set before reserveRoom(), which reads it to decide whether extra_ has to fill the stage's
  // room.
  shownBody_ = body;
  layoutFrameRow();
  reserveRoom();
}

// Does nothing when the box exists or the frame row is not made yet. The box gets no stretch, so
// the body beside it takes the remaining width.
void SessionVideoPanel::ensureSideBox() {
  if (sideBox_ || !frameRow_) return;
  sideBox_ = new QWidget;
  sideBox_->setObjectName(QStringLiteral("desktop-session-video-side"));
  auto* side = new QVBoxLayout(sideBox_);
  side->setContentsMargins(0, 0, 0, 0);
  static_cast<QHBoxLayout*>(frameRow_->layout())->addWidget(sideBox_, 0, Qt::AlignTop);
}

void SessionVideoPanel::setSidePanel(QWidget* side) {
  // Handing in the current panel again must end here, or the code below would delete the very
  // widget it was given.
  if (side == inputs_.sidePanel) return;
  if (auto* old = inputs_.sidePanel) {
    old->hide();
    // Without a parent the old panel is out of the side box and its layout at once, before the new
    // one is added. It is hidden first, as a widget without a parent is a window of its own.
    old->setParent(nullptr);
    old->deleteLater();
  }
  inputs_.sidePanel = side;
  if (side) {
    ensureSideBox();
    if (sideBox_) sideBox_->layout()->addWidget(side);
  }
  // With no side panel, layoutFrameRow() returns before it could hide the empty box.
  if (sideBox_ && !side) sideBox_->hide();
  layoutFrameRow();
}

void SessionVideoPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The side box is sized before the room is computed, because stageRoom() subtracts its width.
  layoutFrameRow();
  reserveRoom();
}

void SessionVideoPanel::layoutFrameRow() {
  if (!sideBox_ || !frameRow_ || !model_->bodyDrawsFrame() || !inputs_.sidePanel) return;
  // 24 is the card's left and right margins of 12 each. The side box therefore needs a card at
  // least 844 wide; at 843 the row is 819 and the box is hidden.
  const double available = std::max(0, width() - 24);
  if (available < kSidePanelMinimumRowWidth) {
    sideBox_->hide();
    return;
  }
  // The box aims at 4:3 for the frame's height, between 220 and 40% of the row. On a card 1000
  // wide the row is 976: 420 * 4 / 3 = 560 is cut to 390.4, and the box becomes 390 wide.
  const double w = std::clamp(inputs_.frameHeight * 4.0 / 3.0, 220.0, std::max(220.0, 0.4 * available));
  const double aspect = reportedAspectRatio_.value_or(inputs_.frameAspectRatio);
  // The box is as high as the frame beside it, 12 being the row's spacing. In the same example
  // (976 - 12 - 390.4) / (16 / 9) is about 322.7, so the box is 322 high and not 420.
  const double h = std::min(inputs_.frameHeight, (available - 12 - w) / aspect);
  sideBox_->setFixedSize(static_cast<int>(w), static_cast<int>(std::max(0.0, h)));
  sideBox_->show();
}

QWidget* SessionVideoPanel::buildProgress() {
  auto* service = inputs_.model.sessionImport.data();
  auto* bar = new QProgressBar;
  bar->setObjectName(QStringLiteral("desktop-import-progress"));
  bar->setTextVisible(false);
  bar->setMaximumHeight(6);
  const auto progress = service ? service->progressFor(inputs_.model.summary.id) : std::nullopt;
  // A known fraction is shown in thousandths, 0.375 as 375 of 1000. Without one, the range 0 to 0
  // turns the bar into Qt's moving busy display.
  if (progress && progress->fraction()) {
    bar->setRange(0, 1000);
    bar->setValue(static_cast<int>(*progress->fraction() * 1000));
  } else {
    bar->setRange(0, 0);
  }
  return bar;
}

// Several files can be unavailable for different reasons; the card words its title and icon after
// the one reason unavailabilityOf() returns for all the paths.
QWidget* SessionVideoPanel::buildMissingCard(bool withRemove) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto* service = inputs_.model.sessionImport.data();
  const auto& resolution = model_->resolution();
  const auto& sessionId = inputs_.model.summary.id;
  std::vector<std::string> paths(resolution.unavailablePaths.begin(), resolution.unavailablePaths.end());
  const auto leading = resolution.unavailabilityOf(paths).value_or(LinkedFootageUnavailability{});
  QString title;
  QString description;
  QStyle::StandardPixmap icon = QStyle::SP_MessageBoxWarning;
  switch (leading.reason) {
    case LinkedFootageUnavailableReason::fileMissing:
      title = videoPanelText(texts->desktopVideoFootageNotFound());
      description = videoPanelText(texts->desktopVideoFootageNotFoundDescription());
      icon = QStyle::SP_FileDialogContentsView;
      break;
    case LinkedFootageUnavailableReason::permissionDenied:
      title = videoPanelText(texts->desktopVideoFootageAccessNeeded());
      description = videoPanelText(texts->desktopVideoFootageAccessNeededDescription());
      icon = QStyle::SP_MessageBoxCritical;
      break;
    case LinkedFootageUnavailableReason::volumeMissing:
      // An empty volume name is treated like none, so the title does not show a gap where the name
      // belongs.
      if (leading.volumeName && !leading.volumeName->empty()) {
        title = videoPanelText(texts->desktopVideoNamedDriveDisconnected(*leading.volumeName));
        description = videoPanelText(texts->desktopVideoNamedDriveDisconnectedDescription());
      } else {
        title = videoPanelText(texts->desktopVideoDriveDisconnected());
        description = videoPanelText(texts->desktopVideoDriveDisconnectedDescription());
      }
      icon = QStyle::SP_DriveHDIcon;
      break;
  }
  // When some clips are still available, only the description changes; title and icon keep naming
  // the reason.
  if (!model_->sharedClips()->empty()) description = videoPanelText(texts->desktopVideoSomeFilesUnavailable());

  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("desktop-linked-video-status"));
  card->setAttribute(Qt::WA_StyledBackground, true);
  card->setStyleSheet(QStringLiteral("#desktop-linked-video-status { border: 1px solid %1; border-radius: 8px; }")
                          .arg(cssColor(desktopTheme().colors().outline)));
  auto* outer = new QHBoxLayout(card);
  outer->setContentsMargins(12, 12, 12, 12);
  outer->setSpacing(12);
  auto* iconLabel = new QLabel;
  iconLabel->setPixmap(style()->standardIcon(icon).pixmap(20, 20));
  outer->addWidget(iconLabel, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  outer->addLayout(column, 1);
  auto* titleLabel = new QLabel(title);
  titleLabel->setObjectName(QStringLiteral("desktop-linked-video-title"));
  titleLabel->setWordWrap(true);
  titleLabel->setFont(desktopTheme().font(DesktopTextRole::bodyMedium, 600));
  column->addWidget(titleLabel);
  column->addWidget(panelMutedLabel(description, "desktop-linked-video-description"));

  const bool serviceBusy = service && service->isBusyFor(sessionId);
  // The two kinds of work look different: an import of this session replaces the buttons with a
  // progress bar, while other running mutations leave the buttons in place but disabled.
  const bool busy = model_->runningMutations() > 0 || serviceBusy;
  if (serviceBusy) {
    column->addWidget(buildProgress());
  } else if (service || withRemove) {
    auto* buttons = new QWidget;
    auto* wrap = new DesktopWrapLayout(8, 8, buttons);
    auto* retry = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), videoPanelText(texts->retryButton()));
    retry->setObjectName(QStringLiteral("desktop-linked-video-retry"));
    retry->setEnabled(!busy);
    connect(retry, &QPushButton::clicked, this, [this] { auto retrying = model_->retry(); });
    wrap->addWidget(retry);
    if (service) {
      // Missing permission changes only the button's label; the click takes the same path as
      // locating the files.
      const bool permission = leading.reason == LinkedFootageUnavailableReason::permissionDenied;
      auto* locate = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                     permission ? videoPanelText(texts->desktopVideoAllowFootageAccess())
                                                : videoPanelText(texts->desktopVideoLocateFootage()));
      locate->setObjectName(QStringLiteral("desktop-linked-video-locate"));
      locate->setEnabled(!busy);
      connect(locate, &QPushButton::clicked, this, [this] { auto locating = model_->locateExternalVideo(); });
      wrap->addWidget(locate);
    }
    if (withRemove) {
      auto* remove = new QPushButton(videoPanelText(texts->desktopVideoRemoveLink()));
      remove->setObjectName(QStringLiteral("desktop-linked-video-remove"));
      remove->setFlat(true);
      remove->setEnabled(!busy);
      connect(remove, &QPushButton::clicked, this, [this] { auto asking = model_->confirmDelete(); });
      wrap->addWidget(remove);
    }
    column->addSpacing(8);
    column->addWidget(buttons);
  }
  if (service) {
    if (auto error = service->errorFor(sessionId)) {
      column->addSpacing(8);
      column->addWidget(panelErrorLabel(panelImportErrorText(*error, *texts)));
    }
  }
  return card;
}

QWidget* SessionVideoPanel::buildQueued(int position, const char* key) {
  return makeDesktopImportQueuedLine(position, this, key);
}

QWidget* SessionVideoPanel::buildCancel() {
  auto* service = inputs_.model.sessionImport.data();
  // Null without a service; add() in addImportRows() skips null widgets, so the caller needs no
  // test of its own.
  return service ? makeDesktopImportCancelButton(*service, inputs_.model.summary.id, this) : nullptr;
}

QWidget* SessionVideoPanel::buildViewBackgroundTasks() {
  return makeDesktopBackgroundTasksLink(inputs_.openBackgroundTasks, this);
}

void SessionVideoPanel::addImportRows(QVBoxLayout* column) {
  auto* service = inputs_.model.sessionImport.data();
  const auto& sessionId = inputs_.model.summary.id;
  // Buttons keep their own width at the start of the line; texts take the whole width to wrap in.
  auto add = [column](QWidget* widget) {
    if (!widget) return;
    if (qobject_cast<QLabel*>(widget)) {
      column->addWidget(widget);
    } else {
      column->addWidget(widget, 0, Qt::AlignLeading);
    }
  };
  // A queued session shows its position and returns, so progress is drawn only for an import that
  // is no longer waiting.
  if (auto position = service->queuePositionFor(sessionId)) {
    add(buildQueued(*position, "desktop-import-queued"));
    add(buildCancel());
    add(buildViewBackgroundTasks());
    return;
  }
  if (!service->isBusyFor(sessionId)) return;
  column->addWidget(buildProgress());
  add(buildCancel());
  // A second job of this session may wait behind the running one. Its position goes in a box of
  // its own, set 8 lower, to keep it apart from the progress above.
  if (auto behind = service->waitingBehindFor(sessionId)) {
    auto* waiting = new QWidget;
    waiting->setObjectName(QStringLiteral("desktop-import-waiting-behind"));
    auto* inner = new QVBoxLayout(waiting);
    inner->setContentsMargins(0, 8, 0, 0);
    inner->addWidget(buildQueued(*behind, "desktop-import-queued"));
    if (auto* view = buildViewBackgroundTasks()) inner->addWidget(view, 0, Qt::AlignLeading);
    add(waiting);
  }
}

QWidget* SessionVideoPanel::buildImportStatus() {
  auto* service = inputs_.model.sessionImport.data();
  const auto& sessionId = inputs_.model.summary.id;
  auto* status = new QWidget;
  status->setObjectName(QStringLiteral("desktop-import-status"));
  auto* column = new QVBoxLayout(status);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(8);
  addImportRows(column);
  const auto texts = l10n::appLocalizationsOrSystem(this);
  // An error or a lack of matches is told only once the session is idle, and an error comes first.
  // "No matches" also needs a finished scan; before one, having no matches says nothing yet.
  if (!service->isBusyFor(sessionId)) {
    if (auto error = service->errorFor(sessionId)) {
      column->addWidget(panelErrorLabel(panelImportErrorText(*error, *texts)));
    } else if (!service->hasMatchesFor(sessionId) && service->scannedFor(sessionId)) {
      column->addWidget(panelMutedLabel(videoPanelText(texts->desktopImportNoMatches()), "desktop-import-no-matches"));
    }
  }
  return status;
}

QWidget* SessionVideoPanel::buildImportActivity() {
  // It follows the importer by itself, hidden while there is nothing to show.
  return new DesktopSessionImportActivity(inputs_.model.sessionImport, inputs_.model.summary.id,
                                          inputs_.openBackgroundTasks, this);
}

}  // namespace quorvane::desktop
