/*
 * Runs two window-modal import dialogs as coroutines and hands the user's answer back to the
 * awaiting caller. Each dialog's handlers write the answer into a shared optional, which the
 * coroutine reads after the dialog has closed, so the result outlives the widget. One helper opens
 * either dialog, waits for its finished signal and schedules its deletion. The add-media dialog
 * also asks the coordinator about a wired camera, once shortly after opening and then on a timer,
 * and redraws its camera row when the answer changes.
 */
#include "desktop/features/import/desktop_import_dialogs.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "core/platform/logging/app_log.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/import/desktop_import_controls.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/widgets/desktop_dialog_fit.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

const AppLogger& dialogsLog() { return AppLog::of("desktop.import"); }

QDialog* makeImportDialog(QWidget* context, const QString& key, const QString& title) {
  auto* dialog = new QDialog(context);
  dialog->setObjectName(key);
  dialog->setWindowTitle(title);
  dialog->setWindowModality(Qt::WindowModal);
  return dialog;
}

// Shows the dialog and completes with its result code once it closed; the dialog is deleted afterwards.
QCoro::Task<int> runImportDialog(QPointer<QDialog> dialog) {
  // Shared between the handler and the coroutine frame. It starts as Rejected, the same code a
  // dismissed dialog reports.
  auto answer = std::make_shared<int>(QDialog::Rejected);
  // Connected ahead of the co_await below: Qt calls handlers in connection order, so the result is
  // stored before the coroutine resumes.
  QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), [answer](int result) { *answer = result; });
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  // The coroutine can resume while the dialog is still emitting finished, so deletion waits for
  // the event loop instead of happening inside the dialog's own call.
  if (dialog) dialog->deleteLater();
  co_return *answer;
}

}  // namespace

QCoro::Task<std::optional<bool>> confirmReplaceMissingFootage(QPointer<QWidget> context) {
  if (!context) co_return std::nullopt;
  const auto texts = l10n::appLocalizationsOrSystem(context);
  const auto& colors = desktopTheme().colors();
  QPointer<QDialog> dialog = makeImportDialog(context, QStringLiteral("desktop-replace-missing-footage"),
                                              importText(texts->desktopReplaceMissingFootageTitle()));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(14);
  column->addWidget(importLabel(importText(texts->desktopReplaceMissingFootageTitle()), DesktopTextRole::titleLarge,
                                colors.text, dialog));
  auto* body = importLabel(importText(texts->desktopReplaceMissingFootageBody()), DesktopTextRole::bodyMedium,
                           colors.mutedText, dialog);
  body->setMaximumWidth(440);
  body->setMinimumWidth(360);
  column->addWidget(body);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(importText(texts->cancel()), dialog);
  cancel->setObjectName(QStringLiteral("desktop-replace-missing-footage-cancel"));
  cancel->setFlat(true);
  auto* keep = new QPushButton(importText(texts->desktopReplaceMissingFootageKeepBoth()), dialog);
  keep->setObjectName(QStringLiteral("desktop-replace-missing-footage-keep"));
  // Enter gives the keep-both answer; replacing takes a deliberate move to the other button.
  keep->setDefault(true);
  auto* replace = new QPushButton(importText(texts->desktopReplaceMissingFootageReplace()), dialog);
  replace->setObjectName(QStringLiteral("desktop-replace-missing-footage-replace"));
  replace->setFlat(true);
  replace->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.error)));
  for (auto* button : {cancel, keep, replace}) buttons->addWidget(button);
  column->addLayout(buttons);
  // Stays empty unless Keep or Replace is clicked, so Cancel, Escape and closing the window all
  // come back as none.
  auto answer = std::make_shared<std::optional<bool>>();
  QObject::connect(cancel, &QPushButton::clicked, dialog.data(), &QDialog::reject);
  QObject::connect(keep, &QPushButton::clicked, dialog.data(), [dialog, answer] {
    *answer = false;
    // The answer is written before accept(), because accept() emits finished and can resume the
    // waiting coroutine straight away.
    dialog->accept();
  });
  QObject::connect(replace, &QPushButton::clicked, dialog.data(), [dialog, answer] {
    *answer = true;
    dialog->accept();
  });
  keep->setFocus();
  auto running = runImportDialog(dialog);
  co_await std::move(running);
  // The outer optional test must come first: an empty answer is logged as cancelled, and only a
  // filled one is read as replace (true) or keep_both (false).
  dialogsLog().info("Asked whether to replace footage that cannot be found.",
                    {{"answer", !*answer ? "cancelled" : (**answer ? "replace" : "keep_both")}});
  co_return *answer;
}

const char* desktopAddMediaChoiceName(DesktopAddMediaChoice choice) {
  switch (choice) {
    case DesktopAddMediaChoice::folder: return "folder";
    case DesktopAddMediaChoice::files: return "files";
    case DesktopAddMediaChoice::goProUsb: return "goProUsb";
  }
  return "folder";
}

namespace {

// One option row: a flat button sized by the icon and the two lines it holds.
class AddMediaOptionButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;
  // QPushButton works out its size from its own text and icon, both unset here, and ignores a
  // layout placed inside it. These overrides ask the layout instead, so the row grows with its
  // labels; without a layout the normal button sizes apply.
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
  QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint(); }
  bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
  int heightForWidth(int width) const override {
    return layout() ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width);
  }
};

// The add-media dialog's rows; the camera row follows the wired GoPro's presence.
class DesktopAddMediaDialog final : public QDialog {
 public:
  // Builds the rows, then shows the searching state. It asks nothing about the camera yet: that
  // begins with start(), once the dialog is on screen.
  DesktopAddMediaDialog(QWidget* context, QPointer<DesktopFootageImportCoordinator> importer,
                        const DesktopAddMediaOptions& options)
      : QDialog(context), importer_(std::move(importer)) {
    setObjectName(QStringLiteral("desktop-add-media-dialog"));
    setWindowModality(Qt::WindowModal);
    const auto texts = l10n::appLocalizationsOrSystem(context);
    const QString title = options.title.value_or(importText(texts->desktopAddMediaTitle()));
    setWindowTitle(title);
    const auto& colors = desktopTheme().colors();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 12);
    column->setSpacing(8);
    auto* heading = importLabel(title, DesktopTextRole::titleLarge, colors.text, this);
    heading->setContentsMargins(24, 0, 24, 0);
    column->addWidget(heading);
    // The options scroll when the screen is too short for them; the dialog is as tall as they are otherwise,
    // also after the camera row's text changes (fitDesktopDialog after each presence).
    auto* scroll = new DesktopFittingScrollArea(this);
    scroll->setObjectName(QStringLiteral("desktop-add-media-options"));
    auto* body = new QWidget(scroll);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 8, 0, 8);
    rows->setSpacing(8);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    if (options.offersFiles) {
      rows->addWidget(option(QStringLiteral("desktop-add-media-files"), DesktopIconName::movie,
                               importText(texts->desktopAddMediaAudioVideoFiles()),
                               importText(texts->desktopAddMediaFilesSubtitle()), DesktopAddMediaChoice::files));
    }
    rows->addWidget(option(QStringLiteral("desktop-add-media-folder"), DesktopIconName::download,
                               importText(texts->desktopAddMediaAudioVideoFolder()),
                               importText(texts->desktopImportFolderHint()), DesktopAddMediaChoice::folder));
    // The subtitle is left blank because showPresence() fills it in for each state of the camera.
    camera_ = option(QStringLiteral("desktop-add-media-gopro"), DesktopIconName::movie,
                     importText(texts->desktopImportGoPro()), QString(), DesktopAddMediaChoice::goProUsb);
    rows->addWidget(camera_);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(24, 0, 24, 0);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(importText(texts->cancel()), this);
    cancel->setObjectName(QStringLiteral("desktop-add-media-cancel"));
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    // The width is settled before showPresence(), which ends by fitting the dialog, since the
    // width decides how its texts wrap. A screen area 400 wide gives 400, a wider one than 460
    // gives 460.
    setFixedWidth(std::min(460, desktopDialogScreenArea(*this).width()));
    showPresence();
    poll_.setInterval(3000);
    // The task handle is dropped at once. A QCoro task runs from the moment it is called and goes
    // on without its handle, so pollForCamera() has to check for itself that the dialog is still
    // there.
    connect(&poll_, &QTimer::timeout, this, [this] { auto polling = pollForCamera(); });
    // The dialog object lives on for a moment after closing, until its deferred deletion, and
    // should not ask about the camera in that time.
    connect(this, &QDialog::finished, this, [this] { poll_.stop(); });
  }

  // Asks once immediately, so the first answer need not wait for the 3-second interval. Call it
  // when the dialog is visible, as pollForCamera() discards answers for a hidden one.
  void start() {
    auto polling = pollForCamera();
    poll_.start();
  }
  std::optional<DesktopAddMediaChoice> choice() const { return choice_; }

 private:
  QWidget* option(const QString& key, DesktopIconName icon, const QString& title, const QString& subtitle,
                  DesktopAddMediaChoice choice) {
    const auto& colors = desktopTheme().colors();
    auto* button = new AddMediaOptionButton(this);
    button->setObjectName(key);
    button->setFlat(true);
    button->setMinimumHeight(64);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    button->setSizePolicy(policy);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(24, 8, 24, 8);
    row->setSpacing(16);
    auto* iconLabel = new QLabel(button);
    // showPresence() finds the camera row's labels by this suffix and the subtitle's, so both must
    // stay in step with the names it looks up.
    iconLabel->setObjectName(key + QStringLiteral("-icon"));
    iconLabel->setPixmap(desktopIcon(icon, false, colors.text, 22).pixmap(22, 22));
    iconLabel->setFixedSize(24, 24);
    // The icon and both labels let the mouse through, so a click on them lands on the button
    // beneath.
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(iconLabel);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    auto* titleLabel = importLabel(title, DesktopTextRole::bodyLarge, colors.text, button);
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->addWidget(titleLabel);
    auto* subtitleLabel = importLabel(subtitle, DesktopTextRole::bodySmall, colors.mutedText, button);
    subtitleLabel->setObjectName(key + QStringLiteral("-subtitle"));
    subtitleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->addWidget(subtitleLabel);
    row->addLayout(text, 1);
    connect(button, &QPushButton::clicked, this, [this, choice] { choose(choice); });
    return button;
  }

  // Draws one of three states from attached_: none shows the busy indicator and the searching
  // text, true the ready text, false a muted icon with the not-found text.
  void showPresence() {
    const auto texts = l10n::appLocalizationsOrSystem(this);
    const auto& colors = desktopTheme().colors();
    auto* subtitle = camera_->findChild<QLabel*>(QStringLiteral("desktop-add-media-gopro-subtitle"));
    auto* icon = camera_->findChild<QLabel*>(QStringLiteral("desktop-add-media-gopro-icon"));
    if (busy_) {
      // Out of the row now: it goes only on a later turn of the event loop.
      busy_->hide();
      busy_->deleteLater();
      busy_ = nullptr;
    }
    if (!attached_) {
      subtitle->setText(importText(texts->desktopAddMediaCameraSearching()));
      icon->hide();
      busy_ = new DesktopBusyIndicator(20, camera_);
      busy_->setObjectName(QStringLiteral("desktop-add-media-gopro-busy"));
      busy_->setAttribute(Qt::WA_TransparentForMouseEvents);
      // The hidden icon keeps its place in the layout, and the indicator goes in front of it, so
      // it appears where the icon was.
      static_cast<QHBoxLayout*>(camera_->layout())->insertWidget(0, busy_);
    } else {
      icon->show();
      icon->setPixmap(desktopIcon(DesktopIconName::movie, false, *attached_ ? colors.text : colors.mutedText, 22)
                          .pixmap(22, 22));
      subtitle->setText(importText(*attached_ ? texts->desktopAddMediaCameraReady() : texts->desktopImportCameraNotFound()));
    }
    // Only a confirmed camera makes the row clickable; searching and not found both leave it
    // disabled.
    camera_->setEnabled(attached_.value_or(false));
    // The camera's text may take more lines than the one before it.
    fitDesktopDialog(*this);
  }

  QCoro::Task<void> pollForCamera() {
    // While the camera is in use, or once the coordinator is gone, nothing is asked and the row
    // keeps its last state.
    if (!importer_ || importer_->cameraInUse()) co_return;
    // The dialog may be deleted during the wait. The pointer then turns null, and it is tested
    // before any member is touched.
    QPointer<DesktopAddMediaDialog> self(this);
    auto asking = importer_->isGoProAttached();
    const bool attached = co_await std::move(asking);
    // An empty attached_ equals neither true nor false, so the first answer always redraws the
    // row. After none, a false draws the not-found state; a second false returns here without
    // redrawing.
    if (!self || !isVisible() || attached == attached_) co_return;
    dialogsLog().debug("Wired GoPro presence changed while the add-media dialog was open.", {{"attached", attached}});
    attached_ = attached;
    showPresence();
  }

  void choose(DesktopAddMediaChoice choice) {
    dialogsLog().info("Add media chosen.", {{"choice", desktopAddMediaChoiceName(choice)}});
    // Stored before accept(), whose finished signal triggers the handler that reads choice().
    choice_ = choice;
    accept();
  }

  QPointer<DesktopFootageImportCoordinator> importer_;
  QWidget* camera_ = nullptr;
  // Set only while the searching state is shown; showPresence() clears it before drawing the next
  // state.
  QWidget* busy_ = nullptr;
  // None until the first answer arrives, which keeps "still searching" apart from "not found".
  std::optional<bool> attached_;
  std::optional<DesktopAddMediaChoice> choice_;
  QTimer poll_;
};

}  // namespace

QCoro::Task<std::optional<DesktopAddMediaChoice>> showDesktopAddMediaDialog(
    QPointer<QWidget> context, QPointer<DesktopFootageImportCoordinator> importer, DesktopAddMediaOptions options) {
  if (!context) co_return std::nullopt;
  QPointer<DesktopAddMediaDialog> dialog = new DesktopAddMediaDialog(context, std::move(importer), options);
  auto choice = std::make_shared<std::optional<DesktopAddMediaChoice>>();
  // Copies the choice out while the dialog still exists. It is connected before runImportDialog()
  // adds its own wait on finished, so the copy is made before this coroutine resumes.
  QObject::connect(dialog.data(), &QDialog::finished, dialog.data(),
                   [dialog, choice](int) { *choice = dialog->choice(); });
  // The zero timer fires only when control is back in the event loop, by which time
  // runImportDialog() below has opened the dialog. With the dialog as context object, it does not
  // fire if the dialog is gone.
  QTimer::singleShot(0, dialog.data(), [dialog] {
    if (dialog) dialog->start();
  });
  auto running = runImportDialog(QPointer<QDialog>(dialog.data()));
  co_await std::move(running);
  co_return *choice;
}

}  // namespace quorvane::desktop
