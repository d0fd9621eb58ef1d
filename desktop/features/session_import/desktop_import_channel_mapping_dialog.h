#pragma once
// The channel mapping dialog of the import review: for one candidate session the user binds each of the vehicle
// values to the automatic source, to none, or to any other channel of the file, and sees what the mapping would
// lose. Each change goes to the callback at once, so closing never discards anything.

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <memory>

#include "desktop/features/session_import/desktop_import_channel_mapping_state.h"
#include "l10n/app_localizations.h"

class QButtonGroup;
class QFrame;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quorvane::desktop {

class DesktopImportChannelMappingDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kContentWidth = 880;
  static constexpr int kContentHeight = 560;
  static constexpr int kTargetsPaneWidth = 320;
  static constexpr int kPaneDividerWidth = 16;

  DesktopImportChannelMappingDialog(session_import::SessionImportItemPtr item,
                                    DesktopImportChannelMappingState::MappingChanged onMappingChanged,
                                    QWidget* parent = nullptr);
  ~DesktopImportChannelMappingDialog() override;

  const DesktopImportChannelMappingState& state() const { return state_; }

  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void buildTargetsPane();
  void rebuild();
  void rebuildLosses();
  void rebuildSources();
  void logClosed();

  DesktopImportChannelMappingState state_;
  std::shared_ptr<const l10n::AppLocalizations> texts_;
  QFrame* losses_ = nullptr;
  QVBoxLayout* lossTexts_ = nullptr;
  QWidget* targetsList_ = nullptr;
  QScrollArea* sourcesScroll_ = nullptr;
  QButtonGroup* sourceGroup_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* done_ = nullptr;
  QPointer<QWidget> watchedWindow_;
  bool closedLogged_ = false;
};

// Shows the dialog over `context`'s window and completes when it closes. A press anywhere in that window
// outside the dialog closes it, as does "Done" or Escape.
QCoro::Task<void> showDesktopImportChannelMappingDialog(
    QPointer<QWidget> context, session_import::SessionImportItemPtr item,
    DesktopImportChannelMappingState::MappingChanged onMappingChanged);

}  // namespace quorvane::desktop
