/*
 * Builds two modal dialogs, one asking before a session is deleted and one editing its note, and
 * runs them for callers. The functions at the end put a dialog on the stack, block in exec() and
 * turn its code into a plain answer: a bool, or an optional holding the text. Every widget is
 * parented to its dialog, so the member pointers own nothing. In the notes dialog each edit passes
 * through enforceLimit(), which keeps text and counter in step.
 */
#include "desktop/features/session_library/desktop_session_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/platform/logging/app_log.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/labels/session_history_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace desktop_session_dialogs {
namespace {

// Widths in pixels. The delete dialog adds two 24-pixel side margins to its content, 480 + 48 =
// 528 in all.
constexpr int kDeleteContentWidth = 480;
constexpr int kNotesFieldWidth = 420;

// The plain text format makes Qt show markup characters in a name literally, where the label's
// default would detect rich text. Word wrap lets a long name grow downwards inside a fixed width.
QLabel* plainLabel(const QString& text, DesktopTextRole role, QWidget* parent, const char* name) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(desktopTheme().font(role));
  return label;
}

QString mediumDate(const DateTime& at, const l10n::AppLocalizations& texts) {
  return QString::fromStdString(l10n::formatSessionHistoryDate(at, texts.localeName()));
}

}  // namespace
}  // namespace desktop_session_dialogs

using namespace desktop_session_dialogs;

// A null `catalog` is allowed. A footage line whose count is zero is not created, so its pointer
// stays null and footageLine() returns null for it.
DesktopSessionDeleteDialog::DesktopSessionDeleteDialog(DesktopSessionFootage footage,
                                                       const SessionRecordingSummary& session,
                                                       const TrackLayoutCatalog* catalog, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("desktop-session-delete-dialog"));
  // `texts` is a reference into `catalogue`, which therefore has to stay in scope until the last
  // text is read.
  const auto catalogue = l10n::appLocalizationsOrSystem(parent);
  const auto& texts = *catalogue;
  const auto& theme = desktopTheme();
  setLayoutDirection(texts.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  setWindowTitle(QString::fromUtf8(texts.deleteSessionQuestion()));
  setFixedWidth(kDeleteContentWidth + 48);  // the content is at most 480 wide inside 24-pixel margins

  std::string track = session.trackName;
  // With a catalogue the name is resolved from the track and layout ids and the recorded name;
  // without one only the recorded name is used. No result leaves the track name alone, while track
  // "Ring" and layout "Short" give "Ring · Short".
  const auto layout = catalog ? sessionLayoutDisplayName(*catalog, session.trackId, session.layoutId, session.layoutName)
                              : visibleLayoutName(session.layoutName);
  if (layout) track += " · " + *layout;

  auto* layoutBox = new QVBoxLayout(this);
  layoutBox->setContentsMargins(24, 24, 24, 20);
  layoutBox->setSpacing(12);
  layoutBox->addWidget(plainLabel(QString::fromUtf8(texts.deleteSessionQuestion()), DesktopTextRole::titleLarge, this,
                                  "desktop-session-delete-title"));
  // A session without a lap count is worded as one with 0 laps.
  QString summary = QString::fromUtf8(texts.desktopDeleteSessionSummary(
      track, mediumDate(session.startedAt, texts).toStdString(), session.lapCount.value_or(0)));
  // A track name in Latin letters would otherwise set a left-to-right paragraph in a right-to-left dialog.
  if (texts.isRightToLeft()) summary.prepend(QChar(0x200F));
  summary_ = plainLabel(summary, DesktopTextRole::titleSmall, this, "desktop-session-delete-summary");
  layoutBox->addWidget(summary_);
  layoutBox->addWidget(plainLabel(QString::fromUtf8(session.importSource ? texts.desktopDeleteImportedSessionWarning()
                                                                          : texts.desktopDeleteRecordedSessionWarning()),
                                  DesktopTextRole::bodyMedium, this, "desktop-session-delete-warning"));
  // The two counts are tested separately, so a session with both kinds of clip gets both lines and
  // one with neither gets none.
  if (footage.copiedClips > 0) {
    copiedLine_ = plainLabel(QString::fromUtf8(texts.desktopDeleteRemovesCopiedFootage()), DesktopTextRole::bodyMedium,
                             this, "desktop-session-delete-copied");
    layoutBox->addWidget(copiedLine_);
  }
  if (footage.linkedClips > 0) {
    linkedLine_ = plainLabel(QString::fromUtf8(texts.desktopDeleteKeepsLinkedFootage()), DesktopTextRole::bodyMedium,
                             this, "desktop-session-delete-linked");
    layoutBox->addWidget(linkedLine_);
  }
  // findChildren sees only the labels that exist by now, so one added below this line would miss
  // the limit.
  for (auto* label : findChildren<QLabel*>()) label->setMaximumWidth(kDeleteContentWidth);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  cancel_ = new QPushButton(QString::fromUtf8(texts.cancel()), this);
  cancel_->setObjectName(QStringLiteral("desktop-session-delete-cancel"));
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel_);
  delete_ = new QPushButton(QString::fromUtf8(texts.deleteAction()), this);
  delete_->setObjectName(QStringLiteral("desktop-session-delete-confirm"));
  delete_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 16px; padding: 7px 20px; }")
          .arg(cssColor(theme.colors().error)));
  connect(delete_, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(delete_);
  // Enter then cancels unless another button has the focus, so a stray key press does not delete
  // the session.
  cancel_->setDefault(true);
  layoutBox->addLayout(buttons);
}

QString DesktopSessionDeleteDialog::summaryText() const { return summary_->text(); }

DesktopSessionNotesDialog::DesktopSessionNotesDialog(const std::optional<std::string>& currentNotes, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("desktop-session-notes-dialog"));
  const auto catalogue = l10n::appLocalizationsOrSystem(parent);
  const auto& texts = *catalogue;
  setLayoutDirection(texts.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  // An empty note counts as no note, so the title says add and not edit.
  const bool hasNotes = currentNotes && !currentNotes->empty();
  const QString title = QString::fromUtf8(hasNotes ? texts.sessionNotesEdit() : texts.sessionNotesAdd());
  setWindowTitle(title);

  auto* layoutBox = new QVBoxLayout(this);
  layoutBox->setContentsMargins(24, 24, 24, 20);
  layoutBox->setSpacing(12);
  layoutBox->addWidget(plainLabel(title, DesktopTextRole::titleLarge, this, "desktop-session-notes-title"));
  layoutBox->addWidget(plainLabel(QString::fromUtf8(texts.sessionNotesLabel()), DesktopTextRole::labelLarge, this,
                                  "desktop-session-notes-label"));
  field_ = new QPlainTextEdit(this);
  field_->setObjectName(QStringLiteral("desktop-session-notes-field"));
  field_->setPlaceholderText(QString::fromUtf8(texts.sessionNotesHint()));
  // The text goes in before textChanged is connected: enforceLimit() writes to counter_, which is
  // still null at this point.
  field_->setPlainText(QString::fromStdString(currentNotes.value_or("")));
  field_->setFixedWidth(kNotesFieldWidth);
  // Room for three to six lines plus 16 pixels: a line spacing of 20 gives a height between 76 and
  // 136.
  const int line = field_->fontMetrics().lineSpacing();
  field_->setMinimumHeight(line * 3 + 16);
  field_->setMaximumHeight(line * 6 + 16);
  layoutBox->addWidget(field_);
  counter_ = plainLabel(QString(), DesktopTextRole::labelSmall, this, "desktop-session-notes-counter");
  counter_->setAlignment(Qt::AlignTrailing);
  layoutBox->addWidget(counter_);
  connect(field_, &QPlainTextEdit::textChanged, this, [this] { enforceLimit(); });
  // Setting the text above triggered no check, so this call fills the counter for the first time
  // and cuts a stored note that is over the limit.
  enforceLimit();

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QString::fromUtf8(texts.cancel()), this);
  cancel->setObjectName(QStringLiteral("desktop-session-notes-cancel"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  save_ = new QPushButton(QString::fromUtf8(texts.save()), this);
  save_->setObjectName(QStringLiteral("desktop-session-notes-save"));
  connect(save_, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(save_);
  layoutBox->addLayout(buttons);
  field_->setFocus();
  QTextCursor end = field_->textCursor();
  end.movePosition(QTextCursor::End);
  field_->setTextCursor(end);
}

// The field holds at most 500 characters (code points, so a pasted emoji is never split); longer input is
// cut, with the cursor kept at the end of what was kept.
void DesktopSessionNotesDialog::enforceLimit() {
  // setPlainText() below emits textChanged, which leads straight back here; the flag makes that
  // inner call return at once.
  if (enforcing_) return;
  enforcing_ = true;
  const QString text = field_->toPlainText();
  const auto codePoints = text.toUcs4();
  if (codePoints.size() > kMaximumCharacters) {
    const QString kept = QString::fromUcs4(codePoints.constData(), kMaximumCharacters);
    field_->setPlainText(kept);
    QTextCursor end = field_->textCursor();
    end.movePosition(QTextCursor::End);
    field_->setTextCursor(end);
  }
  // The size was taken before the cut, so it is capped here: 503 pasted characters show as
  // 500/500, while 12 show as 12/500.
  const auto used = std::min<qsizetype>(codePoints.size(), kMaximumCharacters);
  counter_->setText(QStringLiteral("%1/%2").arg(used).arg(kMaximumCharacters));
  enforcing_ = false;
}

// Reads the live field, so it has to be called while the dialog still exists. An emptied field
// gives an empty string.
DesktopSessionNotesResult DesktopSessionNotesDialog::result() const {
  return DesktopSessionNotesResult{field_->toPlainText().toStdString()};
}

// Records the session's id, its kind and the clip counts; the track name and notes are not logged.
void logDesktopSessionDeleteAnswer(bool confirmed, DesktopSessionFootage footage,
                                   const SessionRecordingSummary& session) {
  AppLog::of("desktop.session_delete")
      .info(confirmed ? "Session deletion confirmed." : "Session deletion cancelled.",
            {{"session", session.id},
             {"kind", session.importSource ? "imported" : "recorded"},
             {"copiedClips", footage.copiedClips},
             {"linkedClips", footage.linkedClips}});
}

bool confirmDesktopSessionDelete(QWidget* context, DesktopSessionFootage footage,
                                 const SessionRecordingSummary& session, const TrackLayoutCatalog* catalog) {
  DesktopSessionDeleteDialog dialog(footage, session, catalog, context);
  dialog.setModal(true);
  const bool confirmed = dialog.exec() == QDialog::Accepted;
  logDesktopSessionDeleteAnswer(confirmed, footage, session);
  return confirmed;
}

std::optional<DesktopSessionNotesResult> showDesktopSessionNotesDialog(QWidget* context,
                                                                       const std::optional<std::string>& currentNotes) {
  DesktopSessionNotesDialog dialog(currentNotes, context);
  dialog.setModal(true);
  // Cancelling stays distinct from saving an emptied field: the first gives no value, the second a
  // result with empty notes.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.result();
}

}  // namespace quorvane::desktop
