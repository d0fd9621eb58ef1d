/*
 * Builds a scrolling form that serves two modes, set-up of a new profile and editing of an
 * existing one, with isSetUp() choosing between them. In set-up the name and username are typed
 * here and each username change starts a check in the view model; in editing both are locked and
 * just the two opt-ins can change. What shows and what can be pressed is worked out in refresh(),
 * which runs on typing and on the view model's changed signal. Saving runs as a coroutine that may
 * outlive the pane, so each save tests a QPointer after its wait before touching a member.
 */
#include "desktop/features/community/community_profile_pane.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/platform/logging/app_log.h"
#include "desktop/features/community/community_click_target.h"
#include "desktop/features/community/community_icons.h"
#include "desktop/features/community/community_widgets.h"
#include "desktop/features/settings/desktop_setting_rows.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

using community::HandleStatus;

// The colour goes in through a style sheet and the text wraps, so long hints and errors grow
// downwards within the column instead of widening it.
QLabel* noteLabel(const QString& text, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
  label->setWordWrap(true);
  return label;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(desktopTheme().font(DesktopTextRole::labelLarge, 600));
  return label;
}

}  // namespace

// viewModel_ is built from inputs_.profiles because the parameter has already been moved from, so
// inputs_ must stay declared before viewModel_. The body reads inputs_.profile wherever isSetUp()
// is false, so a profile must be present in that mode.
CommunityProfilePane::CommunityProfilePane(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      viewModel_(std::make_unique<community::CommunityProfileViewModel>(inputs_.profiles)) {
  setObjectName(QStringLiteral("community-profile-pane"));
  const auto catalogue = l10n::appLocalizationsOrSystem(parent != nullptr ? static_cast<QObject*>(parent) : this);
  const auto& t = *catalogue;
  const auto& colors = desktopTheme().colors();
  const bool setUp = isSetUp();

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  // Created without a parent because the scroll area takes ownership in setWidget(); with
  // setWidgetResizable the content then follows the width of the viewport.
  auto* content = new QWidget;
  scroll->setWidget(content);
  auto* list = new QVBoxLayout(content);
  list->setContentsMargins(0, 8, 0, 8);
  list->setSpacing(0);

  auto* title = new QLabel(communityText(t.communityProfileTitle()), content);
  title->setObjectName(QStringLiteral("community-profile-title"));
  title->setFont(desktopTheme().font(DesktopTextRole::titleLarge, 600));
  list->addWidget(title);
  list->addSpacing(20);

  auto* column = new QWidget(content);
  column->setMaximumWidth(520);
  column->setStyleSheet(desktopTextFieldStyle());
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(4);

  // Display name.
  rows->addWidget(fieldLabel(communityText(t.communityDisplayNameLabel()), column));
  displayName_ = new QLineEdit(column);
  displayName_->setObjectName(QStringLiteral("community-profile-display-name"));
  // The profile is dereferenced just in the editing branch; in set-up the field starts empty.
  displayName_->setText(setUp ? QString() : QString::fromStdString(inputs_.profile->displayName));
  displayName_->setReadOnly(!setUp);
  displayName_->setEnabled(setUp);
  rows->addWidget(displayName_);
  rows->addWidget(noteLabel(communityText(setUp ? t.communityDisplayNameHint() : t.communityProfileLockedFieldHint()),
                            colors.mutedText, column));
  displayNameError_ = noteLabel(communityText(t.communityDisplayNameRequired()), colors.error, column);
  displayNameError_->setObjectName(QStringLiteral("community-profile-display-name-error"));
  rows->addWidget(displayNameError_);
  rows->addSpacing(16);

  // Username with its "@" prefix and the check's mark at the end.
  rows->addWidget(fieldLabel(communityText(t.communityUsernameLabel()), column));
  auto* usernameRow = new QHBoxLayout;
  usernameRow->setSpacing(6);
  // The "@" is a separate label, so the text handed to the check and to the save holds just what
  // was typed in the field.
  auto* at = new QLabel(QStringLiteral("@"), column);
  at->setFont(desktopTheme().font(DesktopTextRole::bodyLarge));
  usernameRow->addWidget(at);
  username_ = new QLineEdit(column);
  username_->setObjectName(QStringLiteral("community-profile-username"));
  username_->setText(setUp ? QString() : QString::fromStdString(inputs_.profile->handleDisplay));
  username_->setReadOnly(!setUp);
  username_->setEnabled(setUp);
  username_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  usernameRow->addWidget(username_, 1);
  usernameChecking_ = new DesktopBusyIndicator(16, column);
  usernameChecking_->setObjectName(QStringLiteral("community-profile-username-checking"));
  usernameRow->addWidget(usernameChecking_);
  usernameMark_ = new QLabel(column);
  usernameMark_->setObjectName(QStringLiteral("community-profile-username-mark"));
  usernameRow->addWidget(usernameMark_);
  rows->addLayout(usernameRow);
  rows->addWidget(noteLabel(communityText(setUp ? t.communityUsernameHint() : t.communityProfileLockedFieldHint()),
                            colors.mutedText, column));
  // Starts without text because two different errors share this label; refresh() fills in the one
  // that fits the status before it is seen.
  usernameError_ = noteLabel(QString(), colors.error, column);
  usernameError_->setObjectName(QStringLiteral("community-profile-username-error"));
  rows->addWidget(usernameError_);
  usernameAvailable_ = noteLabel(communityText(t.communityUsernameAvailable()), colors.primary, column);
  usernameAvailable_->setObjectName(QStringLiteral("community-profile-username-available"));
  rows->addWidget(usernameAvailable_);
  rows->addSpacing(16);

  // The two opt-ins; flipping one changes only the pane until Save.
  leaderboard_ = new QCheckBox(column);
  leaderboard_->setObjectName(QStringLiteral("community-profile-leaderboard-opt-in"));
  // In set-up the box starts ticked, and the short-circuit keeps the profile from being read
  // there. In editing it shows the stored choice, which saveEdits() later compares with the box.
  // The activity box below works the same way.
  leaderboard_->setChecked(setUp || inputs_.profile->leaderboardOptIn);
  rows->addWidget(new CommunityClickTarget(new DesktopSettingRow(communityText(t.communityLeaderboardOptInLabel()),
                                                                 communityText(t.communityLeaderboardOptInDescription()),
                                                                 leaderboard_, {}, column)));
  activityFeed_ = new QCheckBox(column);
  activityFeed_->setObjectName(QStringLiteral("community-profile-activity-opt-in"));
  activityFeed_->setChecked(setUp || inputs_.profile->activityFeedOptIn);
  rows->addWidget(new CommunityClickTarget(new DesktopSettingRow(communityText(t.communityActivityFeedOptInLabel()),
                                                                 communityText(t.communityActivityFeedOptInDescription()),
                                                                 activityFeed_, {}, column)));
  rows->addSpacing(24);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  save_ = new QPushButton(communityText(t.communityProfileSaveButton()), column);
  save_->setObjectName(QStringLiteral("community-profile-save"));
  save_->setProperty("variant", QStringLiteral("filled"));
  buttons->addWidget(new CommunityClickTarget(save_));
  saving_ = new DesktopBusyIndicator(20, column);
  saving_->setObjectName(QStringLiteral("community-profile-saving"));
  buttons->addWidget(saving_);
  // The button exists only when the owner supplied a sign-out action, which is why refresh() tests
  // the pointer before using it.
  if (inputs_.signOut) {
    signOutButton_ = new QPushButton(communityText(t.signOut()), column);
    signOutButton_->setObjectName(QStringLiteral("community-profile-sign-out"));
    signOutButton_->setProperty("variant", QStringLiteral("text"));
    buttons->addWidget(new CommunityClickTarget(signOutButton_));
    connect(signOutButton_, &QPushButton::clicked, this, [this] { askToAbandon(); });
  }
  buttons->addStretch(1);
  rows->addLayout(buttons);
  list->addWidget(column);
  list->addStretch(1);

  // Connected after the fields are filled and every widget exists: refresh() touches nearly all of
  // them, and filling a field earlier must not count as typing. In editing the fields are
  // read-only, so no handlers are needed.
  if (setUp) {
    connect(displayName_, &QLineEdit::textChanged, this, [this] {
      // Keeps the "required" error hidden on a fresh form; it can appear once the user has typed a
      // name and then cleared it.
      displayNameTouched_ = true;
      refresh();
    });
    connect(username_, &QLineEdit::textChanged, this, [this](const QString& text) {
      // The check starts first, so refresh() shows any status it has already set; a result that
      // comes later arrives through the changed signal.
      auto checking = viewModel_->checkHandle(text.toStdString());
      refresh();
    });
    // Return moves on to the username instead of saving. qOverload picks the setFocus() without
    // arguments, since the overload with a focus reason does not fit this signal.
    connect(displayName_, &QLineEdit::returnPressed, username_, qOverload<>(&QWidget::setFocus));
  }
  // The mode is asked at each click. The local task ends with the handler, but a QCoro task starts
  // at once and is not cancelled when its handle is destroyed, so the save carries on.
  connect(save_, &QPushButton::clicked, this, [this] {
    if (isSetUp()) {
      auto saving = saveSetUp();
    } else {
      auto saving = saveEdits();
    }
  });
  connect(viewModel_.get(), &community::CommunityProfileViewModel::changed, this, &CommunityProfilePane::refresh);
  // The first pass hides the errors, marks and busy indicators that do not apply yet; without it
  // they would all show with the pane.
  refresh();
}

// Runs while the members are still whole, so the view model is disposed of before its pointer
// releases it.
CommunityProfilePane::~CommunityProfilePane() { viewModel_->dispose(); }

// Replaces the profile that saveEdits() compares against, and does nothing while there is none, so
// it cannot turn a set-up pane into an editing one. The fields and boxes keep what they show.
void CommunityProfilePane::setProfile(community::CommunityProfile profile) {
  if (inputs_.profile) inputs_.profile = std::move(profile);
}

// Derives the whole visible state afresh from the field texts, the username status and the saving
// flag, so it can be called at any time and in any order.
void CommunityProfilePane::refresh() {
  const bool setUp = isSetUp();
  const HandleStatus status = viewModel_->handleStatus();
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  displayNameError_->setVisible(setUp && displayNameTouched_ && displayName_->text().trimmed().isEmpty());

  const bool wrong = status == HandleStatus::invalid || status == HandleStatus::taken;
  usernameError_->setVisible(setUp && wrong);
  // The text changes just for the two error statuses; for the others the old text stays, but the
  // label is hidden.
  if (status == HandleStatus::invalid) usernameError_->setText(communityText(catalogue->communityUsernameInvalid()));
  if (status == HandleStatus::taken) usernameError_->setText(communityText(catalogue->communityUsernameTaken()));
  usernameChecking_->setVisible(setUp && status == HandleStatus::checking);
  const bool marked = setUp && (status == HandleStatus::available || wrong);
  usernameMark_->setVisible(marked);
  if (marked) {
    const auto& colors = desktopTheme().colors();
    const bool ok = status == HandleStatus::available;
    const QIcon icon = ok ? communityIcon(CommunityIcon::checkCircle, colors.primary, 20)
                          : desktopIcon(DesktopIconName::error, false, colors.error, 20);
    usernameMark_->setPixmap(icon.pixmap(20, 20));
    usernameMark_->setProperty("status", ok ? QStringLiteral("available") : QStringLiteral("error"));
  }
  usernameAvailable_->setVisible(setUp && status == HandleStatus::available);

  const bool saving = viewModel_->isSaving();
  save_->setVisible(!saving);
  saving_->setVisible(saving);
  // Editing needs only that no save is running. Set-up also needs a name and an available
  // username: a name of three spaces trims to nothing and keeps Save disabled even when the
  // username is free.
  save_->setEnabled(!saving && (!setUp || (!displayName_->text().trimmed().isEmpty() &&
                                           status == HandleStatus::available)));
  if (signOutButton_ != nullptr) signOutButton_->setEnabled(!saving);
}

// Reads the fields before the wait, so later typing does not alter what is sent. The result lives
// in the coroutine, and the QPointer tells whether the pane still exists when it resumes.
QCoro::Task<void> CommunityProfilePane::saveSetUp() {
  QPointer<CommunityProfilePane> self(this);
  auto saving = viewModel_->save(displayName_->text().toStdString(), username_->text().toStdString(),
                                 leaderboard_->isChecked(), activityFeed_->isChecked());
  const auto saved = co_await std::move(saving);
  if (!self) co_return;
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  if (saved) {
    if (inputs_.showMessage) inputs_.showMessage(communityText(catalogue->communityProfileSavedMessage()));
    // Kept last because the owner may replace the pane in response; no member is used after it.
    if (inputs_.onSaved) inputs_.onSaved(*saved);
  } else if (viewModel_->saveFailed()) {
    if (inputs_.showMessage) inputs_.showMessage(communityText(catalogue->communityProfileSaveError()));
  }
}

// Sends just the opt-ins that differ from the stored profile. With leaderboard stored on and
// activity off, and both boxes now off, leaderboard becomes false and activity stays empty.
QCoro::Task<void> CommunityProfilePane::saveEdits() {
  QPointer<CommunityProfilePane> self(this);
  const auto& profile = *inputs_.profile;
  std::optional<bool> leaderboard;
  std::optional<bool> activity;
  if (leaderboard_->isChecked() != profile.leaderboardOptIn) leaderboard = leaderboard_->isChecked();
  if (activityFeed_->isChecked() != profile.activityFeedOptIn) activity = activityFeed_->isChecked();
  auto saving = viewModel_->saveOptIns(leaderboard, activity);
  const bool saved = co_await std::move(saving);
  if (!self || !saved) co_return;
  // The profile is read again here because setProfile() may have replaced it during the wait.
  // Storing the sent values makes them the base for the next comparison, so a box flipped
  // meanwhile counts as a change at the next Save.
  if (inputs_.profile) inputs_.profile = inputs_.profile->copyWith(leaderboard, activity);
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  if (inputs_.showMessage) inputs_.showMessage(communityText(catalogue->communityProfileSavedMessage()));
}

// Returns at once with the dialog open; the answer arrives later through finished. The dialog
// deletes itself on closing, so the returned pointer must not be kept beyond that.
QDialog* CommunityProfilePane::askToAbandon() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& t = *catalogue;
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("community-abandon-dialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(communityText(t.communityProfileAbandonTitle()));
  auto* column = new QVBoxLayout(dialog);
  auto* heading = new QLabel(communityText(t.communityProfileAbandonTitle()), dialog);
  heading->setFont(desktopTheme().font(DesktopTextRole::titleMedium, 600));
  column->addWidget(heading);
  auto* body = new QLabel(communityText(t.communityProfileAbandonBody()), dialog);
  body->setWordWrap(true);
  body->setMaximumWidth(420);
  column->addWidget(body);
  auto* buttons = new QDialogButtonBox(dialog);
  auto* cancel = buttons->addButton(communityText(t.cancel()), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("community-abandon-cancel"));
  auto* confirm = buttons->addButton(communityText(t.signOut()), QDialogButtonBox::AcceptRole);
  confirm->setObjectName(QStringLiteral("community-abandon-sign-out"));
  confirm->setProperty("variant", QStringLiteral("filled"));
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(buttons);
  // Escape and closing the window end as a rejection, so only the confirm button signs out. Having
  // the pane as context drops the connection if the pane goes first.
  connect(dialog, &QDialog::finished, this, [this](int result) {
    if (result != QDialog::Accepted || !inputs_.signOut) return;
    auto signingOut = inputs_.signOut();
  });
  dialog->open();
  return dialog;
}

}  // namespace quorvane::desktop
