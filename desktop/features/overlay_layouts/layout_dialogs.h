#pragma once

// The small dialogs of the layouts page and its editor: the layout name (with an optional orientation),
// a yes-or-no question, and the name of a vehicle channel for a metric readout. Each opens window-modal over
// its place and yields its answer; a dialog dismissed without a choice answers as Cancel.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/features/overlay_layouts/domain/video_overlay_layout_orientation.h"

namespace quorvane::desktop {

struct LayoutNameResult {
  QString name;  // trimmed, never empty
  std::optional<overlay_layouts::VideoOverlayLayoutOrientation> orientation;
};

// Title, a name field ("desktop-layout-name-field") holding the initial name, the orientation choice when
// asked for ("desktop-layout-orientation-landscape" / "-portrait"), Cancel and Save ("desktop-layout-name-confirm").
// Saving blanks keeps the dialog open.
QCoro::Task<std::optional<LayoutNameResult>> promptForLayoutName(QPointer<QWidget> place, QString title,
                                                                 QString initialName, bool askOrientation);

// A question with Cancel and a prominent confirming button keyed `confirmKey`; true only for that button.
QCoro::Task<bool> confirmLayoutQuestion(QPointer<QWidget> place, QString title, QString text, QString confirmLabel,
                                        QString confirmKey);

// The channel name, trimmed; none when cancelled. Add ("overlay-channel-name-add") stays disabled while the
// name is blank; the name is taken as typed and is never read as a path or a query.
QCoro::Task<std::optional<QString>> showOverlayChannelNameDialog(QPointer<QWidget> place);

}  // namespace quorvane::desktop
