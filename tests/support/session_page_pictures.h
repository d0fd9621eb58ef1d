#pragma once

// What each picture the window paints shows of the session page: the Video box (its height, its spinner),
// "No footage here", the breadcrumb and the header, the track map's "Loading", the lap table's sector columns
// and the inspector's average lap and consistency, read with the geometry the window has at each of its update
// requests, when it paints.

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/features/overlay_layouts/desktop_video_layout_dropdown.h"
#include "desktop/features/session_cards/session_track_map_card.h"
#include "desktop/features/session_page/session_page_views.h"
#include "desktop/features/session_review/session_lap_table.h"
#include "desktop/features/track_map/session_route_map.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "l10n/localization_scope.h"

namespace quorvane::testing {

struct SessionPagePicture {
  // The Video box's height; none when no box shows.
  std::optional<int> boxHeight;
  // The box's spinner: its footage is still being read.
  bool boxSpinning = false;
  // "No footage here" shows.
  bool noFootage = false;
  // The breadcrumb's segments as they read, and the page header's subtitle (the session's start).
  QString trail;
  QString subtitle;
  // A track map says "Loading" where its route would be.
  bool mapLoading = false;
  // The lap table's sector columns; none while no lap table shows.
  std::optional<int> sectorColumns;
  // The inspector's average lap and consistency as they read ("—" while not known); empty while not shown.
  QString averageLap;
  QString consistency;
  // The mode bar's tabs, in order; empty while no mode bar shows.
  std::vector<desktop::SessionVideoWorkspaceTab> modes;
  // The inspector's footage block: its Coverage line and its Sync action.
  bool coverageLine = false;
  bool syncAction = false;
  // Manage's table: the clip rows it lists; and the overlay layout control over the stage.
  int manageClipRows = 0;
  bool layoutControl = false;
  // The stage's clock as it reads ("0:03 / 0:20"); empty while none shows.
  QString stageClock;
  // The Video box holds its stage (the player's frame with its controls), not a stand-in for it.
  bool stage = false;
};

class SessionPageFrames final : public QObject {
 public:
  explicit SessionPageFrames(QWidget& window) : window_(window) { window_.installEventFilter(this); }
  ~SessionPageFrames() override {
    followTurns(false);
    window_.removeEventFilter(this);
  }

  void clear() {
    heights_.clear();
    faults_.clear();
    all_.clear();
    turns_.clear();
    pictures_ = 0;
    firstPicture_ = QPixmap();
  }
  // With `keep`, the window as its first picture of the box left the screen.
  void keepFirstPicture(bool keep) { keepFirst_ = keep; }
  const QPixmap& firstPicture() const { return firstPicture_; }
  // The pictures that showed the Video box.
  int pictures() const { return pictures_; }
  // The Video box's heights in the order the pictures showed them.
  const std::vector<int>& heights() const { return heights_; }
  // The pictures in which the box was cut short or lay under another part, with what was wrong.
  const std::vector<std::string>& faults() const { return faults_; }
  // Every picture of the session page, in order.
  const std::vector<SessionPagePicture>& all() const { return all_; }
  // With `follow`, the breadcrumb and the header are also read before every timer and queued call the event
  // loop runs: a picture may be painted at any of those turns, whenever the window's update request comes first.
  void followTurns(bool follow) {
    if (follow == followingTurns_) return;
    followingTurns_ = follow;
    if (follow) {
      qApp->installEventFilter(this);
    } else {
      qApp->removeEventFilter(this);
    }
  }
  // The breadcrumb and the header's subtitle at each of those turns (and at each picture).
  const std::vector<std::pair<QString, QString>>& turns() const { return turns_; }
  // What a picture painted now would show of the session page; none while no session page shows.
  std::optional<SessionPagePicture> now() const {
    auto* page = shown("desktop-session-page");
    if (!page) return std::nullopt;
    return read(page);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window paints on its update request, with the geometry it has then.
    if (watched == &window_ && event->type() == QEvent::UpdateRequest) look();
    // A zero-time timer runs as a queued call.
    if (followingTurns_ && (event->type() == QEvent::Timer || event->type() == QEvent::MetaCall)) lookAtTurn();
    return false;
  }

 private:
  QWidget* shown(const char* name, QWidget* within = nullptr) const {
    for (auto* widget : (within ? within : &window_)->findChildren<QWidget*>(QString::fromLatin1(name))) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  // The part of `widget` its ancestors leave on screen, in the window's coordinates.
  QRect onScreen(QWidget* widget) const {
    if (!widget) return {};
    QRect rect(widget->mapTo(&window_, QPoint(0, 0)), widget->size());
    for (QWidget* at = widget->parentWidget(); at && at != &window_; at = at->parentWidget()) {
      // The scroll view's own edge cuts any part, rightly; a holder that cuts the box is the fault.
      if (at->objectName() == QStringLiteral("qt_scrollarea_viewport")) break;
      rect &= QRect(at->mapTo(&window_, QPoint(0, 0)), at->size());
    }
    return rect;
  }
  QString trail() const {
    auto* crumbs = shown("desktop-breadcrumb");
    if (!crumbs) return {};
    // Links are labels; plain segments draw their text elided.
    std::vector<std::pair<int, QString>> segments;
    for (auto* label : crumbs->findChildren<QLabel*>()) {
      if (label->isVisible() && !label->text().isEmpty()) segments.emplace_back(label->x(), label->text());
    }
    for (auto* label : crumbs->findChildren<desktop::DesktopElidedLabel*>()) {
      if (label->isVisible() && !label->text().isEmpty()) segments.emplace_back(label->x(), label->text());
    }
    std::sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList texts;
    for (const auto& segment : segments) texts << segment.second;
    return texts.join(' ');
  }
  QString subtitle(QWidget* page) const {
    auto* shownSubtitle = shown("desktop-workbench-subtitle", page);
    if (auto* elided = qobject_cast<desktop::DesktopElidedLabel*>(shownSubtitle)) return elided->text();
    auto* label = qobject_cast<QLabel*>(shownSubtitle);
    return label ? label->text() : QString();
  }
  void lookAtTurn() {
    if (auto* page = shown("desktop-session-page")) turns_.emplace_back(trail(), subtitle(page));
  }
  SessionPagePicture read(QWidget* page) const {
    SessionPagePicture picture;
    picture.trail = trail();
    picture.subtitle = subtitle(page);
    picture.noFootage = shown("desktop-session-video-absent", page) != nullptr;
    if (auto* box = shown("desktop-session-video-panel", page)) {
      picture.boxHeight = box->height();
      picture.boxSpinning = shown("desktop-session-video-loading", box) != nullptr;
      picture.stage = shown("desktop-video-stage", box) != nullptr;
    }
    const auto texts = l10n::appLocalizationsOrSystem(page);
    const auto text = [](std::string_view words) {
      return QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size()));
    };
    for (auto* map : page->findChildren<desktop::SessionTrackMapCard*>()) {
      if (map->isVisible() && map->showsNoRouteNotice() && map->routeMap()->noticeText() == text(texts->loading())) {
        picture.mapLoading = true;
      }
    }
    for (auto* table : page->findChildren<desktop::SessionLapTable*>()) {
      if (table->isVisible()) picture.sectorColumns = table->columns().sectorCount;
    }
    if (auto* bar = shown("desktop-session-mode", page)) {
      for (auto* tab : bar->findChildren<desktop::SessionModeTab*>()) {
        if (tab->isVisible()) picture.modes.push_back(tab->mode());
      }
    }
    picture.coverageLine = shown("session-review-video-coverage") != nullptr;
    picture.syncAction = shown("session-review-video-sync") != nullptr;
    if (auto* manage = shown("session-video-manage-panel", page)) {
      for (auto* row : manage->findChildren<QWidget*>()) {
        const QString name = row->objectName();
        if (row->isVisible() && name.startsWith(QStringLiteral("session-video-manage-clip-")) &&
            name != QStringLiteral("session-video-manage-clip-name")) {
          ++picture.manageClipRows;
        }
      }
    }
    for (auto* control : page->findChildren<desktop::DesktopVideoLayoutPickerRow*>()) {
      if (control->isVisible()) picture.layoutControl = true;
    }
    if (auto* clock = qobject_cast<QLabel*>(shown("session-video-clock", page))) picture.stageClock = clock->text();
    for (auto* field : page->findChildren<desktop::DesktopInspectorField*>()) {
      if (!field->isVisible()) continue;
      const QString label = field->labelText()->text();
      if (label == text(texts->analysisLapTableAverage())) picture.averageLap = field->valueText()->text();
      if (label == text(texts->analysisConsistency())) picture.consistency = field->valueText()->text();
    }
    return picture;
  }
  void look() {
    auto* page = shown("desktop-session-page");
    if (!page) return;
    const SessionPagePicture picture = read(page);
    turns_.emplace_back(picture.trail, picture.subtitle);
    all_.push_back(picture);
    auto* box = shown("desktop-session-video-panel", page);
    if (!box) return;
    // The screen still holds the picture before this one.
    if (keepFirst_ && pictures_ == 1) firstPicture_ = window_.screen()->grabWindow(window_.winId());
    ++pictures_;
    if (heights_.empty() || heights_.back() != box->height()) heights_.push_back(box->height());
    const QRect shownBox = onScreen(box);
    if (shownBox.height() < box->height()) {
      faults_.push_back("the box of " + std::to_string(box->height()) + " px shown " +
                        std::to_string(shownBox.height()) + " px tall");
    }
    for (const char* below : {"desktop-session-map-area", "desktop-session-lap-table"}) {
      if (onScreen(shown(below)).intersects(shownBox)) faults_.push_back(std::string(below) + " over the box");
    }
  }

  QWidget& window_;
  bool keepFirst_ = false;
  QPixmap firstPicture_;
  int pictures_ = 0;
  std::vector<int> heights_;
  std::vector<std::string> faults_;
  std::vector<SessionPagePicture> all_;
  bool followingTurns_ = false;
  std::vector<std::pair<QString, QString>> turns_;
};

}  // namespace quorvane::testing
