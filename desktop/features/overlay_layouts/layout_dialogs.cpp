/*
 * Builds short modal dialogs and hands their answers to coroutines. One helper makes the shared
 * frame, each public function inserts its own widgets under the heading, and another helper opens
 * the dialog and suspends until it finishes. Cancel is wired in the frame, while the confirming
 * button is wired by each function, so a name dialog can refuse to close on a blank field. The two
 * name prompts keep their answer in a shared optional that only the submit handler fills; the
 * question reads the result code. A null place gives the cancelled answer without opening
 * anything.
 */
#include "desktop/features/overlay_layouts/layout_dialogs.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/features/overlay_layouts/layout_editor_fields.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

constexpr int kLayoutNameFieldMinWidth = 360;
constexpr int kLayoutNameFieldMaxWidth = 720;

// A window-modal dialog with a column of content and Cancel beside a default button.
struct LayoutDialogParts {
  // The column and the button below belong to this dialog through Qt's parent tree, so neither
  // pointer may be used once this one has turned null.
  QPointer<QDialog> dialog;
  QVBoxLayout* column = nullptr;
  QPushButton* confirm = nullptr;
};

LayoutDialogParts makeLayoutDialog(QWidget* place, const QString& title, const QString& confirmLabel,
                                   const QString& confirmKey) {
  const auto texts = l10n::appLocalizationsOrSystem(place);
  LayoutDialogParts parts;
  parts.dialog = new QDialog(place);
  parts.dialog->setWindowTitle(title);
  parts.dialog->setWindowModality(Qt::WindowModal);
  parts.column = new QVBoxLayout(parts.dialog);
  auto* heading = new QLabel(title);
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  parts.column->addWidget(heading);
  auto* buttons = new QDialogButtonBox();
  auto* cancel = buttons->addButton(layoutText(texts->cancel()), QDialogButtonBox::RejectRole);
  // Without auto-default, Cancel does not become the default button when it gets the focus, so
  // Enter keeps meaning the confirming button.
  cancel->setAutoDefault(false);
  parts.confirm = buttons->addButton(confirmLabel, QDialogButtonBox::AcceptRole);
  parts.confirm->setObjectName(confirmKey);
  parts.confirm->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::rejected, parts.dialog.data(), &QDialog::reject);
  // Callers insert content by index: 0 is the heading, so widgets put in from 1 upwards land above
  // this stretch and the buttons stay at the bottom.
  parts.column->addStretch(1);
  parts.column->addWidget(buttons);
  return parts;
}

QCoro::Task<int> runLayoutDialog(QPointer<QDialog> dialog) {
  int answer = QDialog::Rejected;
  // Connected before the dialog opens and before the wait below, so the code is stored by the time
  // the coroutine resumes. The handler writes into this coroutine's frame, which stays alive while
  // suspended.
  QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), [&answer](int result) { answer = result; });
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  // Deleted only now: a dialog deleted on close could go before the queued resumption reaches this point.
  if (dialog) dialog->deleteLater();
  co_return answer;
}

}  // namespace

QCoro::Task<std::optional<LayoutNameResult>> promptForLayoutName(QPointer<QWidget> place, QString title,
                                                                 QString initialName, bool askOrientation) {
  if (!place) co_return std::nullopt;
  const auto texts = l10n::appLocalizationsOrSystem(place);
  auto parts = makeLayoutDialog(place, title, layoutText(texts->save()), QStringLiteral("desktop-layout-name-confirm"));
  auto* field = new QLineEdit(initialName);
  field->setObjectName(QStringLiteral("desktop-layout-name-field"));
  // Wide enough to show the whole proposed name (a copy's "… (copy)" included), within reason.
  const QMargins margins = field->textMargins();
  // With no text margins, a name 500 pixels wide asks for 532; one of 300 gives 332 and is raised
  // to 360, and one of 700 gives 732 and is cut to 720.
  const int nameWidth = field->fontMetrics().horizontalAdvance(initialName) + margins.left() + margins.right() + 32;
  field->setMinimumWidth(std::clamp(nameWidth, kLayoutNameFieldMinWidth, kLayoutNameFieldMaxWidth));
  parts.column->insertWidget(1, field);
  // Stays null when no orientation is asked for, so the submit handler may read it only under
  // `askOrientation`.
  QRadioButton* portrait = nullptr;
  if (askOrientation) {
    auto* landscape = new QRadioButton(layoutText(texts->videoLayoutLandscapeFrame()));
    landscape->setObjectName(QStringLiteral("desktop-layout-orientation-landscape"));
    // Radio buttons under one parent exclude each other, so starting with one checked keeps
    // exactly one chosen and the handler needs to ask only the portrait button.
    landscape->setChecked(true);
    portrait = new QRadioButton(layoutText(texts->videoLayoutPortraitFrame()));
    portrait->setObjectName(QStringLiteral("desktop-layout-orientation-portrait"));
    parts.column->insertWidget(2, landscape);
    parts.column->insertWidget(3, portrait);
  }
  // Shared between this coroutine and the handler copies held by the two connections; it stays
  // empty on Cancel.
  auto result = std::make_shared<std::optional<LayoutNameResult>>();
  QPointer<QDialog> dialog = parts.dialog;
  auto submit = [dialog, field, portrait, askOrientation, result] {
    const QString name = field->text().trimmed();
    if (name.isEmpty()) return;  // the dialog stays open
    LayoutNameResult chosen{name, std::nullopt};
    if (askOrientation) {
      chosen.orientation = portrait->isChecked() ? overlay_layouts::VideoOverlayLayoutOrientation::portrait
                                                 : overlay_layouts::VideoOverlayLayoutOrientation::landscape;
    }
    *result = chosen;
    // The answer is stored first because accept() emits finished, the signal that ends the wait.
    dialog->accept();
  };
  QObject::connect(parts.confirm, &QPushButton::clicked, dialog.data(), submit);
  QObject::connect(field, &QLineEdit::returnPressed, dialog.data(), submit);
  field->setFocus();
  auto running = runLayoutDialog(dialog);
  co_await std::move(running);
  co_return *result;
}

QCoro::Task<bool> confirmLayoutQuestion(QPointer<QWidget> place, QString title, QString text, QString confirmLabel,
                                        QString confirmKey) {
  if (!place) co_return false;
  auto parts = makeLayoutDialog(place, title, confirmLabel, confirmKey);
  if (!text.isEmpty()) {
    auto* body = new QLabel(text);
    body->setWordWrap(true);
    parts.column->insertWidget(1, body);
  }
  // Nothing needs checking here, so the button accepts directly and the result code alone tells it
  // from Cancel, Escape or closing the window.
  QObject::connect(parts.confirm, &QPushButton::clicked, parts.dialog.data(), &QDialog::accept);
  auto running = runLayoutDialog(parts.dialog);
  const int answer = co_await std::move(running);
  co_return answer == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> showOverlayChannelNameDialog(QPointer<QWidget> place) {
  if (!place) co_return std::nullopt;
  const auto texts = l10n::appLocalizationsOrSystem(place);
  auto parts = makeLayoutDialog(place, layoutText(texts->videoLayoutOtherChannelTitle()),
                                layoutText(texts->videoLayoutChannelAddAction()),
                                QStringLiteral("overlay-channel-name-add"));
  auto* label = new QLabel(layoutText(texts->videoLayoutChannelNameLabel()));
  auto* field = new QLineEdit();
  field->setObjectName(QStringLiteral("overlay-channel-name-field"));
  field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  label->setBuddy(field);
  auto* helper = new QLabel(layoutText(texts->videoLayoutChannelNameHelper()));
  helper->setWordWrap(true);
  parts.column->insertWidget(1, label);
  parts.column->insertWidget(2, field);
  parts.column->insertWidget(3, helper);
  QPushButton* add = parts.confirm;
  // Set by hand because textChanged is not emitted for the field's initial empty text.
  add->setEnabled(false);
  QObject::connect(field, &QLineEdit::textChanged, add,
                   [add](const QString& text) { add->setEnabled(!text.trimmed().isEmpty()); });
  auto result = std::make_shared<std::optional<QString>>();
  QPointer<QDialog> dialog = parts.dialog;
  auto submit = [dialog, field, result] {
    const QString name = field->text().trimmed();
    // Enter in the field reaches this handler without passing through the disabled button, so
    // blanks are checked again.
    if (name.isEmpty()) return;
    *result = name;
    dialog->accept();
  };
  QObject::connect(add, &QPushButton::clicked, dialog.data(), submit);
  QObject::connect(field, &QLineEdit::returnPressed, dialog.data(), submit);
  field->setFocus();
  auto running = runLayoutDialog(dialog);
  co_await std::move(running);
  co_return *result;
}

}  // namespace quorvane::desktop
