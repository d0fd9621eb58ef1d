/*
 * Builds the small styled widgets of the inspectors from the current desktop theme. Colours and
 * fonts are read once, when a widget is made, so a widget keeps them until it is built anew. The
 * results are plain Qt children of the parent passed in, which then owns them.
 */
#include "desktop/features/session_review/session_mode_inspector_widgets.h"

#include <QLabel>
#include <QVBoxLayout>

#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_inspector_parts.h"

namespace quorvane::desktop {

QWidget* sessionInspectorField(QWidget* parent, const QString& label, const QString& value,
                               std::optional<QColor> colour, bool monospace, const QString& valueKey) {
  DesktopInspectorField::Spec spec;
  spec.label = label;
  spec.value = value;
  spec.valueColor = colour;
  spec.monospace = monospace;
  spec.valueKey = valueKey;
  return new DesktopInspectorField(spec, parent);
}

QLabel* sessionInspectorSmallText(QWidget* parent, const QString& text, const QColor& colour, const QString& key) {
  auto* label = new QLabel(text, parent);
  // QLabel's default format guesses, and would render a name that looks like HTML as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colour)));
  if (!key.isEmpty()) label->setObjectName(key);
  return label;
}

QPushButton* sessionInspectorButton(QWidget* parent, const QString& text, const QString& key,
                                    SessionInspectorButtonLook look, bool enabled) {
  const auto& colours = desktopTheme().colors();
  auto* button = new QPushButton(text, parent);
  button->setObjectName(key);
  button->setEnabled(enabled);
  button->setCursor(Qt::PointingHandCursor);
  // These two defaults are the text look, which is why its case below changes nothing.
  QString background = QStringLiteral("transparent");
  QColor foreground = colours.primary;
  switch (look) {
    case SessionInspectorButtonLook::filled:
      background = cssColor(colours.primary);
      foreground = colours.onPrimary;
      break;
    case SessionInspectorButtonLook::tonal:
      background = cssColor(colours.secondaryContainer);
      foreground = colours.text;
      break;
    case SessionInspectorButtonLook::text: break;
  }
  // The four values go into one arg call, which fills the places in a single pass. A disabled text
  // button stays transparent, while the filled and tonal looks both fall back to the outline
  // colour, so they look alike when disabled.
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; "
                                       "padding: 5px 12px; } QPushButton:disabled { background: %3; color: %4; }")
                            .arg(background, cssColor(foreground),
                                 look == SessionInspectorButtonLook::text ? QStringLiteral("transparent")
                                                                          : cssColor(colours.outline),
                                 cssColor(colours.mutedText, 0.6)));
  return button;
}

QPushButton* sessionInspectorClickableField(QWidget* parent, const QString& label, const QString& value,
                                            const QColor& colour, const QString& key, std::function<void()> onClick) {
  auto* button = new QPushButton(parent);
  button->setObjectName(key);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  // The button has no text of its own, so the label is given as its tooltip.
  button->setToolTip(label);
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
  auto* row = new QVBoxLayout(button);
  row->setContentsMargins(0, 0, 0, 0);
  auto* field = sessionInspectorField(button, label, value, colour);
  // The row's clicks belong to the button around it.
  field->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(field);
  // A push button takes its size hint from its own text and icon, not from a layout inside it.
  // Without this minimum the empty button could be laid out lower than the field it holds.
  button->setMinimumHeight(field->sizeHint().height());
  // The callback is moved into the connection and lives as long as the button; an empty one makes
  // the click do nothing.
  QObject::connect(button, &QPushButton::clicked, button, [onClick = std::move(onClick)] {
    if (onClick) onClick();
  });
  return button;
}

}  // namespace quorvane::desktop
