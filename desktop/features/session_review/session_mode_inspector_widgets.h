#pragma once

// The small views the sync and manage inspectors are made of, on top of the kit's inspector parts: fields,
// small text, the three button looks (filled, tonal, text) and a clickable field row.

#include <QColor>
#include <QPushButton>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace quorvane::desktop {

// A label–value row of the kit; figures are monospaced.
QWidget* sessionInspectorField(QWidget* parent, const QString& label, const QString& value,
                               std::optional<QColor> colour = {}, bool monospace = true,
                               const QString& valueKey = {});

// Wrapped small body text in one colour; the text is shown as it stands (names come from users' files).
QLabel* sessionInspectorSmallText(QWidget* parent, const QString& text, const QColor& colour,
                                  const QString& key = {});

enum class SessionInspectorButtonLook { filled, tonal, text };
QPushButton* sessionInspectorButton(QWidget* parent, const QString& text, const QString& key,
                                    SessionInspectorButtonLook look, bool enabled = true);

// A field row that runs `onClick` when clicked (a flat button around the kit's field).
QPushButton* sessionInspectorClickableField(QWidget* parent, const QString& label, const QString& value,
                                            const QColor& colour, const QString& key, std::function<void()> onClick);

}  // namespace quorvane::desktop
