#include "desktop/features/import/desktop_match_picker_dialog.h"

#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "core/platform/logging/app_log.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_dialog_fit.h"
#include "l10n/labels/domain_labels.h"
#include "desktop/widgets/desktop_layout_clearing.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

using session_video::DesktopVideoImportMode;

std::int64_t pickerEpochMs(const DateTime& instant) { return instant.microsecondsSinceEpoch() / 1000; }

QFrame* pickerDivider(Qt::Orientation orientation, QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
  line->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().outline)));
  return line;
}

std::set<int> initialAudioChoice(const std::vector<session_video::AudioImportMatch>& matches,
                                 const std::optional<std::vector<int>>& initial) {
  std::set<int> chosen;
  for (int i = 0; i < static_cast<int>(matches.size()); ++i) {
    const bool take = initial ? std::find(initial->begin(), initial->end(), i) != initial->end()
                              : matches[static_cast<std::size_t>(i)].coveredFraction >= 0.5;
    if (take) chosen.insert(i);
  }
  return chosen;
}

}  // namespace

DesktopMatchPickerDialog::DesktopMatchPickerDialog(DesktopMatchPickerInputs inputs, QWidget* parent)
    : QDialog(parent), in_(std::move(inputs)) {
  setObjectName(QStringLiteral("desktop-import-picker-dialog"));
  setWindowModality(Qt::WindowModal);
  const auto texts = l10n::appLocalizationsOrSystem(parent ? parent : this);
  setWindowTitle(importText(texts->desktopImportPickTitle()));
  std::optional<std::vector<const session_video::VideoImportMatch*>> initial;
  if (in_.initialMatches) {
    initial.emplace();
    for (int index : *in_.initialMatches) {
      if (index >= 0 && index < static_cast<int>(in_.matches.size())) {
        initial->push_back(&in_.matches[static_cast<std::size_t>(index)]);
      }
    }
  }
  chosen_ = desktopInitialVideoChoice(in_.matches, initial);
  chosenAudio_ = initialAudioChoice(in_.audioMatches, in_.initialAudioMatches);
  std::vector<std::int64_t> overlaps;
  for (const auto& match : in_.matches) overlaps.push_back(match.overlapMs);
  unlikely_ = desktopUnlikelyIndices(overlaps);
  overlaps.clear();
  for (const auto& match : in_.audioMatches) overlaps.push_back(match.overlapMs);
  unlikelyAudio_ = desktopUnlikelyIndices(overlaps);
  showUnlikely_ = std::any_of(unlikely_.begin(), unlikely_.end(), [&](int i) { return chosen_.contains(i); });
  showUnlikelyAudio_ =
      std::any_of(unlikelyAudio_.begin(), unlikelyAudio_.end(), [&](int i) { return chosenAudio_.contains(i); });
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 20, 0, 12);
  column_->setSpacing(0);
  rebuild();
}

int DesktopMatchPickerDialog::videoRows() const {
  const int folded = static_cast<int>(unlikely_.size());
  return static_cast<int>(in_.matches.size()) - (showUnlikely_ ? 0 : folded) + (folded > 0 ? 1 : 0);
}

int DesktopMatchPickerDialog::audioRows() const {
  const int folded = static_cast<int>(unlikelyAudio_.size());
  return static_cast<int>(in_.audioMatches.size()) - (showUnlikelyAudio_ ? 0 : folded) + (folded > 0 ? 1 : 0);
}

void DesktopMatchPickerDialog::rebuild() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& colors = desktopTheme().colors();
  QScreen* screen = parentWidget() && parentWidget()->screen() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  const QSize screenSize = screen ? screen->availableGeometry().size() : QSize(1280, 800);
  geometry_ = desktopPickerGeometry({.screenWidth = static_cast<double>(screenSize.width()),
                                     .screenHeight = static_cast<double>(screenSize.height()),
                                     .textScale = DesktopTheme::systemTextScale(),
                                     .videoCandidates = static_cast<int>(in_.matches.size()),
                                     .audioCandidates = static_cast<int>(in_.audioMatches.size()),
                                     .videoRows = videoRows(),
                                     .audioRows = audioRows()});
  clearLayoutLater(column_);
  auto* title = importLabel(importText(texts->desktopImportPickTitle()), DesktopTextRole::titleLarge, colors.text, this);
  title->setContentsMargins(24, 0, 24, 0);
  column_->addWidget(title);
  column_->addSpacing(16);
  if (auto* cut = cutShortClipsNotice(in_.cutShortClips, QStringLiteral("desktop-import-cut-short"), this)) {
    cut->setContentsMargins(24, 0, 24, 12);
    column_->addWidget(cut);
  }
  column_->addWidget(pickerDivider(Qt::Horizontal, this));

  QWidget* video = nullptr;
  if (!in_.matches.empty()) video = videoPane();
  QWidget* audio = nullptr;
  if (!in_.audioMatches.empty()) {
    QStringList names;
    for (int i : chosenAudio_) {
      names << importText(desktopAudioMatchName(*texts, in_.audioMatches[static_cast<std::size_t>(i)]));
    }
    DesktopAudioMatchChoice::Inputs list;
    list.matches = in_.audioMatches;
    list.unlikely = unlikelyAudio_;
    list.showUnlikely = showUnlikelyAudio_;
    list.onToggleUnlikely = [this] {
      showUnlikelyAudio_ = !showUnlikelyAudio_;
      QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    };
    list.chosen = chosenAudio_;
    list.onChanged = [this](int index, bool checked) {
      if (checked) {
        chosenAudio_.insert(index);
      } else {
        chosenAudio_.erase(index);
      }
      QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    };
    list.session = in_.session;
    audio = pane(QStringLiteral("desktop-import-audio-pane"), importText(texts->sessionAudioTitle()),
                 static_cast<int>(in_.audioMatches.size()),
                 chosenAudio_.empty() ? importText(texts->folderAudioImportNone()) : names.join(QStringLiteral(", ")),
                 !chosenAudio_.empty(), new DesktopAudioMatchChoice(std::move(list), this));
  }
  auto* panes = new QWidget(this);
  panes->setFixedHeight(static_cast<int>(geometry_.panesHeight));
  switch (geometry_.layout) {
    case DesktopPickerLayout::single: {
      auto* one = new QVBoxLayout(panes);
      one->setContentsMargins(0, 0, 0, 0);
      one->addWidget(video ? video : audio);
      break;
    }
    case DesktopPickerLayout::sideBySide: {
      auto* row = new QHBoxLayout(panes);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(0);
      row->addWidget(video, 5);
      row->addWidget(pickerDivider(Qt::Vertical, panes));
      row->addWidget(audio, 4);
      break;
    }
    case DesktopPickerLayout::stacked: {
      auto* stack = new QVBoxLayout(panes);
      stack->setContentsMargins(0, 0, 0, 0);
      stack->setSpacing(0);
      stack->addWidget(video, 1);
      stack->addWidget(pickerDivider(Qt::Horizontal, panes));
      audio->setMaximumHeight(static_cast<int>(geometry_.audioMaxHeight));
      stack->addWidget(audio);
      break;
    }
  }
  column_->addWidget(panes);
  column_->addWidget(pickerDivider(Qt::Horizontal, this));
  column_->addWidget(footer());
  // Wrapped texts make the height depend on the width; adjustSize would also stop at two thirds of the screen.
  setFixedWidth(static_cast<int>(geometry_.width));
  fitDesktopDialog(*this);
}

QWidget* DesktopMatchPickerDialog::pane(const QString& key, const QString& title, int count, const QString& summary,
                                        bool anyChosen, QWidget* body) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& colors = desktopTheme().colors();
  auto* box = new QWidget(this);
  box->setObjectName(key);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(16, 10, 16, 6);
  header->setSpacing(8);
  auto* heading = importLabel(title, DesktopTextRole::titleSmall, colors.text, box);
  heading->setWordWrap(false);
  heading->setAccessibleDescription(QStringLiteral("heading"));
  header->addWidget(heading);
  auto* found = importLabel(importText(texts->desktopImportFoundCount(count)), DesktopTextRole::bodySmall,
                            colors.mutedText, box);
  found->setWordWrap(false);
  header->addWidget(found);
  auto* names = new DesktopElidedLabel(summary, box);
  names->setObjectName(key + QStringLiteral("-summary"));
  names->setAlignment(Qt::AlignTrailing);
  if (anyChosen) names->setFont(importMonoFont(12));
  names->setColor(anyChosen ? colors.primary : colors.mutedText);
  header->addWidget(names, 1);
  column->addLayout(header);
  auto* scroll = new QScrollArea(box);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // A bar only when the candidates overflow the pane: one clip needs none.
  scroll->setObjectName(key + QStringLiteral("-scroll"));
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(body);
  column->addWidget(scroll, 1);
  return box;
}

QWidget* DesktopMatchPickerDialog::videoPane() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto* body = new QWidget(this);
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  const std::set<int> folded(unlikely_.begin(), unlikely_.end());
  for (int i = 0; i < static_cast<int>(in_.matches.size()); ++i) {
    if (!folded.contains(i)) rows->addWidget(videoTile(i));
  }
  if (!unlikely_.empty()) {
    rows->addWidget(makeUnlikelyToggle(QStringLiteral("desktop-import-unlikely-toggle"),
                                       static_cast<int>(unlikely_.size()), showUnlikely_,
                                       [this] {
                                         showUnlikely_ = !showUnlikely_;
                                         QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
                                       },
                                       body));
    if (showUnlikely_) {
      for (int i : unlikely_) rows->addWidget(videoTile(i));
    }
  }
  rows->addStretch(1);
  QStringList names;
  for (int i : chosen_) {
    const auto& match = in_.matches[static_cast<std::size_t>(i)];
    if (!match.segments.empty()) names << importText(match.segments.front().file.name);
  }
  return pane(QStringLiteral("desktop-import-video-pane"), importText(texts->desktopSessionVideoTitle()),
              static_cast<int>(in_.matches.size()),
              chosen_.empty() ? importText(texts->folderVideoImportNone()) : names.join(QStringLiteral(", ")),
              !chosen_.empty(), body);
}

QWidget* DesktopMatchPickerDialog::videoTile(int index) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& colors = desktopTheme().colors();
  const auto& match = in_.matches[static_cast<std::size_t>(index)];
  auto* tile = new QWidget(this);
  tile->setObjectName(QStringLiteral("desktop-import-video-%1").arg(index));
  auto* row = new QHBoxLayout(tile);
  row->setContentsMargins(8, 6, 12, 6);
  row->setSpacing(10);
  auto* check = new QCheckBox(tile);
  check->setObjectName(QStringLiteral("desktop-import-video-check-%1").arg(index));
  check->setChecked(chosen_.contains(index));
  connect(check, &QCheckBox::toggled, this, [this, index](bool checked) {
    if (checked) {
      chosen_ = desktopCheckVideo(in_.matches, chosen_, index);
    } else {
      chosen_.erase(index);
    }
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
  });
  row->addWidget(check, 0, Qt::AlignVCenter);
  row->addWidget(new DesktopClipThumbnail(match, in_.loadPosterFrame, tile), 0, Qt::AlignTop);
  auto* text = new QVBoxLayout();
  text->setSpacing(3);
  auto* name = importLabel(match.segments.empty() ? QString() : importText(match.segments.front().file.name),
                           DesktopTextRole::bodyMedium, colors.text, tile);
  name->setFont(importMonoFont(13));
  text->addWidget(name);
  const std::string& locale = texts->localeName();
  std::string detail = desktopMatchSummary(match, *texts, locale);
  if (const auto range = desktopMatchTimeRange(match, locale, texts->isRightToLeft(), in_.session.startedAtUtc())) {
    detail = *range + " · " + detail;
  }
  text->addWidget(importLabel(importText(detail), DesktopTextRole::bodySmall, colors.mutedText, tile));
  // Placed a whole time zone from its header time: says so, as the camera clock notice words it.
  if (match.cameraClockError) {
    const auto advice =
        l10n::cameraClockAdvice(*texts, *match.cameraClockError, session_video::CameraClockBrand::other);
    if (advice.notice) {
      auto* clock = importLabel(importText(*advice.notice), DesktopTextRole::bodySmall, colors.tertiary, tile);
      clock->setObjectName(QStringLiteral("desktop-import-video-clock-%1").arg(index));
      text->addWidget(clock);
    }
  }
  if (!match.segments.empty() && match.segments.front().captureStartedAt && match.segments.back().captureEndedAt) {
    const DateTime start = in_.session.instantOf(in_.session.startedAt);
    const auto length = pickerEpochMs(in_.session.instantOf(in_.session.stoppedAt)) - pickerEpochMs(start);
    text->addWidget(new DesktopImportCoverageStrip(start, length, *match.segments.front().captureStartedAt,
                                                   *match.segments.back().captureEndedAt, chosen_.contains(index), tile),
                    0, Qt::AlignLeading);
  }
  row->addLayout(text, 1);
  if (index == 0 && match.confidence >= 0.5) {
    auto* best = importLabel(importText(texts->desktopImportBestMatch()), DesktopTextRole::labelMedium, colors.primary, tile);
    best->setWordWrap(false);
    row->addWidget(best, 0, Qt::AlignTop);
  }
  return tile;
}

QWidget* DesktopMatchPickerDialog::footer() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto* box = new QWidget(this);
  QBoxLayout* layout = geometry_.footerOnOneRow ? static_cast<QBoxLayout*>(new QHBoxLayout(box))
                                                : static_cast<QBoxLayout*>(new QVBoxLayout(box));
  layout->setContentsMargins(24, 12, 24, 0);
  layout->setSpacing(geometry_.footerOnOneRow ? 24 : 12);
  if (in_.offerLocation) {
    layout->addWidget(new DesktopVideoLocationSwitch(
        mode_,
        [this](DesktopVideoImportMode mode) {
          mode_ = mode;
          QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
        },
        box));
  }
  if (in_.offerLocation && mode_ == DesktopVideoImportMode::useInPlace && !chosenAudio_.empty()) {
    // Footage can stay where it lies; the chosen sound files are always copied into the session, so the
    // choice says which.
    QStringList names;
    for (int i : chosenAudio_) {
      names << importText(desktopAudioMatchName(*texts, in_.audioMatches[static_cast<std::size_t>(i)]));
    }
    auto* copied = importLabel(importText(texts->desktopImportAudioCopiedNote(names.join(QStringLiteral(", ")).toStdString())),
                               DesktopTextRole::bodySmall, desktopTheme().colors().mutedText, box);
    copied->setObjectName(QStringLiteral("desktop-import-audio-copied"));
    copied->setMaximumWidth(420);
    layout->addWidget(copied);
  }
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(importText(texts->cancel()), box);
  cancel->setObjectName(QStringLiteral("desktop-import-cancel-pick"));
  cancel->setFlat(true);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  auto* confirmButton = new QPushButton(in_.confirmLabel.value_or(importText(texts->desktopAddFootage())), box);
  confirmButton->setObjectName(QStringLiteral("desktop-import-confirm"));
  confirmButton->setDefault(true);
  confirmButton->setEnabled(!chosen_.empty() || !chosenAudio_.empty());
  connect(confirmButton, &QPushButton::clicked, this, [this] { confirm(); });
  buttons->addWidget(confirmButton);
  layout->addLayout(buttons);
  return box;
}

void DesktopMatchPickerDialog::confirm() {
  const DesktopVideoImportMode mode = in_.offerLocation ? mode_ : DesktopVideoImportMode::copyToQuorvane;
  AppLog::of("desktop.import")
      .info("Footage chosen in the import chooser.",
            {{"videoCandidates", static_cast<std::int64_t>(in_.matches.size())},
             {"audioCandidates", static_cast<std::int64_t>(in_.audioMatches.size())},
             {"videoRank", chosen_.empty() ? -1 : *chosen_.begin()},
             {"videoCount", static_cast<std::int64_t>(chosen_.size())},
             {"audioRank", chosenAudio_.empty() ? -1 : *chosenAudio_.begin()},
             {"audioCount", static_cast<std::int64_t>(chosenAudio_.size())},
             {"unlikelyFolded", static_cast<std::int64_t>(unlikely_.size())},
             {"unlikelyShown", showUnlikely_},
             {"audioUnlikelyFolded", static_cast<std::int64_t>(unlikelyAudio_.size())},
             {"audioUnlikelyShown", showUnlikelyAudio_},
             {"mode", mode == DesktopVideoImportMode::useInPlace ? "useInPlace" : "copyToQuorvane"},
             {"layout", desktopPickerLayoutName(geometry_.layout)}});
  DesktopVideoImportChoice result;
  result.mode = mode;
  for (int i : chosen_) result.matches.push_back(in_.matches[static_cast<std::size_t>(i)]);
  for (int i : chosenAudio_) result.audioMatches.push_back(in_.audioMatches[static_cast<std::size_t>(i)]);
  choice_ = std::move(result);
  accept();
}

QCoro::Task<std::optional<DesktopVideoImportChoice>> showDesktopMatchPickerDialog(QPointer<QWidget> context,
                                                                                   DesktopMatchPickerInputs inputs) {
  if (!context) co_return std::nullopt;
  QPointer<DesktopMatchPickerDialog> dialog = new DesktopMatchPickerDialog(std::move(inputs), context);
  auto choice = std::make_shared<std::optional<DesktopVideoImportChoice>>();
  QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), [dialog, choice](int) { *choice = dialog->choice(); });
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
  co_return *choice;
}

}  // namespace quorvane::desktop
