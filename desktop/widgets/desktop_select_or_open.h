#pragma once

#include <cstdint>
#include <functional>
#include <optional>

class QPointerEvent;

namespace quorvane::desktop {

enum class DesktopPointerKind { mouse, trackpad, touch, stylus };

// The pointer kind of an event, from its pointing device.
DesktopPointerKind desktopPointerKindOf(const QPointerEvent& event);

// The click convention of desktop rows and tiles: a press selects, a second
// press within 300 ms opens on its release, a secondary press selects and
// asks for the context menu. With a mouse or trackpad the row is selected as
// the button goes down; with touch only when the finger lifts, so that
// scrolling with a finger selects nothing. The clock is injected so that the
// 300 ms can be checked without waiting.
class DesktopSelectOrOpen {
 public:
  static constexpr std::int64_t kArmedMs = 300;

  struct Actions {
    std::function<void()> select;
    std::function<void()> open;            // optional
    std::function<void()> secondaryPress;  // optional
  };

  explicit DesktopSelectOrOpen(std::function<std::int64_t()> nowMs);

  void setActions(Actions actions) { actions_ = std::move(actions); }
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }

  void press(bool primary, bool secondary, DesktopPointerKind kind);
  // The release of a press that stayed a tap (no drag, no scroll).
  void tapRelease(DesktopPointerKind kind);
  // Disarms and forgets a pending open, as when the row goes away.
  void cancel();

  bool isArmed() const;

 private:
  static bool isMouseLike(DesktopPointerKind kind) {
    return kind == DesktopPointerKind::mouse || kind == DesktopPointerKind::trackpad;
  }
  void arm() { armedAt_ = nowMs_(); }
  void disarm() { armedAt_.reset(); }

  std::function<std::int64_t()> nowMs_;
  Actions actions_;
  bool enabled_ = true;
  std::optional<std::int64_t> armedAt_;
  bool openOnRelease_ = false;
};

}  // namespace quorvane::desktop
