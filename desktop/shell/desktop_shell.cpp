/*
 * Holds the signed-in window together: one workspace controller and one stack slot per
 * destination, with pages built into the slots at their first visit. User actions arrive from the
 * sidebar, toolbar, shortcuts and navigation callbacks; a change of destination passes the
 * unsaved-work guard, then mounts the page, switches the stack and refreshes the chrome.
 * rebuildFrame copies the current state into the toolbar and sidebar, so a change to that state
 * has to be followed by it. The chrome can be replaced, while slots and pages stay for the shell's
 * life.
 */
#include "desktop/shell/desktop_shell.h"

#include <QLabel>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/shell/desktop_placeholder_page.h"
#include "desktop/shell/desktop_shell_frame.h"
#include "desktop/shell/desktop_shell_layout_rules.h"
#include "desktop/shell/desktop_sidebar.h"
#include "desktop/shell/desktop_toolbar.h"
#include "desktop/shell/desktop_workspace_scope.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/frame_deferred_publisher.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

// Walks from the widget itself up through its parents. The result points into the shell found and
// is valid only as long as that shell; a null widget or one outside a shell gives null.
const DesktopShellNavigation* DesktopShellNavigation::maybeOf(const QWidget* widget) {
  for (auto* w = widget; w != nullptr; w = w->parentWidget()) {
    if (const auto* shell = qobject_cast<const DesktopShell*>(w)) return &shell->navigation();
  }
  return nullptr;
}

DesktopShell::DesktopShell(DesktopShellInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), texts_(inputs_.localizations) {
  setObjectName(QStringLiteral("desktop-shell"));
  FrameScope building;

  if (inputs_.layoutStore != nullptr) {
    sidebarWidth_ = inputs_.layoutStore->readWidth();
    sidebarCollapsed_ = inputs_.layoutStore->readCollapsed();
  }
  // One flag is shared by the five controllers, so collapsing the inspector on one destination
  // collapses it on the others too.
  inspectorCollapsed_ =
      new ObservableFlag(inputs_.layoutStore != nullptr && inputs_.layoutStore->readInspectorCollapsed(), this);
  for (const auto d : kDesktopDestinations) {
    auto* controller = new DesktopWorkspaceController(*inspectorCollapsed_, this);
    controllers_[indexOf(d)] = controller;
    connect(controller, &DesktopWorkspaceController::changed, this, [this, controller] {
      // A change in a hidden destination needs no refresh now: selectDestination rebuilds the
      // frame when that destination is shown.
      if (controller == &currentController()) rebuildFrame();
    });
  }
  connect(inspectorCollapsed_, &ObservableFlag::changed, this, &DesktopShell::rebuildFrame);

  // The callbacks hold a guarded pointer, so a copy that outlives the shell does nothing.
  QPointer<DesktopShell> self(this);
  navigation_.openBackgroundTasks = [self] {
    if (self) self->openBackgroundTasks();
  };
  navigation_.openSession = [self](const QString& id) {
    if (self) self->openSession(id);
  };

  stack_ = new QStackedWidget;
  stack_->setObjectName(QStringLiteral("desktop-shell-body"));
  // Slots are added in enum order, which makes indexOf(d) the stack index as well. They exist
  // empty from the start so that a late mount shifts no index.
  for (const auto d : kDesktopDestinations) {
    auto* slot = new QWidget(stack_);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    slots_[indexOf(d)] = slot;
    stack_->addWidget(slot);
  }

  // The layout has to exist before buildChrome, which adds the frame to it.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  buildChrome();
  if (auto* scope = l10n::LocalizationScope::of(this)) {
    connect(scope, &l10n::LocalizationScope::localizationsChanged, this, &DesktopShell::retranslate);
  }

  bindShortcuts();
  // Mounted directly, because selectDestination returns at once for the destination that is
  // already current.
  mount(DesktopDestination::sessions);
  stack_->setCurrentIndex(indexOf(current_));
  if (inputs_.currentRoute != nullptr) inputs_.currentRoute->showDestination(destinationName(current_));
  rebuildFrame();
}

DesktopShell::~DesktopShell() {
  // The pages go while the shell is whole: an open layout editor empties the unsaved-work guard, a member.
  for (QWidget*& page : pages_) {
    delete page;
    page = nullptr;
  }
  if (inputs_.currentRoute != nullptr) inputs_.currentRoute->forgetShell();
  for (auto* c : controllers_) c->dispose();
  if (inputs_.tasks != nullptr) inputs_.tasks->setPageVisible(false);
}

void DesktopShell::buildChrome() {
  makeChrome();
  frame_ = new DesktopShellFrame(toolbar_, sidebar_, stack_, statusBar_, this);
  // A drag changes the width in memory at each move; the store is written once, when the drag
  // ends.
  frame_->setOnWidthChanged([this](double w) {
    sidebarWidth_ = layout::clampSidebarWidth(w);
    frame_->setSidebarWidth(sidebarWidth_);
  });
  frame_->setOnWidthChangeEnd([this](double w) {
    sidebarWidth_ = layout::clampSidebarWidth(w);
    frame_->setSidebarWidth(sidebarWidth_);
    if (inputs_.layoutStore != nullptr) inputs_.layoutStore->writeWidth(w);
  });
  frame_->setSidebarWidth(sidebarWidth_);
  frame_->setCollapsed(sidebarCollapsed_);

  layout()->addWidget(frame_);
}

// Creates the three widgets without a parent and overwrites the old pointers. The caller must hand
// them to the frame at once: it adopts them and, in replaceChrome, retires the old ones, which it
// still holds.
void DesktopShell::makeChrome() {
  QPointer<DesktopShell> self(this);
  toolbar_ = new DesktopToolbar(texts_);
  connect(toolbar_, &DesktopToolbar::sidebarToggleRequested, this, &DesktopShell::toggleSidebar);
  connect(toolbar_, &DesktopToolbar::inspectorToggleRequested, this, &DesktopShell::toggleInspector);

  DesktopSidebar::Actions actions;
  actions.select = [self](DesktopDestination d) {
    if (!self) return;
    if (d == self->current_) {
      if (self->inputs_.returnToFirstLevel) self->inputs_.returnToFirstLevel(d);
      return;
    }
    auto selecting = self->selectDestination(d);
  };
  actions.checkForUpdates = [self] {
    if (self) self->checkForUpdates();
  };
  actions.reportBug = inputs_.reportBug;
  actions.signOut = inputs_.signOut;
  sidebar_ = new DesktopSidebar(texts_, std::move(actions), inputs_.account, inputs_.tasks, inputs_.updater);

  statusBar_ = new DesktopStatusBar(texts_, inputs_.tasks, inputs_.updater, [self] {
    if (self) self->selectDestination(DesktopDestination::tasks);
  }, inputs_.resolveVersion);
}

void DesktopShell::retranslate() {
  auto* scope = l10n::LocalizationScope::of(this);
  if (scope == nullptr) return;
  FrameScope building;
  texts_ = ShellTexts(scope->sharedLocalizations());
  // New chrome in the frame that stays; the pages never leave the window: taken out of it, a page rebuilt
  // meanwhile would read no language and a stage would lose its OpenGL surface.
  makeChrome();
  frame_->replaceChrome(toolbar_, sidebar_, statusBar_);
  for (const auto d : mounted_) {
    if (auto* placeholder = qobject_cast<DesktopPlaceholderPage*>(pages_[indexOf(d)])) {
      placeholder->setTitle(destinationTitle(d, texts_));
    }
  }
  // The new toolbar and sidebar have not been given the destination, breadcrumb or collapsed state
  // until this fills them in.
  rebuildFrame();
}

QWidget* DesktopShell::page(DesktopDestination d) const { return pages_[indexOf(d)]; }

void DesktopShell::mount(DesktopDestination d) {
  // The destination counts as mounted before its factory runs, so a nested mount of it returns
  // here. Until the factory returns, isMounted(d) is true while page(d) is still null.
  if (!mounted_.insert(d).second) return;
  QWidget* page = inputs_.pageFactory ? inputs_.pageFactory(d, *this) : nullptr;
  if (page == nullptr) {
    page = new DesktopPlaceholderPage(QStringLiteral("desktop-page-") + QString::fromStdString(destinationName(d)),
                                      destinationTitle(d, texts_), inputs_.layoutStore);
  }
  pages_[indexOf(d)] = page;
  auto* scope = new DesktopWorkspaceScope(controller(d), page, slots_[indexOf(d)]);
  slots_[indexOf(d)]->layout()->addWidget(scope);
}

// Nothing changes until the guard agrees, so a refusal leaves the page, the route label and the
// task source as they were.
QCoro::Task<void> DesktopShell::selectDestination(DesktopDestination destination) {
  if (destination == current_) co_return;
  QPointer<DesktopShell> self(this);
  auto confirmation = guard_.confirmLeave();
  const bool leave = co_await std::move(confirmation);
  // The shell may be destroyed while the answer is awaited, so self is tested before any member is
  // touched again.
  if (!leave || !self) co_return;
  {
    FrameScope building;
    current_ = destination;
    mount(destination);
    stack_->setCurrentIndex(indexOf(destination));
    rebuildFrame();
  }
  if (inputs_.currentRoute != nullptr) inputs_.currentRoute->showDestination(destinationName(destination));
  if (inputs_.tasks != nullptr) inputs_.tasks->setPageVisible(destination == DesktopDestination::tasks);
}

// The identifier is taken by value because the coroutine can suspend, and a caller's reference
// could be gone when it resumes.
QCoro::Task<void> DesktopShell::openSession(QString sessionId) {
  QPointer<DesktopShell> self(this);
  if (current_ != DesktopDestination::sessions && inputs_.readySessionInSessions) {
    // The page that asks stays until the session's page can show as it will stay.
    auto readying = inputs_.readySessionInSessions(sessionId);
    co_await std::move(readying);
    if (!self) co_return;
  }
  auto selecting = selectDestination(DesktopDestination::sessions);
  co_await std::move(selecting);
  // selectDestination returns no result, so current_ tells whether the guard refused; in that case
  // the session is not opened.
  if (!self || current_ != DesktopDestination::sessions) co_return;
  if (inputs_.openSessionInSessions) inputs_.openSessionInSessions(sessionId);
}

void DesktopShell::openBackgroundTasks() { selectDestination(DesktopDestination::tasks); }

void DesktopShell::toggleSidebar() {
  sidebarCollapsed_ = !sidebarCollapsed_;
  rebuildFrame();
  if (inputs_.layoutStore != nullptr) inputs_.layoutStore->writeCollapsed(sidebarCollapsed_);
}

// Without an inspector on the current page the press is ignored, as the shared flag would
// otherwise change unseen for the other destinations.
void DesktopShell::toggleInspector() {
  if (!currentController().hasInspector()) return;
  const bool collapsed = !inspectorCollapsed_->value();
  // No direct call of rebuildFrame is needed: the flag's changed signal is connected to it.
  inspectorCollapsed_->setValue(collapsed);
  if (inputs_.layoutStore != nullptr) inputs_.layoutStore->writeInspectorCollapsed(collapsed);
}

void DesktopShell::checkForUpdates() {
  if (inputs_.checkForUpdates) {
    inputs_.checkForUpdates();
    return;
  }
  showMessage(texts_.desktopUpdatesUnavailable());
}

void DesktopShell::showMessage(const QString& text) {
  if (inputs_.messages != nullptr) {
    inputs_.messages->showMessage(text);
    return;
  }
  if (ownMessages_ == nullptr) ownMessages_ = new DesktopSnackBarHost(*this);
  ownMessages_->showMessage(text);
}

void DesktopShell::rebuildFrame() {
  FrameScope building;
  auto& controller = currentController();
  sidebar_->setCurrent(current_);
  sidebar_->setCollapsed(sidebarCollapsed_);
  frame_->setCollapsed(sidebarCollapsed_);
  toolbar_->setSidebarCollapsed(sidebarCollapsed_);

  const auto& segments = controller.segments();
  std::function<void()> back;
  // Back needs a parent segment that can be tapped: with two segments the first is tested; with
  // one there is no parent and the toolbar receives an empty function.
  if (segments.size() >= 2 && segments[segments.size() - 2].onTap) {
    QPointer<DesktopWorkspaceController> c(&controller);
    back = [c] {
      if (c) c->goUp(false);
    };
  }
  toolbar_->setBackAction(std::move(back));
  toolbar_->setBreadcrumb(segments, destinationTitle(current_, texts_));
  toolbar_->setActions(controller.actions());
  toolbar_->setInspectorToggle(controller.hasInspector(), inspectorCollapsed_->value());
}

void DesktopShell::bindShortcuts() {
  const auto bind = [this](const QKeySequence& keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(true);
    connect(shortcut, &QShortcut::activated, this, std::move(action));
  };
  // Control is this platform's command key; the Meta forms serve keyboards that map Command there.
  for (const auto modifier : {Qt::ControlModifier, Qt::MetaModifier}) {
    bind(QKeySequence(QKeyCombination(modifier, Qt::Key_Comma)), [this] { selectDestination(DesktopDestination::settings); });
    bind(QKeySequence(QKeyCombination(modifier | Qt::ShiftModifier, Qt::Key_B)),
         [this] { selectDestination(DesktopDestination::tasks); });
  }
  bind(QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_I)), [this] { toggleInspector(); });
  bind(QKeySequence(QKeyCombination(Qt::MetaModifier | Qt::AltModifier, Qt::Key_I)), [this] { toggleInspector(); });
  // The controller is looked up at each press, so Escape acts on the destination shown then.
  bind(QKeySequence(Qt::Key_Escape), [this] { currentController().goUp(); });
}

}  // namespace quorvane::desktop
