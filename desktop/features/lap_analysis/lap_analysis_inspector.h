#pragma once

// The lap analysis page's inspector: the Laps section (every lap on the comparison with its colour, the
// base lap and the "Add a lap" button), the Channels section holding the charts' channel picker and, with
// the session's video set-up, the Settings section (the video band's overlay switch and layout). The rows
// take plain values the page works out from its view model, so they are built and checked without one.

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/lap_analysis/domain/comparison_lap.h"
#include "core/features/lap_analysis/domain/lap_identity_color.h"

class QMenu;
class QPushButton;
class QToolButton;

namespace quorvane::l10n {
class AppLocalizations;
}

namespace quorvane::desktop {

class DesktopInspectorSection;
class DesktopVideoLayoutDropdown;
class LayoutSwitchRow;
class SessionVideoViewModel;
class UnrecordedOverlayChannelsNotice;
class UnrecordedOverlayChannelsNoticeSlot;

// What a lap row knows of its lap and the comparison.
struct LapListRowFacts {
  lap_analysis::ComparisonLap lap;
  bool isBase = false;
  bool canBeBase = false;
  bool ownsAllTimeBestLap = false;
  // Row lap minus analysed lap; none for the analysed lap itself or when either is untimed.
  std::optional<std::int64_t> differenceMs;
  std::optional<QString> sourceLabel;
  std::optional<QColor> drawnColour;  // none while not drawn
  std::optional<lap_analysis::LapIdentityColor> chosenColour;
  bool heldBack = false;  // the drawn-lap cap is reached and this lap is not drawn
};

// What the row shows, worked out from its facts.
struct LapListRowView {
  QString key;
  QString number;  // empty for optimal laps
  QString time;
  bool timeBold = false;
  QColor timeColour;
  QString trailing;  // the signed difference, or the lap type of an untimed lap
  QColor trailingColour;
  enum class Base { badge, choosable, none } base = Base::none;
  QColor rowColour;
  bool removable = false;
  double opacity = 1.0;
  QString swatchTooltip;
};
LapListRowView lapListRowView(const LapListRowFacts& facts, const l10n::AppLocalizations& texts);

struct LapListRowActions {
  std::function<void()> toggleShown;
  std::function<void()> selectBase;
  std::function<void()> remove;
  std::function<void(std::optional<lap_analysis::LapIdentityColor>)> chooseColour;
};

// One lap of the list: swatch, number, time, difference, base toggle and remove; a click toggles whether
// it is drawn and a right-click opens its colour menu.
class LapListRow : public QFrame {
  Q_OBJECT

 public:
  LapListRow(LapListRowFacts facts, LapListRowActions actions, QWidget* parent = nullptr);

  const LapListRowView& view() const { return view_; }
  QWidget* swatch() const { return swatch_; }
  QWidget* baseToggle() const { return base_; }
  QToolButton* removeButton() const { return remove_; }
  // The colour menu the row opens at a right-click (owned by the caller).
  QMenu* makeColourMenu(QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  LapListRowFacts facts_;
  LapListRowActions actions_;
  LapListRowView view_;
  QWidget* swatch_;
  QWidget* base_;
  QToolButton* remove_ = nullptr;
};

struct LapAnalysisInspectorInputs {
  std::vector<LapListRowFacts> rows;
  std::function<LapListRowActions(const lap_analysis::ComparisonLap&)> actionsFor;
  bool drawnFull = false;
  bool canAddLaps = false;  // the page has comparison-lap sources
  bool addingLap = false;
  bool addLapFailed = false;
  std::function<void()> onAddLap;
  std::set<std::string> collapsedSections;
  std::function<void(const std::string& id)> onToggleSection;
  QWidget* channelPicker = nullptr;  // none: no Channels section
  QString channelsCount;             // "3 of 9"
  SessionVideoViewModel* overlayViewModel = nullptr;  // none: no Settings section
  bool showOverlays = true;
  std::function<void(bool visible)> onSetShowOverlays;
};

// The Settings section's body: the "Show overlays" switch, the session's overlay layout picker and, while
// overlays show, the notice naming the layout's channels the session did not record (kept current with the
// set-up).
class LapAnalysisSettingsSection : public QWidget {
  Q_OBJECT

 public:
  LapAnalysisSettingsSection(SessionVideoViewModel* model, bool showOverlays, std::function<void(bool)> onSetShowOverlays,
                             QWidget* parent = nullptr);

  LayoutSwitchRow* overlaySwitch() const { return switch_; }
  DesktopVideoLayoutDropdown* layoutPicker() const { return picker_; }
  UnrecordedOverlayChannelsNotice* notice() const;

 private:
  void refreshNotice();

  QPointer<SessionVideoViewModel> model_;
  bool showOverlays_;
  LayoutSwitchRow* switch_;
  DesktopVideoLayoutDropdown* picker_;
  UnrecordedOverlayChannelsNoticeSlot* noticeSlot_;
};

class LapAnalysisInspector : public QWidget {
  Q_OBJECT

 public:
  explicit LapAnalysisInspector(LapAnalysisInspectorInputs inputs, QWidget* parent = nullptr);

  DesktopInspectorSection* lapsSection() const { return laps_; }
  DesktopInspectorSection* channelsSection() const { return channels_; }
  DesktopInspectorSection* settingsSection() const { return settings_; }
  LapAnalysisSettingsSection* settings() const { return settingsBody_; }
  const std::vector<LapListRow*>& rows() const { return rows_; }
  QPushButton* addLapButton() const { return addLap_; }

 private:
  DesktopInspectorSection* laps_ = nullptr;
  DesktopInspectorSection* channels_ = nullptr;
  DesktopInspectorSection* settings_ = nullptr;
  LapAnalysisSettingsSection* settingsBody_ = nullptr;
  std::vector<LapListRow*> rows_;
  QPushButton* addLap_ = nullptr;
};

// The localised name of an identity colour.
QString lapIdentityColourName(const l10n::AppLocalizations& texts, lap_analysis::LapIdentityColor colour);

}  // namespace quorvane::desktop
