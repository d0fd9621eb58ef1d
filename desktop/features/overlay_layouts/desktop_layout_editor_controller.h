#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "desktop/shell/desktop_workspace_controller.h"
#include "l10n/app_localizations.h"

namespace quorvane::desktop {

// The link between the layouts page's own controls (breadcrumb, Back button, editor toolbar) and the layout
// editor open inside it. The editor attaches its operations and publishes its flags; the page listens and
// runs the operations through it. Every operation is harmless with no editor attached. Main loop only.
class DesktopLayoutEditorController : public QObject {
  Q_OBJECT

 public:
  using Operation = std::function<QCoro::Task<void>()>;
  using Step = std::function<void()>;

  explicit DesktopLayoutEditorController(QObject* parent = nullptr) : QObject(parent) {}

  bool isAttached() const { return attached_; }
  bool isDirty() const { return dirty_; }
  bool isSaving() const { return saving_; }
  bool canUndo() const { return canUndo_; }
  bool canRedo() const { return canRedo_; }
  // Back button and "Layouts" breadcrumb: enabled while an editor is attached and not saving.
  bool canFinish() const { return attached_ && !saving_; }

  // Both notify after the current event, and only when the state they made still holds then.
  void attach(Operation onClose, Step onRedo, Operation onSave, Step onUndo);
  void detach();
  // Notifies at once, and only when a flag changed.
  void update(bool canRedo, bool canUndo, bool isDirty, bool isSaving);

  QCoro::Task<void> done();
  QCoro::Task<void> save();
  void undo();
  void redo();

  // Undo, Redo, Save and Done as workspace actions (disabled ones have no press callback).
  std::vector<DesktopWorkspaceAction> actions(const l10n::AppLocalizations& texts);

 signals:
  void changed();

 private:
  bool hasListeners() const;

  bool attached_ = false;
  bool dirty_ = false;
  bool saving_ = false;
  bool canUndo_ = false;
  bool canRedo_ = false;
  Operation onClose_;
  Operation onSave_;
  Step onUndo_;
  Step onRedo_;
  // Raised by each attach and detach, so that a deferred notification can tell its state still holds.
  unsigned generation_ = 0;
};

}  // namespace quorvane::desktop
