/*
 * Builds the small widgets of the footage import screens: clip thumbnails, coverage strips,
 * progress displays, the choice between using and copying videos, and the audio match list. Most
 * of them take their whole state in the constructor and report clicks through callbacks, so the
 * owner holds the choice and builds a new widget to show a new state. The thumbnail is the
 * exception, as it can load its frame later in a coroutine. Text passes through importText and
 * importLabel, which give the labels one font and colour treatment, and the audio list reuses the
 * coverage strip and the unlikely toggle.
 */
#include "desktop/features/import/desktop_import_controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/features/session_export/presentation/session_bulk_export_controller.h"
#include "desktop/features/import/desktop_import_texts.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/widgets/bidi_isolate.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/label_number_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

using session_video::DesktopVideoImportMode;

// Integer division drops the part below a millisecond: 1234567 microseconds become 1234 ms.
std::int64_t epochMs(const DateTime& instant) { return instant.microsecondsSinceEpoch() / 1000; }

// Gives the start of the match's first file in local time, as a date, a space and a 24-hour time
// in the locale's form. A match with no files, or whose first file has no start time, reads as
// unavailable.
std::string audioStartText(const l10n::AppLocalizations& texts, const session_video::AudioImportMatch& match) {
  if (match.files.empty() || !match.files.front().recordingStartedAt) return std::string(texts.unavailable());
  const DateTime local = match.files.front().recordingStartedAt->toLocal();
  const std::string& locale = texts.localeName();
  return l10n::formatLocaleSkeleton(locale, "yMMMd", static_cast<int>(local.year()), local.month(), local.day(),
                                    local.hour(), local.minute()) +
         " " +
         l10n::formatLocaleSkeleton(locale, "Hm", static_cast<int>(local.year()), local.month(), local.day(),
                                    local.hour(), local.minute());
}

}  // namespace

// The length is passed along because a string_view need not end in a null character. The result is
// a copy, so the view may go out of scope afterwards.
QString importText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QFont importMonoFont(double size, int weight) {
  return desktopTheme().fontOfSize(size, weight, QStringLiteral("JetBrainsMono"));
}

// Creates a wrapping label whose colour is set through its own palette. When parent is null, a
// caller must add the label to a layout or take ownership itself.
QLabel* importLabel(const QString& text, DesktopTextRole role, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Labels can carry file names, and plain text keeps Qt from reading characters such as < as
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(desktopTheme().font(role));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

// Returns null when there are no clips, so callers must check before adding the result to a
// layout.
QLabel* cutShortClipsNotice(const std::vector<session_video::CutShortMediaFile>& clips, const QString& key,
                            QWidget* parent) {
  if (clips.empty()) return nullptr;
  const auto texts = l10n::appLocalizationsOrSystem(parent);
  QStringList names;
  // Each name is isolated as left-to-right, so a file name keeps its character order inside a
  // right-to-left sentence.
  for (const auto& clip : clips) names << leftToRightIsolate(QString::fromStdString(clip.file.name));
  auto* label = importLabel(importText(texts->desktopImportCutShortLeftOut(names.join(QStringLiteral(", ")).toStdString())),
                            DesktopTextRole::bodySmall, desktopTheme().colors().error, parent);
  label->setObjectName(key);
  return label;
}

std::string desktopAudioMatchName(const l10n::AppLocalizations& texts, const session_video::AudioImportMatch& match) {
  return l10n::localizedAudioImportMatchLabel(texts, match);
}

// --- Thumbnail ---

DesktopClipThumbnail::DesktopClipThumbnail(session_video::VideoImportMatch match, DesktopPosterFrameLoader load,
                                           QWidget* parent)
    : QWidget(parent) {
  setFixedSize(96, 54);
  // The conditional produces a temporary copy whose life the reference extends, so first doesn't
  // depend on match, which may be moved from further down.
  const auto& first = match.segments.empty() ? std::optional<std::vector<std::uint8_t>>{}
                                              : match.segments.front().file.thumbnailBytes;
  // Bytes that came with the file win over the loader. If they can't be decoded, frame_ stays null
  // and the icon is painted; the loader isn't tried as well.
  if (first && !first->empty()) {
    frame_.loadFromData(first->data(), static_cast<uint>(first->size()));
  } else if (load) {
    // The coroutine goes on after this local task object is destroyed, so the constructor doesn't
    // wait for the frame.
    auto loading = this->load(std::move(load), std::move(match));
  }
}

// Fetches the frame and repaints if one arrives. A loader error, no bytes and undecodable bytes
// all leave the placeholder icon in place.
QCoro::Task<void> DesktopClipThumbnail::load(DesktopPosterFrameLoader loader, session_video::VideoImportMatch match) {
  // The widget may be deleted while the loader runs. The pointer is made before the wait and
  // tested first after it, ahead of any use of a member.
  QPointer<DesktopClipThumbnail> self(this);
  PosterFrameBytes bytes;
  try {
    auto loading = loader(std::move(match));
    bytes = co_await std::move(loading);
  } catch (...) {
    bytes.reset();
  }
  if (!self || !bytes || bytes->empty()) co_return;
  // Decoded into a local first, so frame_ changes only if the bytes form a valid image.
  QPixmap frame;
  if (frame.loadFromData(bytes->data(), static_cast<uint>(bytes->size()))) {
    frame_ = frame;
    update();
  }
}

void DesktopClipThumbnail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 6, 6);
  // The clip path rounds the corners of both the frame and the placeholder drawn below.
  painter.setClipPath(clip);
  const auto& colors = desktopTheme().colors();
  if (!frame_.isNull()) {
    // Fills the box, cropping what does not fit.
    const QPixmap scaled = frame_.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // The offsets centre the overflow and may be negative. A 400x300 frame scales to 96x72 in the
    // 96x54 box, so y is (54 - 72) / 2 = -9 and 9 pixels are cut at the top and at the bottom.
    painter.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
    return;
  }
  QColor backdrop = colors.outline;
  backdrop.setAlphaF(0.35);
  painter.fillRect(rect(), backdrop);
  paintDesktopIcon(painter, QRectF(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20), DesktopIconName::movie, false,
                   colors.mutedText);
}

// --- Coverage strip ---

DesktopImportCoverageStrip::DesktopImportCoverageStrip(DateTime sessionStart, std::int64_t sessionDurationMs,
                                                       DateTime clipStart, DateTime clipEnd, bool chosen,
                                                       QWidget* parent)
    : QWidget(parent),
      sessionStartMs_(epochMs(sessionStart)),
      sessionDurationMs_(sessionDurationMs),
      clipStartMs_(epochMs(clipStart)),
      clipEndMs_(epochMs(clipEnd)),
      chosen_(chosen) {
  // The height is fixed while the width may run from 60 to 240 pixels, so positions along the
  // strip are worked out when painting.
  setFixedHeight(6);
  setMaximumWidth(240);
  setMinimumWidth(60);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(QString());
}

void DesktopImportCoverageStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto& colors = desktopTheme().colors();
  const double w = width();
  const double h = height();
  QColor track = colors.outline;
  track.setAlphaF(0.45);
  const bool mirrored = layoutDirection() == Qt::RightToLeft;
  // Mirrors a horizontal span for right-to-left layouts. With w = 200, the span 20 to 50 becomes a
  // rectangle from 150 to 180, so time then runs from right to left.
  const auto flip = [&](double x0, double x1) { return mirrored ? QRectF(w - x1, 0, x1 - x0, h) : QRectF(x0, 0, x1 - x0, h); };
  painter.setPen(Qt::NoPen);
  painter.setBrush(track);
  painter.drawRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
  // The geometry is calculated for left-to-right and the current width on each paint. Mirroring is
  // left to flip, so it mustn't be applied in the geometry as well.
  const auto g = coverageStripGeometry(sessionStartMs_, sessionDurationMs_, clipStartMs_, clipEndMs_, w);
  painter.setBrush(colors.outline);
  painter.drawRect(flip(g.sessionLeft, g.sessionRight));
  // An unset clipLeft means that no clip bar is drawn. clipRight is read on the strength of this
  // test, so the geometry has to set both or neither.
  if (g.clipLeft) {
    painter.setBrush(chosen_ ? colors.primary : colors.mutedText);
    QRectF clip = flip(*g.clipLeft, *g.clipRight);
    // At the fixed height of 6 the clip bar runs from 1 to 5, which leaves a pixel of the track or
    // session bar visible above and below it.
    clip.setTop(1);
    clip.setBottom(h - 1);
    painter.drawRoundedRect(clip, 1.5, 1.5);
  }
}

// --- Progress ---

DesktopImportProgress::DesktopImportProgress(std::optional<session_video::VideoImportProgress> progress,
                                             DesktopImportSource source, QWidget* parent,
                                             std::optional<std::string> fileLine)
    : QWidget(parent) {
  const auto texts = l10n::appLocalizationsOrSystem(parent ? parent : this);
  const auto& colors = desktopTheme().colors();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // With no progress report yet, the stage label is the one for idle and the bar shows as busy.
  const auto stage = progress ? progress->stage : session_video::VideoImportStage::idle;
  column->addWidget(importLabel(importText(desktopImportStageLabel(*texts, stage, source)), DesktopTextRole::bodyMedium,
                                colors.mutedText));
  if (fileLine) {
    auto* file = importLabel(importText(*fileLine), DesktopTextRole::bodySmall, colors.text, this);
    file->setObjectName(QStringLiteral("desktop-import-progress-file"));
    column->addSpacing(4);
    column->addWidget(file);
  }
  column->addSpacing(8);
  auto* bar = new QProgressBar(this);
  bar->setObjectName(QStringLiteral("desktop-import-progress-bar"));
  bar->setFixedWidth(320);
  bar->setTextVisible(false);
  bar->setFixedHeight(4);
  const auto fraction = progress ? progress->fraction() : std::nullopt;
  // A fraction of 0.25 becomes 250 out of 1000. Without a fraction the range is set to 0..0, which
  // Qt shows as a moving busy bar instead of a percentage.
  if (fraction) {
    bar->setRange(0, 1000);
    bar->setValue(static_cast<int>(*fraction * 1000));
  } else {
    bar->setRange(0, 0);
  }
  column->addWidget(bar);
  // The byte figures need a known total, so an import that can't tell its size shows the stage and
  // bar without them.
  if (progress && progress->totalBytes) {
    column->addSpacing(6);
    const std::string& locale = texts->localeName();
    const std::string figures = session_export::formatStorageBytes(progress->bytesTransferred, locale) + " / " +
                                session_export::formatStorageBytes(*progress->totalBytes, locale);
    // The figures read left to right; in a right-to-left language the line still starts at the right, under
    // the bar (a label aligns by the direction of its own text).
    auto* bytes = importLabel(texts->isRightToLeft() ? QChar(0x200F) + leftToRightIsolate(importText(figures))
                                                     : importText(figures),
                              DesktopTextRole::bodySmall, colors.mutedText, this);
    // Replaces the font that importLabel has set, so it has to come after that call.
    bytes->setFont(importMonoFont(12));
    column->addWidget(bytes);
  }
}

// The clamp keeps the arc between nothing and one full turn, whatever fraction the caller works
// out.
DesktopImportProgressRing::DesktopImportProgressRing(double fraction, int side, QWidget* parent)
    : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)), side_(side) {
  setFixedSize(side, side);
}

void DesktopImportProgressRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto& colors = desktopTheme().colors();
  // Qt centres the 2 pixel pen on the outline, so half of it falls outside the rectangle. The
  // inset of 1.5 keeps that outer pixel within the widget, with half a pixel to spare for
  // smoothing.
  const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  painter.setPen(QPen(colors.outline, 2));
  painter.drawEllipse(ring);
  // The span below is negative to turn clockwise. A fraction of 0.25 gives -1440 sixteenths, a
  // quarter turn from twelve to three o'clock.
  painter.setPen(QPen(colors.primary, 2, Qt::SolidLine, Qt::RoundCap));
  // Clockwise from twelve o'clock (Qt's angles run counter-clockwise in sixteenths of a degree).
  painter.drawArc(ring, 90 * 16, -static_cast<int>(fraction_ * 360 * 16));
}

// --- Location controls ---

DesktopVideoLocationSwitch::DesktopVideoLocationSwitch(DesktopVideoImportMode mode,
                                                       std::function<void(DesktopVideoImportMode)> onChanged,
                                                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("desktop-video-location-switch"));
  const auto texts = l10n::appLocalizationsOrSystem(parent ? parent : this);
  const auto& colors = desktopTheme().colors();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(importLabel(importText(texts->desktopVideoLocationTitle()), DesktopTextRole::labelLarge, colors.text));
  auto* segments = new QHBoxLayout();
  segments->setSpacing(0);
  // Builds one button for a mode. importText copies the label and tooltip, so the views passed in
  // need to last only for this call.
  const auto segment = [&](DesktopVideoImportMode value, const char* key, std::string_view label,
                           std::string_view tooltip, DesktopIconName icon) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(key));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setText(importText(label));
    button->setToolTip(importText(tooltip));
    button->setIcon(desktopIcon(icon, false, colors.text, 18));
    button->setCheckable(true);
    button->setChecked(value == mode);
    // onChanged is captured by value because the constructor's parameter is gone when a click
    // comes. Clicking the mode the widget was built with reports nothing.
    QObject::connect(button, &QToolButton::clicked, this, [onChanged, value, mode] {
      if (value != mode && onChanged) onChanged(value);
    });
    segments->addWidget(button);
  };
  segment(DesktopVideoImportMode::useInPlace, "desktop-video-location-use-in-place", texts->desktopVideoUseInPlace(),
          texts->desktopVideoUseInPlaceDescription(), DesktopIconName::sync);
  segment(DesktopVideoImportMode::copyToQuorvane, "desktop-video-location-copy", texts->desktopVideoCopyToQuorvane(),
          texts->desktopVideoCopyToQuorvaneDescription(), DesktopIconName::download);
  segments->addStretch(1);
  column->addLayout(segments);
  // The text follows the mode given to the constructor and isn't changed by a click. Showing the
  // other description takes a new widget with the new mode.
  auto* description = importLabel(importText(mode == DesktopVideoImportMode::useInPlace
                                                 ? texts->desktopVideoUseInPlaceDescription()
                                                 : texts->desktopVideoCopyToQuorvaneDescription()),
                                  DesktopTextRole::bodySmall, colors.mutedText, this);
  description->setMaximumWidth(420);
  column->addWidget(description);
}

// Offers the same two modes as radio buttons, each with its description below. Unlike the switch,
// it compares nothing with the starting mode: going to the other option and back reports both
// changes.
DesktopVideoLocationChoice::DesktopVideoLocationChoice(DesktopVideoImportMode mode,
                                                       std::function<void(DesktopVideoImportMode)> onChanged,
                                                       QWidget* parent)
    : QWidget(parent) {
  const auto texts = l10n::appLocalizationsOrSystem(parent ? parent : this);
  const auto& colors = desktopTheme().colors();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* group = new QButtonGroup(this);
  const auto row = [&](DesktopVideoImportMode value, const char* key, std::string_view title, std::string_view subtitle) {
    auto* radio = new QRadioButton(importText(title), this);
    radio->setObjectName(QString::fromLatin1(key));
    // Checked before the signal is connected, so building the widget doesn't call onChanged.
    radio->setChecked(value == mode);
    // The group makes the two buttons exclusive and, having no place of its own in the layout, is
    // owned by this widget.
    group->addButton(radio);
    // A change toggles both buttons, one off and one on. The test for on lets just the newly
    // chosen mode through, so one choice gives one call.
    QObject::connect(radio, &QRadioButton::toggled, this, [onChanged, value](bool on) {
      if (on && onChanged) onChanged(value);
    });
    column->addWidget(radio);
    auto* hint = importLabel(importText(subtitle), DesktopTextRole::bodySmall, colors.mutedText, this);
    hint->setContentsMargins(26, 0, 0, 4);
    column->addWidget(hint);
  };
  row(DesktopVideoImportMode::useInPlace, "desktop-video-location-use-in-place", texts->desktopVideoUseInPlace(),
      texts->desktopVideoUseInPlaceDescription());
  row(DesktopVideoImportMode::copyToQuorvane, "desktop-video-location-copy", texts->desktopVideoCopyToQuorvane(),
      texts->desktopVideoCopyToQuorvaneDescription());
}

// --- Unlikely toggle and audio list ---

QWidget* makeUnlikelyToggle(const QString& key, int folded, bool shown, std::function<void()> onToggle,
                            QWidget* parent) {
  // The toggle keeps no state of its own. A click calls onToggle, and the arrow and text change
  // when the owner builds it again with the other value of shown.
  const auto texts = l10n::appLocalizationsOrSystem(parent);
  const auto& colors = desktopTheme().colors();
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(8, 6, 8, 6);
  auto* button = new QToolButton(box);
  button->setObjectName(key);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setIcon(desktopIcon(shown ? DesktopIconName::arrowUpward : DesktopIconName::expandMore, false, colors.text, 18));
  // Both branches must have one type, hence the explicit std::string. The temporary lives until
  // importText has copied it. The folded count appears only in the text that offers to show the
  // matches.
  button->setText(importText(shown ? std::string(texts->desktopImportHideUnlikelyMatches())
                                   : texts->desktopImportShowUnlikelyMatches(folded)));
  button->setAutoRaise(true);
  QObject::connect(button, &QToolButton::clicked, box, [onToggle] {
    if (onToggle) onToggle();
  });
  auto* column = new QVBoxLayout();
  column->setSpacing(0);
  column->addWidget(button);
  column->addWidget(importLabel(importText(texts->desktopImportUnlikelyMatchesHint()), DesktopTextRole::bodySmall,
                                colors.mutedText, box));
  row->addLayout(column, 1);
  return box;
}

// Lays out one row per audio match, with the unlikely ones behind a toggle. An index into
// in.matches identifies a row throughout: in the object names, in chosen and unlikely, and in the
// onChanged call. The order of matches must therefore stay the same between the caller's lists and
// its handling of the callback.
DesktopAudioMatchChoice::DesktopAudioMatchChoice(Inputs in, QWidget* parent) : QWidget(parent) {
  const auto texts = l10n::appLocalizationsOrSystem(parent ? parent : this);
  const auto& colors = desktopTheme().colors();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  const auto sessionStart = in.session.instantOf(in.session.startedAt);
  // The session length comes from the two instants, so a session from 10:00 to 10:30 gives 1800000
  // ms.
  const auto sessionLengthMs = epochMs(in.session.instantOf(in.session.stoppedAt)) - epochMs(sessionStart);
  const auto addRow = [&](int index) {
    // The index isn't range checked, so each entry in unlikely has to be a valid position in
    // matches.
    const auto& match = in.matches[static_cast<std::size_t>(index)];
    auto* rowBox = new QWidget(this);
    rowBox->setObjectName(QStringLiteral("desktop-import-audio-%1").arg(index));
    auto* row = new QHBoxLayout(rowBox);
    row->setContentsMargins(8, 6, 8, 6);
    auto* check = new QCheckBox(rowBox);
    check->setObjectName(QStringLiteral("desktop-import-audio-check-%1").arg(index));
    // Set before toggled is connected, so showing a chosen row doesn't report it as a new choice.
    check->setChecked(in.chosen.contains(index));
    // The callback is copied into the lambda, since in ends with the constructor while the check
    // box lives on.
    QObject::connect(check, &QCheckBox::toggled, rowBox, [on = in.onChanged, index](bool checked) {
      if (on) on(index, checked);
    });
    row->addWidget(check, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    auto* title = importLabel(importText(desktopAudioMatchName(*texts, match)), DesktopTextRole::bodyMedium, colors.text, rowBox);
    title->setFont(importMonoFont(13));
    text->addWidget(title);
    std::string subtitle = audioStartText(*texts, match) + " · " + l10n::localizedAudioImportCoverage(*texts, match);
    // A match of two or more files gets an extra hint after its start time and coverage.
    if (match.files.size() >= 2) subtitle += " · " + std::string(texts->folderAudioImportLinkedHint());
    text->addWidget(importLabel(importText(subtitle), DesktopTextRole::bodySmall, colors.mutedText, rowBox));
    // The strip runs from the start of the first file to the end of the last, with any gaps
    // between files included. Files starting at 10:00 and ending at 11:30 give one bar of 90
    // minutes. If either time is unknown, the row has no strip.
    if (!match.files.empty() && match.files.front().recordingStartedAt && match.files.back().endedAt()) {
      text->addWidget(new DesktopImportCoverageStrip(sessionStart, sessionLengthMs, *match.files.front().recordingStartedAt,
                                                     *match.files.back().endedAt(), in.chosen.contains(index), rowBox),
                      0, Qt::AlignLeading);
    }
    row->addLayout(text, 1);
    // Being first isn't enough for the badge: the match must also cover half of the session or
    // more. A fraction of 0.5 earns it, 0.49 doesn't. The test takes index 0 as the best, so it
    // relies on the caller's ranking.
    if (index == 0 && match.coveredFraction >= 0.5) {
      row->addWidget(importLabel(importText(texts->desktopImportBestMatch()), DesktopTextRole::labelMedium,
                                 colors.primary, rowBox),
                     0, Qt::AlignTop);
    }
    column->addWidget(rowBox);
  };
  // With four matches and unlikely holding 2 and 3, rows 0 and 1 come first, then the toggle with
  // a count of 2, then rows 2 and 3 if showUnlikely is set. The set keeps the folded rows from
  // also appearing in the main list.
  const std::set<int> folded(in.unlikely.begin(), in.unlikely.end());
  for (int i = 0; i < static_cast<int>(in.matches.size()); ++i) {
    if (!folded.contains(i)) addRow(i);
  }
  if (!in.unlikely.empty()) {
    column->addWidget(makeUnlikelyToggle(QStringLiteral("desktop-import-unlikely-audio-toggle"),
                                         static_cast<int>(in.unlikely.size()), in.showUnlikely, in.onToggleUnlikely,
                                         this));
    if (in.showUnlikely) {
      // Folded rows are added in the order of unlikely and keep their original indexes, so their
      // check boxes report the same numbers as before.
      for (int i : in.unlikely) addRow(i);
    }
  }
  // Takes up spare height below the rows, so they stay together at the top.
  column->addStretch(1);
}

}  // namespace quorvane::desktop
