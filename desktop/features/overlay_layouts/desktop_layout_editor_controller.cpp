/*
 * Stands between one attached editor and the widgets that show its state: callbacks go one way,
 * flags the other. attach() stores the callbacks, update() publishes the flags, and detach()
 * clears both. The commands do nothing while no editor is attached. actions() reads the flags when
 * it is called, so a listener has to ask again after changed() to see new enabled states.
 */
#include "desktop/features/overlay_layouts/desktop_layout_editor_controller.h"

#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

namespace quorvane::desktop {

void DesktopLayoutEditorController::attach(Operation onClose, Step onRedo, Operation onSave, Step onUndo) {
  onClose_ = std::move(onClose);
  onRedo_ = std::move(onRedo);
  onSave_ = std::move(onSave);
  onUndo_ = std::move(onUndo);
  attached_ = true;
  // The number is captured by the timer, so an older notification drops out. For attach, detach,
  // attach within one event, three timers run with 1, 2 and 3, and just the third emits.
  const unsigned generation = ++generation_;
  QTimer::singleShot(0, this, [this, generation] {
    if (attached_ && generation_ == generation) emit changed();
  });
}

void DesktopLayoutEditorController::detach() {
  onClose_ = nullptr;
  onRedo_ = nullptr;
  onSave_ = nullptr;
  onUndo_ = nullptr;
  attached_ = dirty_ = saving_ = canUndo_ = canRedo_ = false;
  const unsigned generation = ++generation_;
  QTimer::singleShot(0, this, [this, generation] {
    if (!attached_ && generation_ == generation && hasListeners()) emit changed();
  });
}

void DesktopLayoutEditorController::update(bool canRedo, bool canUndo, bool isDirty, bool isSaving) {
  if (canRedo == canRedo_ && canUndo == canUndo_ && isDirty == dirty_ && isSaving == saving_) return;
  canRedo_ = canRedo;
  canUndo_ = canUndo;
  dirty_ = isDirty;
  saving_ = isSaving;
  emit changed();
}

QCoro::Task<void> DesktopLayoutEditorController::done() {
  if (!attached_ || !onClose_) co_return;
  // The copy keeps the callable and its captures alive while its coroutine is suspended; a
  // detach() during the await clears the member.
  Operation close = onClose_;
  auto closing = close();
  co_await std::move(closing);
}

QCoro::Task<void> DesktopLayoutEditorController::save() {
  if (!attached_ || !onSave_) co_return;
  Operation save = onSave_;
  auto saving = save();
  co_await std::move(saving);
}

void DesktopLayoutEditorController::undo() {
  if (attached_ && onUndo_) onUndo_();
}

void DesktopLayoutEditorController::redo() {
  if (attached_ && onRedo_) onRedo_();
}

std::vector<DesktopWorkspaceAction> DesktopLayoutEditorController::actions(const l10n::AppLocalizations& texts) {
  auto text = [](std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); };
  QPointer<DesktopLayoutEditorController> self(this);
  auto when = [](bool enabled, std::function<void()> run) { return enabled ? std::move(run) : nullptr; };
  std::vector<DesktopWorkspaceAction> list;
  list.push_back({QStringLiteral("layout-editor-undo"), text(texts.undo()), DesktopIconName::arrowBack,
                  when(canUndo_ && !saving_, [self] { if (self) self->undo(); })});
  list.push_back({QStringLiteral("layout-editor-redo"), text(texts.redo()), DesktopIconName::chevronRight,
                  when(canRedo_ && !saving_, [self] { if (self) self->redo(); })});
  // The returned task is dropped on purpose of the signature: a QCoro task starts at once and runs
  // on after its handle is gone.
  list.push_back({QStringLiteral("layout-editor-save"), text(texts.save()), DesktopIconName::download,
                  when(dirty_ && !saving_, [self] { if (self) auto saving = self->save(); }), true});
  list.push_back({QStringLiteral("layout-editor-done"), text(texts.doneButton()), DesktopIconName::cloudDone,
                  when(canFinish(), [self] { if (self) auto closing = self->done(); })});
  return list;
}

bool DesktopLayoutEditorController::hasListeners() const {
  return isSignalConnected(QMetaMethod::fromSignal(&DesktopLayoutEditorController::changed));
}

}  // namespace quorvane::desktop
