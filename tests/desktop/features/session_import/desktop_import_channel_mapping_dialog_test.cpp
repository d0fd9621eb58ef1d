/*
 * Drives the channel mapping dialog as a user would: widgets are found by object name, clicked
 * with the mouse, and the mapping that the dialog hands to its callback is compared after the
 * clicks. Most tests open the dialog alone on a hand-built item and collect the mappings in a
 * list. Others go through the function that shows it and waits for it to close, or connect it to a
 * real import controller, where the callback sets the mapping on the item and the lap preview is
 * worked out again. Window and dialog are parent and child, so the order in which they are
 * destroyed matters throughout.
 */
#include "desktop/features/session_import/desktop_import_channel_mapping_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>

#include "core/features/session_import/data/picked_import_files.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "tests/core/features/session_import/data/memory_imported_session_sink.h"
#include "tests/desktop/features/session_import/channel_mapping_items.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::desktop {
namespace {

using session_import::ImportChannelMapping;
using session_import::ImportChannelTarget;
using session_import::ImportExtraChannelRef;
using T = ImportChannelTarget;

// The dialog's own log scope; the controller writes its records under a different one.
constexpr const char* kScope = "desktop.session_import";

// Lists the source rows of one target in the order of the widgets, cut down to the part after the
// common name prefix, with a star behind the checked one: "import-mapping-source-extra:oil_p"
// becomes "extra:oil_p*" when chosen.
QStringList sourceRowsOf(const QWidget& dialog, const QString& target) {
  QStringList names;
  auto* list = dialog.findChild<QWidget*>(QStringLiteral("import-mapping-sources-") + target);
  // A text no row can have, so that a missing list shows up in the comparison as such and cannot
  // pass for an empty one.
  if (list == nullptr) return {QStringLiteral("<no sources list>")};
  for (auto* row : list->findChildren<QRadioButton*>()) {
    names << row->objectName().mid(QStringLiteral("import-mapping-source-").size()) + (row->isChecked() ? "*" : "");
  }
  return names;
}

// The assertion ends only this helper: with a null widget the test is marked as failed, no click
// is sent, and the caller goes on to its next line.
void click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A shown window in a language with the dialog shown over it, recording every mapping it hands on.
class ChannelMappingDialogTest : public ::testing::Test {
 protected:
  // Opening again replaces the window, which as the parent deletes a dialog still inside it. A
  // test that opens more than once therefore resets dialog_ first, or dialog_ would be left
  // pointing to a deleted object. The list of applied mappings carries over from one opening to
  // the next.
  void open(session_import::SessionImportItemPtr item, const char* language = "en") {
    window_ = testing::windowIn(language);
    window_->resize(1000, 760);
    window_->show();
    dialog_ = std::make_unique<DesktopImportChannelMappingDialog>(
        std::move(item), [this](const ImportChannelMapping& mapping) { applied_.push_back(mapping); }, window_.get());
    dialog_->show();
    // Lets the events from showing the dialog run, so that its layout and visibility are settled
    // before the first click.
    testing::drainEvents();
  }
  // Gives null when the name is missing or belongs to a widget of another type, which lets the
  // tests check for absence too.
  template <typename W = QWidget>
  W* find(const QString& name) const {
    return dialog_->findChild<W*>(name);
  }

  testing::ScopedAppLogging logging_;
  // Declared before the dialog, and members are destroyed in reverse order: the dialog goes first
  // and takes itself off its parent, so it is not deleted twice.
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<DesktopImportChannelMappingDialog> dialog_;
  std::vector<ImportChannelMapping> applied_;
};

// Follows one mapping from the untouched dialog through a choice with losses and back by reset.
// The widgets found at the start are used to the end, so the dialog has to update them in place.
TEST_F(ChannelMappingDialogTest, KeyedElementsDriveTheMappingAndShowItsLosses) {
  open(testing::rpmAndOilPressureItem());
  for (T target : DesktopImportChannelMappingState::targets()) {
    EXPECT_NE(find(QStringLiteral("import-mapping-target-") + QString::fromUtf8(session_import::idOf(target))),
              nullptr);
  }
  auto* reset = find<QPushButton>(QStringLiteral("import-mapping-reset"));
  auto* losses = find(QStringLiteral("import-mapping-losses"));
  ASSERT_NE(reset, nullptr);
  ASSERT_NE(losses, nullptr);
  ASSERT_NE(find(QStringLiteral("import-mapping-done")), nullptr);
  EXPECT_FALSE(reset->isEnabled());
  EXPECT_FALSE(losses->isVisible());
  // The file has an engine speed column, so rpm starts on its automatic source.
  EXPECT_EQ(sourceRowsOf(*dialog_, "rpm"), QStringList({"auto*", "none", "extra:oil_p"}));

  click(find(QStringLiteral("import-mapping-target-oil_temperature")));
  // Oil temperature has no channel of its own in this file: the automatic row is absent and "none"
  // is the starting choice, while the rpm field is offered as a source.
  EXPECT_EQ(sourceRowsOf(*dialog_, "oil_temperature"), QStringList({"none*", "field:rpm", "extra:oil_p"}));
  EXPECT_TRUE(applied_.empty());  // selecting a target changes nothing

  click(find(QStringLiteral("import-mapping-source-extra:oil_p")));
  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_EQ(applied_[0].sourceFor(T::oilTemperature), session_import::ImportChannelSourceRef(ImportExtraChannelRef{"oil_p"}));
  EXPECT_EQ(sourceRowsOf(*dialog_, "oil_temperature"), QStringList({"none", "field:rpm", "extra:oil_p*"}));
  EXPECT_TRUE(reset->isEnabled());
  EXPECT_TRUE(losses->isVisible());
  const auto lossTexts = losses->findChildren<QLabel*>();
  ASSERT_FALSE(lossTexts.isEmpty());
  // Of 150, 200, 230, 250 and 300, the last three exceed the limit of 215. The losses list may
  // hold other labels, so the last one is read.
  EXPECT_EQ(lossTexts.back()->text(), "3 readings outside the plausible range for their channel were skipped.");
  // Searched inside the tile of this target, since the warning's name does not say which target it
  // belongs to.
  auto* warning = find(QStringLiteral("import-mapping-target-oil_temperature"))
                      ->findChild<QWidget*>(QStringLiteral("import-mapping-target-warning"));
  ASSERT_NE(warning, nullptr);
  EXPECT_TRUE(warning->isVisible());
  EXPECT_EQ(warning->toolTip(), "3 readings outside the plausible range for their channel were skipped.");

  // Choosing the row that is already chosen hands nothing on.
  click(find(QStringLiteral("import-mapping-source-extra:oil_p")));
  EXPECT_EQ(applied_.size(), 1u);

  click(reset);
  // Reset is handed on like any other choice, as an empty mapping, so the caller learns that the
  // earlier decision is gone.
  ASSERT_EQ(applied_.size(), 2u);
  EXPECT_TRUE(applied_[1].isEmpty());
  EXPECT_FALSE(losses->isVisible());
  EXPECT_FALSE(reset->isEnabled());
  EXPECT_FALSE(warning->isVisible());
}

TEST_F(ChannelMappingDialogTest, SourcesPaneFollowsWhatTheFileHas) {
  struct Case {
    const char* name;
    session_import::SessionImportItemPtr item;
    QStringList rows;
    bool divider;
    bool noSourcesText;
  };
  // The cases differ in whether the file has the target's own channel and whether it has others.
  // The divider needs both kinds, and the text about missing sources appears only when there is
  // neither.
  const std::vector<Case> cases{
      {"only the target's own channel", testing::rpmOnlyItem(), {"auto*", "none"}, false, false},
      {"no channel at all", testing::noChannelItem(), {"none*"}, false, true},
      {"own and another channel", testing::rpmAndOilPressureItem(), {"auto*", "none", "extra:oil_p"}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.item);
    EXPECT_EQ(sourceRowsOf(*dialog_, "rpm"), c.rows);
    EXPECT_EQ(find(QStringLiteral("import-mapping-sources-divider")) != nullptr, c.divider);
    auto* noSources = find<QLabel>(QStringLiteral("import-mapping-no-sources"));
    EXPECT_EQ(noSources != nullptr, c.noSourcesText);
    if (noSources != nullptr) EXPECT_EQ(noSources->text(), "This file has no other channels to choose from");
    // Has to happen before the next round opens a new window and destroys this one.
    dialog_.reset();
  }
}

// Names and units come from the imported file, so they may look like markup. They must be shown
// letter for letter and also work unchanged as the key in the object name.
TEST_F(ChannelMappingDialogTest, FileTextsAreShownAsWrittenAndKeyedExactly) {
  auto item = testing::rpmOnlyItem();
  const std::string odd = "oil \"p\" <b>x</b>";
  // Added to the channel inventory alone, not to the parsed samples: the rows are built from the
  // inventory.
  item->channels.channels.push_back({ImportExtraChannelRef{odd}, "<i>kPa</i>", 2, 1, 2, std::nullopt});
  open(item);
  auto* row = find(QStringLiteral("import-mapping-source-extra:") + QString::fromStdString(odd));
  ASSERT_NE(row, nullptr);
  const auto texts = row->findChildren<DesktopElidedLabel*>();
  // The first label is the channel's name and the second begins with its unit. Comparing text()
  // gives the full string even if the label shortens it on screen.
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(texts[0]->text(), QString::fromStdString(odd));
  EXPECT_TRUE(texts[1]->text().startsWith("<i>kPa</i> \u00B7 "));

  click(find(QStringLiteral("import-mapping-target-coolant")));
  click(find(QStringLiteral("import-mapping-source-extra:") + QString::fromStdString(odd)));
  const auto tileTexts =
      find(QStringLiteral("import-mapping-target-coolant"))->findChildren<DesktopElidedLabel*>();
  ASSERT_EQ(tileTexts.size(), 2);
  // The second label of the target's tile names the chosen source, so it has to repeat the odd
  // name unchanged.
  EXPECT_EQ(tileTexts[1]->text(), QString::fromStdString(odd));
}

// Every way of closing ends the show call and logs one closing record; the opening one is logged at debug.
TEST_F(ChannelMappingDialogTest, EveryWayOfClosingLogsTheDecisionsAndLosses) {
  enum class Way { done, escape, pressOutside };
  for (Way way : {Way::done, Way::escape, Way::pressOutside}) {
    SCOPED_TRACE(static_cast<int>(way));
    // A recorder of its own for every round, so that the single closing record expected below is
    // counted for one way of closing.
    testing::ScopedAppLogging logging;
    auto window = testing::windowIn("en");
    // Stands behind the dialog and counts clicks, to show whether the press that closes the dialog
    // also reaches the window.
    auto* inside = new QPushButton(QStringLiteral("behind"), window.get());
    int behindClicks = 0;
    QObject::connect(inside, &QPushButton::clicked, [&] { ++behindClicks; });
    window->resize(1000, 760);
    window->show();
    std::vector<ImportChannelMapping> applied;
    auto showing = showDesktopImportChannelMappingDialog(
        window.get(), testing::rpmAndOilPressureItem(),
        [&](const ImportChannelMapping& mapping) { applied.push_back(mapping); });
    DesktopImportChannelMappingDialog* dialog = nullptr;
    // The call returns a task, and the dialog appears while the event loop runs, so it has to be
    // waited for before anything in it can be clicked.
    ASSERT_TRUE(testing::runLoopUntil(
        [&] { return (dialog = window->findChild<DesktopImportChannelMappingDialog*>()) != nullptr; }));
    // One of the three ways also makes a choice first, so the closing record is checked both with
    // and without decisions.
    const bool changed = way == Way::pressOutside;
    if (changed) {
      click(dialog->findChild<QWidget*>(QStringLiteral("import-mapping-target-oil_temperature")));
      click(dialog->findChild<QWidget*>(QStringLiteral("import-mapping-source-extra:oil_p")));
    }
    switch (way) {
      case Way::done: click(dialog->findChild<QWidget*>(QStringLiteral("import-mapping-done"))); break;
      case Way::escape: QTest::keyClick(dialog, Qt::Key_Escape); break;
      case Way::pressOutside: click(inside); break;
    }
    // Returns only when the dialog's closing has ended the show call. The records are read after
    // this, and the list that the callback writes to is still alive.
    testing::await(std::move(showing));
    EXPECT_EQ(behindClicks, 0);  // the press that closes the dialog does not reach the window behind it

    const auto closed = logging.recordsOf(kScope, "Channel mapping closed.");
    ASSERT_EQ(closed.size(), 1u);
    const auto& fields = *closed[0].fields;
    EXPECT_EQ(fields.find("source")->toText(), "racechrono");
    EXPECT_EQ(fields.find("decisions")->toText(), changed ? "1" : "0");
    EXPECT_EQ(fields.find("outOfRangeReadings")->toText(), changed ? "3" : "0");
    EXPECT_EQ(fields.find("droppedExtraChannels")->toText(), "0");
    const auto opened = logging.recordsOf(kScope, "Channel mapping opened.");
    ASSERT_EQ(opened.size(), 1u);
    // Two channels: the file's own rpm and the extra "oil_p".
    EXPECT_EQ(opened[0].fields->find("channels")->toText(), "2");
    EXPECT_EQ(applied.size(), changed ? 1u : 0u);
  }
}

// The review's session card: each click goes to the controller, whose lap preview follows.
class ChannelMappingThroughControllerTest : public ::testing::Test {
 protected:
  // The drive is generated once and shared by later calls, while the parsed session is made anew
  // for every call, so changes to one do not reach the next.
  static session_import::ParsedImportSession drive() {
    static const auto synthetic = testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), {.rateHz = 5});
    auto parsed = testing::parsedSessionOf(synthetic, session_import::ImportSourceApp::raceChrono);
    std::vector<std::int64_t> times;
    std::vector<double> values;
    for (std::size_t i = 0; i < parsed.samples.size(); ++i) {
      // Engine speed climbs in steps of 100 from 3000 to 6900 and starts over every 40 samples:
      // sample 41 gets 3100.
      parsed.samples[i].rpm = 3000 + static_cast<int>(i % 40) * 100;
      times.push_back(parsed.samples[i].elapsedMs);
      // Every tenth reading, beginning with the first, lies above the oil temperature limit of
      // 215; the others fit. This makes the number of rejected readings computable from the number
      // of samples.
      values.push_back(i % 10 == 0 ? 300.0 : 180.0);
    }
    parsed.extraChannels.push_back(
        session_import::ParsedImportExtraChannel::timeOrdered("oil_p", times, "kPa", values));
    return parsed;
  }

  std::unique_ptr<session_import::SessionImportController> controller() {
    session_import::SessionImportControllerDeps deps;
    deps.pick = []() -> QCoro::Task<std::optional<std::vector<session_import::PickedImportBytes>>> {
      co_return std::vector<session_import::PickedImportBytes>{{"drive.csv", "time,rpm\n"}};
    };
    // Ignores the picked bytes and returns the synthetic drive, so the content of the file does
    // not matter.
    deps.parse = [](session_import::PickedImportCandidate&)
        -> QCoro::Task<std::optional<session_import::ParsedImportSession>> { co_return drive(); };
    deps.loadTracks = []() -> QCoro::Task<std::vector<TestTrackPtr>> {
      auto track = std::make_shared<TestTrack>();
      track->id = "synthetic";
      track->name = "Synthetic Ring";
      track->layoutId = "full";
      track->isDefault = true;
      track->startFinishLine = testing::SyntheticTrack::circuit().startFinishLine();
      co_return std::vector<TestTrackPtr>{track};
    };
    deps.loadCars = []() -> QCoro::Task<std::vector<settings::TrackCar>> { co_return {}; };
    deps.sink = std::make_shared<session_import::testing::MemoryImportedSessionSink>();
    deps.clock = [] { return DateTime::utc(2026, 5, 1, 10, 0, 0); };
    return std::make_unique<session_import::SessionImportController>(std::move(deps));
  }

  testing::ScopedAppLogging logging_;
};

TEST_F(ChannelMappingThroughControllerTest, EveryClickIsSetOnTheItemAndReopeningContinuesFromIt) {
  auto imports = controller();
  testing::await(imports->pickAndAnalyze());
  ASSERT_EQ(imports->items().size(), 1u);
  auto item = imports->items()[0];
  // The first preview has to be finished before its mapping is noted; otherwise the later
  // comparison could not tell a new preview from a late first one.
  ASSERT_TRUE(testing::runLoopUntil([&] { return item->lapPreviewIsCurrent(); }));
  const auto firstPreview = item->lapPreviewMapping;

  auto window = testing::windowIn("en");
  window->show();
  auto setOnItem = [&](const ImportChannelMapping& mapping) { imports->setChannelMapping(0, mapping); };
  {
    DesktopImportChannelMappingDialog dialog(item, setOnItem, window.get());
    dialog.show();
    click(dialog.findChild<QWidget*>(QStringLiteral("import-mapping-target-oil_temperature")));
    click(dialog.findChild<QWidget*>(QStringLiteral("import-mapping-source-extra:oil_p")));
    click(dialog.findChild<QWidget*>(QStringLiteral("import-mapping-target-rpm")));
    click(dialog.findChild<QWidget*>(QStringLiteral("import-mapping-source-none")));
    // Readings 0, 10, 20 and so on are rejected, which is the number of samples divided by ten and
    // rounded up: 21 samples give (21 + 9) / 10 = 3.
    EXPECT_EQ(dialog.state().rejectedFor(T::oilTemperature), static_cast<std::int64_t>((item->parsed.samples.size() + 9) / 10));
    dialog.accept();
  }
  const auto set = logging_.recordsOf("session_import", "Import channel mapping set");
  // Four clicks but two records: the clicks on targets only change what is shown, and those on
  // sources set a mapping.
  ASSERT_EQ(set.size(), 2u);
  // The text follows the order of the targets, not of the clicks: rpm was decided last and comes
  // first.
  EXPECT_EQ(set[1].fields->find("mapping")->toText(), "rpm=none,oil_temperature=extra:oil_p");
  ASSERT_TRUE(testing::runLoopUntil([&] { return item->lapPreviewIsCurrent(); }));
  EXPECT_NE(item->lapPreviewMapping, firstPreview);
  // The preview has to belong to the mapping now on the item, that of the last click, even though
  // the first click had already asked for one.
  EXPECT_EQ(item->lapPreviewMapping, item->channelMapping);

  // Created from the item alone, so what it shows has to come from the mapping stored there and
  // not from the closed dialog.
  DesktopImportChannelMappingDialog reopened(imports->items()[0], setOnItem, window.get());
  EXPECT_EQ(reopened.state().mapping(), *item->channelMapping);
  EXPECT_EQ(reopened.state().choiceFor(T::rpm), ImportChannelChoice(ImportChannelFixedChoice::notMapped));
  EXPECT_TRUE(reopened.findChild<QPushButton*>(QStringLiteral("import-mapping-reset"))->isEnabled());
  // Waits for running previews, so that none is still at work when the controller is destroyed.
  ASSERT_TRUE(testing::runLoopUntil([&] { return !imports->previewsRunning(); }));
}

TEST_F(ChannelMappingDialogTest, ArabicMirrorsThePanes) {
  open(testing::rpmAndOilPressureItem(), "ar");
  EXPECT_EQ(dialog_->layoutDirection(), Qt::RightToLeft);
  auto* targets = find(QStringLiteral("import-mapping-target-rpm"));
  auto* sources = find(QStringLiteral("import-mapping-sources-rpm"));
  ASSERT_NE(targets, nullptr);
  ASSERT_NE(sources, nullptr);
  // The tiles sit in different panes, so their positions compare only after both are mapped to the
  // dialog. Larger x means further right: in Arabic the targets are at the right of their sources.
  EXPECT_GT(targets->mapTo(dialog_.get(), QPoint()).x(), sources->mapTo(dialog_.get(), QPoint()).x());
  EXPECT_EQ(find<QPushButton>(QStringLiteral("import-mapping-done"))->text(), QString::fromUtf8("تم"));
}

TEST_F(ChannelMappingDialogTest, Screenshots) {
  // Screenshots for review: QUORVANE_SCREENSHOT_DIR=<folder> under Xvfb (QT_QPA_PLATFORM=xcb xvfb-run -a …).
  const QString shots = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  // Without a folder the test ends here as skipped, so a normal run writes no files.
  if (shots.isEmpty()) GTEST_SKIP() << "no screenshot folder";
  desktopTheme().applyTo(*qApp);
  for (const char* language : {"en", "ar"}) {
    open(testing::rpmAndOilPressureItem(), language);
    dialog_->grab().save(QDir(shots).filePath(QStringLiteral("channel_mapping_%1.png").arg(language)));
    click(find(QStringLiteral("import-mapping-target-oil_temperature")));
    click(find(QStringLiteral("import-mapping-source-extra:oil_p")));
    // Scrolled so that the chosen target shows its warning beside the notice.
    auto* tile = find(QStringLiteral("import-mapping-target-oil_temperature"));
    // Walks up from the tile to the nearest scroll area and stops there, which needs no knowledge
    // of how the panes are nested. The margin of 120 pixels keeps some of the surroundings in
    // view.
    for (QWidget* up = tile; up != nullptr; up = up->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
        scroll->ensureWidgetVisible(tile, 0, 120);
        break;
      }
    }
    testing::drainEvents();
    dialog_->grab().save(QDir(shots).filePath(QStringLiteral("channel_mapping_losses_%1.png").arg(language)));
    // Dropped before the next language opens its own window, for the same reason as in the other
    // loops.
    dialog_.reset();
  }
}

}  // namespace
}  // namespace quorvane::desktop
