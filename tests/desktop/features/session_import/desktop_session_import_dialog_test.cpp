/*
 * Drives the session import dialog as a user would, by clicking named widgets and pressing keys,
 * and checks its views, results and log records. make() wires a controller to scripted files,
 * tracks, cars and a sink; open() shows the dialog over a window; chooseAndReview() picks the
 * files and waits for the analysis. Dialog and controller run as coroutines on the Qt event loop,
 * so tests pump events and wait for a phase or for done. The end-to-end test uses the real file
 * panel and library instead. The last two tests save images and are skipped without a target
 * folder.
 */
#include "desktop/features/session_import/desktop_session_import_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QTest>
#include <QListWidget>
#include <QToolButton>
#include <fstream>
#include <functional>

#include "core/platform/async/completer.h"
#include "desktop/features/session_library/zizad_ariva_session_library.h"
#include "desktop/theme/desktop_theme.h"
#include "core/platform/preferences/preferences_store.h"
#include "ui/session_import/session_import_pickers.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"
#include "tests/core/features/session_import/data/scripted_imported_session_sink.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/temp_home.h"

namespace quorvane::desktop {
namespace {

using session_import::PickedImportBytes;
using session_import::SessionImportController;
using session_import::SessionImportControllerDeps;
using session_import::SessionImportPhase;
using testing::await;
using testing::drainEvents;
using testing::runLoopUntil;

TestTrackPtr circuitTrack() {
  auto track = std::make_shared<TestTrack>();
  track->id = "synthetic";
  track->name = "Synthetic Ring";
  // Takes its line from the circuit that drive() runs on, so the analysis can match the drive to
  // this track.
  track->startFinishLine = testing::SyntheticTrack::circuit().startFinishLine();
  return track;
}

// A second layout far away: a catalogue entry the driver may pick but no drive matches.
TestTrackPtr remoteTrack() {
  auto track = std::make_shared<TestTrack>();
  track->id = "north";
  track->name = "North Park";
  track->layoutId = "gp";
  track->layoutName = "GP";
  track->startFinishLine = TrackStartFinishLine{10.0, 10.0, 0.0, 12.0};
  return track;
}

// Generated once and shared, as the tests just read it. At 10 Hz consecutive samples are 100 ms
// apart, which the arithmetic on crossings further down relies on.
const testing::SyntheticSession& drive() {
  static const auto session =
      testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), {.rateHz = 10});
  return session;
}

using GatedSink = session_import::testing::ScriptedImportedSessionSink;

// Holds what one dialog run needs. A test may call make() and open() more than once: make()
// replaces the sink and controller, open() the window and the outcome fields, while pickGate,
// pickFails and cars keep their values until a test sets them.
class SessionImportDialogTest : public ::testing::Test {
 protected:
  void make(std::vector<PickedImportBytes> files, std::vector<TestTrackPtr> tracks = {circuitTrack()}) {
    sink = std::make_shared<GatedSink>();
    SessionImportControllerDeps deps;
    // files is copied into the closure, but pickGate and pickFails are read through this when the
    // pick runs, so a test can set them after make(). The gate is waited on first, then the
    // failure is thrown, and otherwise the files are returned.
    deps.pick = [this, files]() -> QCoro::Task<std::optional<std::vector<PickedImportBytes>>> {
      if (pickGate) co_await pickGate->future().wait();
      if (pickFails) throw std::runtime_error("unreadable");
      co_return files;
    };
    deps.loadTracks = [tracks]() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return tracks; };
    // Reads cars at load time, so assigning the garage after make() still takes effect.
    deps.loadCars = [this]() -> QCoro::Task<std::vector<settings::TrackCar>> { co_return cars; };
    deps.sink = sink;
    // A fixed now keeps results that depend on the current time the same on each run.
    deps.clock = [] { return DateTime::utc(2026, 5, 1, 10); };
    controller = std::make_shared<SessionImportController>(std::move(deps));
  }

  void open(const char* language = "en", session_import::SessionImportPageInputs page = {}) {
    window = testing::windowIn(language);
    window->setLayoutDirection(std::string_view(language) == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
    window->resize(1000, 900);
    window->show();
    page.use24Hour = true;
    // Cleared so that a second open() in one test cannot mistake the previous dialog's outcome for
    // its own.
    result.reset();
    done = false;
    // collect() runs the dialog's task and fills result, error and done when it ends. running
    // holds on to the task, since the dialog is still open when open() returns.
    running = testing::detail::collect(showDesktopSessionImportDialog(QPointer<QWidget>(window.get()), controller,
                                                              std::move(page)),
                               &result, &error, &done);
    drainEvents();
    dialog = window->findChild<DesktopSessionImportDialog*>();
    ASSERT_NE(dialog, nullptr);
  }

  // Looks through the whole widget tree by object name and returns null when nothing of type W has
  // it. Views are rebuilt as the state changes, so a pointer from before a click may be stale;
  // look the widget up again.
  template <typename W = QWidget>
  W* find(const QString& name) const {
    return dialog->findChild<W*>(name);
  }
  // A missing label gives an empty text, so a comparison with an expected text fails instead of
  // crashing.
  QString textOf(const QString& name) const {
    auto* label = find<QLabel>(name);
    return label != nullptr ? label->text() : QString();
  }
  // QAbstractButton covers push buttons, tool buttons and check boxes. Events are drained
  // afterwards so that work the click has queued runs before the next lookup.
  void click(const QString& name) {
    auto* button = find<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    button->click();
    drainEvents();
  }
  // Waits for the loading phase and the previews to end, not for the review itself: a failed pick
  // ends in the failed phase and returns here as well. Callers that need the review check the
  // phase or the items.
  void chooseAndReview() {
    click(QStringLiteral("session-import-choose-files"));
    ASSERT_TRUE(runLoopUntil([&] {
      return controller->phase() != SessionImportPhase::loading && !controller->previewsRunning();
    }));
    drainEvents();
  }
  // Sent straight to the dialog, so it works without keyboard focus or an active window.
  void pressEscape() {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    drainEvents();
  }

  testing::ScopedAppLogging logging;
  std::shared_ptr<GatedSink> sink;
  // While null the pick answers at once; a set gate holds the dialog in its loading phase until it
  // is completed.
  std::shared_ptr<Completer<void>> pickGate;
  bool pickFails = false;
  std::vector<settings::TrackCar> cars;
  std::shared_ptr<SessionImportController> controller;
  std::unique_ptr<QWidget> window;
  QPointer<DesktopSessionImportDialog> dialog;
  // Stays empty until the dialog ends. An engaged but empty list means it closed with nothing
  // imported.
  std::optional<std::vector<SessionRecordingSummary>> result;
  std::exception_ptr error;
  bool done = false;
  QCoro::Task<void> running;
};

TEST_F(SessionImportDialogTest, EachPhaseShowsItsViewAndTheImportCannotBeClosed) {
  make({{"drive.csv", testing::raceChronoCsvOf(drive())}});
  // The gate holds the pick open long enough to see the progress view, which could otherwise pass
  // before the first check.
  pickGate = std::make_shared<Completer<void>>();
  open();
  EXPECT_EQ(dialog->size(), QSize(720, 760));
  EXPECT_NE(find(QStringLiteral("session-import-intro")), nullptr);

  click(QStringLiteral("session-import-choose-files"));
  EXPECT_EQ(textOf(QStringLiteral("session-import-progress-text")), QStringLiteral("Analysing files…"));
  pickGate->complete();
  ASSERT_TRUE(runLoopUntil([&] { return controller->phase() == SessionImportPhase::review && !controller->previewsRunning(); }));
  drainEvents();
  auto* confirm = find<QPushButton>(QStringLiteral("desktop-import-confirm"));
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->text(), QStringLiteral("Import 1 session"));
  EXPECT_TRUE(dialog->property("expanded").isNull());
  EXPECT_TRUE(find(QStringLiteral("session-import-card-0"))->property("expanded").toBool()) << "a single card never collapses";
  EXPECT_EQ(find(QStringLiteral("session-import-card-0-expand")), nullptr);
  EXPECT_EQ(textOf(QStringLiteral("session-import-card-0-track")), QStringLiteral("Synthetic Ring"));

  // Holds the sink's write so that the importing phase lasts while the attempts to close are made.
  sink->gate = std::make_shared<Completer<void>>();
  confirm->click();
  ASSERT_TRUE(runLoopUntil([&] { return controller->phase() == SessionImportPhase::importing; }));
  drainEvents();
  EXPECT_EQ(textOf(QStringLiteral("session-import-progress-text")), QStringLiteral("Importing…"));
  // Escape, the close button and the back control are all refused while sessions are written.
  pressEscape();
  dialog->close();
  dialog->reject();
  click(QStringLiteral("session-import-back"));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(done);

  sink->gate->complete();
  ASSERT_TRUE(runLoopUntil([&] { return controller->phase() == SessionImportPhase::complete; }));
  drainEvents();
  EXPECT_EQ(textOf(QStringLiteral("session-import-complete-text")), QStringLiteral("Import complete"));
  click(QStringLiteral("session-import-done"));
  ASSERT_TRUE(runLoopUntil([&] { return done; }));
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ(result->front().id, sink->memory.saved.front().id);
  const auto closed = logging.recordsOf("desktop.session_import", "Session import closed.");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(*closed[0].fields->find("imported"), LogValue(std::int64_t{1}));
  EXPECT_EQ(*closed[0].fields->find("phase"), LogValue(std::string("complete")));
}

TEST_F(SessionImportDialogTest, ClosingFromTheReviewReturnsNothing) {
  make({{"drive.csv", testing::raceChronoCsvOf(drive())}});
  open();
  chooseAndReview();
  pressEscape();
  ASSERT_TRUE(runLoopUntil([&] { return done; }));
  EXPECT_TRUE(result && result->empty());
  const auto closed = logging.recordsOf("desktop.session_import", "Session import closed.");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(*closed[0].fields->find("imported"), LogValue(std::int64_t{0}));
  EXPECT_EQ(*closed[0].fields->find("phase"), LogValue(std::string("review")));
  EXPECT_TRUE(sink->memory.saved.empty());
}

// The application's root view sits inside a host window that carries no language of its own: the dialog,
// opened over that window, speaks the language of the view that opened it.
TEST_F(SessionImportDialogTest, OpenedFromAViewInsideAHostWindowItSpeaksTheViewsLanguage) {
  make({{"drive.csv", testing::raceChronoCsvOf(drive())}});
  QWidget host;
  auto* view = new QWidget(&host);
  const std::shared_ptr<const l10n::AppLocalizations> arabic =
      l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  // The language scope is installed on the view, not on host, so a dialog that asked its parent
  // window for a language would not find Arabic.
  l10n::LocalizationScope::install(view, arabic);
  host.resize(1000, 900);
  host.show();
  auto showing = showDesktopSessionImportDialog(QPointer<QWidget>(view), controller);
  drainEvents();
  dialog = host.findChild<DesktopSessionImportDialog*>();
  ASSERT_NE(dialog, nullptr);
  const auto title = arabic->sessionImportTitle();
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  EXPECT_EQ(dialog->layoutDirection(), Qt::RightToLeft);
  // Compares addresses: the page must use the very object the view has, not another set of texts
  // for the same language.
  EXPECT_EQ(&l10n::l10n(dialog->page()), arabic.get());
  dialog->reject();
  // host lives on this stack frame, so the dialog's task has to end before the test returns.
  await(std::move(showing));
}

TEST_F(SessionImportDialogTest, FailedViewPerErrorKindAndRetryPicksAgain) {
  struct Case {
    const char* what;
    std::vector<PickedImportBytes> files;
    bool pickFails;
    int failSave;
    QString text;
  } cases[] = {
      {"unreadable pick", {{"drive.csv", "x"}}, true, 0, QStringLiteral("Could not read the selected files.")},
      {"nothing importable", {{"notes.txt", "hello"}}, false, 0, QStringLiteral("No importable sessions were found.")},
      {"a failing write", {{"a.csv", testing::raceChronoCsvOf(drive())}, {"b.csv", testing::raceChronoCsvOf(drive(), 1777639600, 40)}},
       false, 2, QStringLiteral("Import failed after 1 of 2 sessions.")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    make(c.files);
    // Set on each pass, after make(): pickFails is a fixture field that would keep the last case's
    // value, and failSave belongs to the sink make() has just created.
    pickFails = c.pickFails;
    sink->failSave = c.failSave;
    open();
    chooseAndReview();
    // Just the third case gets here. Its two drives are both included explicitly, so the batch
    // holds two writes; with failSave at 2 the first is stored and the second fails, giving "after
    // 1 of 2".
    if (controller->phase() == SessionImportPhase::review) {
      for (std::size_t i = 0; i < controller->items().size(); ++i) controller->setIncluded(i, true);
      drainEvents();
      click(QStringLiteral("desktop-import-confirm"));
      ASSERT_TRUE(runLoopUntil([&] { return controller->phase() == SessionImportPhase::failed; }));
      drainEvents();
    }
    ASSERT_EQ(controller->phase(), SessionImportPhase::failed);
    EXPECT_EQ(textOf(QStringLiteral("session-import-failed-text")), c.text);
    EXPECT_EQ(find<QPushButton>(QStringLiteral("session-import-retry"))->text(), QStringLiteral("Try again"));
    dialog->reject();
    ASSERT_TRUE(runLoopUntil([&] { return done; }));
    // Only what the store holds comes back: the session written before the failure.
    EXPECT_EQ(result->size(), sink->memory.saved.size());
  }
}

TEST_F(SessionImportDialogTest, CardsOfABatch) {
  // The second file lies on no catalogue track: it needs attention and cannot be imported.
  const std::string first = testing::raceChronoCsvOf(drive());
  std::string elsewhere = first;
  // Both files carry the same drive. The NMEA form has no date, which is what keeps the second
  // card out of the import count.
  make({{"a.csv", first}, {"b.nmea", testing::nmeaGgaOf(drive())}});
  open();
  chooseAndReview();
  ASSERT_EQ(controller->items().size(), 2u);
  const auto items = controller->items();
  EXPECT_EQ(find<QPushButton>(QStringLiteral("desktop-import-confirm"))->text(), QStringLiteral("Import 1 of 2 sessions"));

  // The NMEA card has no date: open, its box unchecked and disabled, the start row asking for a date.
  auto* nmeaCard = find(QStringLiteral("session-import-card-1"));
  EXPECT_TRUE(nmeaCard->property("expanded").toBool());
  // No expand button: a card that needs attention stays open and cannot be folded away.
  EXPECT_EQ(find(QStringLiteral("session-import-card-1-expand")), nullptr);
  auto* box = find<QCheckBox>(QStringLiteral("session-import-card-1-include"));
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(box->isEnabled());
  EXPECT_EQ(textOf(QStringLiteral("session-import-card-1-start")),
            QStringLiteral("The file has no date. Set one to import this session."));
  EXPECT_EQ(find<QPushButton>(QStringLiteral("session-import-card-1-set-start"))->text(), QStringLiteral("Set date"));

  // The CSV card is fine: collapsed to its summary, and it stays open across rebuilds once opened.
  EXPECT_FALSE(find(QStringLiteral("session-import-card-0"))->property("expanded").toBool());
  EXPECT_TRUE(textOf(QStringLiteral("session-import-card-0-summary")).startsWith(QStringLiteral("Synthetic Ring · ")));
  click(QStringLiteral("session-import-card-0-expand"));
  EXPECT_TRUE(find(QStringLiteral("session-import-card-0"))->property("expanded").toBool());
  find<QCheckBox>(QStringLiteral("session-import-card-0-include"))->click();
  drainEvents();
  EXPECT_FALSE(items[0]->included);
  EXPECT_TRUE(find(QStringLiteral("session-import-card-0"))->property("expanded").toBool());
  // Neither session is included now, so the button loses its count and is disabled.
  EXPECT_EQ(find<QPushButton>(QStringLiteral("desktop-import-confirm"))->text(), QStringLiteral("Import"));
  EXPECT_FALSE(find<QPushButton>(QStringLiteral("desktop-import-confirm"))->isEnabled());

  // A new batch brings new cards, collapsed again.
  dialog->reject();
  ASSERT_TRUE(runLoopUntil([&] { return done; }));
  // make() is not called again, so the same controller serves the second dialog and picks the same
  // files.
  open();
  chooseAndReview();
  EXPECT_FALSE(find(QStringLiteral("session-import-card-0"))->property("expanded").toBool());
  dialog->reject();
  ASSERT_TRUE(runLoopUntil([&] { return done; }));
}

TEST_F(SessionImportDialogTest, CarTileOnlyWithGarageCarsAndThePickedCarAppliesToTheBatch) {
  make({{"drive.csv", testing::raceChronoCsvOf(drive())}});
  open();
  chooseAndReview();
  EXPECT_EQ(find(QStringLiteral("session-import-car")), nullptr);
  dialog->reject();
  ASSERT_TRUE(runLoopUntil([&] { return done; }));

  make({{"drive.csv", testing::raceChronoCsvOf(drive())}});
  settings::TrackCar gt;
  gt.id = "gt";
  gt.name = "GT <3>";
  cars = {gt};
  // The marker tells a picker that was not called from one called without a selection, which would
  // store nullopt.
  std::optional<std::string> offeredSelection = std::string("unset");
  session_import::SessionImportPageInputs page;
  page.pickCar = [&offeredSelection](QPointer<QWidget>, std::vector<settings::TrackCar> offered,
                                     std::optional<std::string> selected) -> QCoro::Task<std::optional<settings::TrackCar>> {
    offeredSelection = selected;
    co_return offered.front();
  };
  open("en", page);
  chooseAndReview();
  auto* tile = find<QPushButton>(QStringLiteral("session-import-car"));
  ASSERT_NE(tile, nullptr);
  tile->click();
  ASSERT_TRUE(runLoopUntil([&] { return offeredSelection != std::optional<std::string>("unset"); }));
  drainEvents();
  // The picker was handed "gt" before it returned a car, so the single garage car was already the
  // batch's selection.
  EXPECT_EQ(offeredSelection, controller->selectedCar()->id) << "the picker marks the batch's car";
  EXPECT_EQ(controller->selectedCar()->id, "gt");
  EXPECT_TRUE(find<QPushButton>(QStringLiteral("session-import-car"))->text().endsWith(QStringLiteral("GT <3>")));
  dialog->reject();
  ASSERT_TRUE(runLoopUntil([&] { return done; }));
}

TEST_F(SessionImportDialogTest, TrackNamesAreShownAsPlainText) {
  auto marked = circuitTrack();
  // Copies the circuit with its start/finish line and changes just the name, so the drive still
  // matches this track.
  auto named = std::make_shared<TestTrack>(*marked);
  named->name = "<b>Ring</b>";
  make({{"drive.csv", testing::raceChronoCsvOf(drive())}}, {named});
  open();
  chooseAndReview();
  auto* label = find<QLabel>(QStringLiteral("session-import-card-0-track"));
  ASSERT_NE(label, nullptr);
  // text() returns the raw string for rich text as well, so the format is what proves the tags
  // appear as letters.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), QStringLiteral("<b>Ring</b>"));
  dialog->reject();
  ASSERT_TRUE(runLoopUntil([&] { return done; }));
}

TEST_F(SessionImportDialogTest, TrackPickerSheetAndStaleStartTime) {
  make({{"drive.csv", testing::raceChronoCsvOf(drive())}}, {circuitTrack(), remoteTrack()});
  open();
  chooseAndReview();
  const auto item = controller->items()[0];

  // The sheet: 70 % of the dialog's height at its bottom, dragged up to at most 95 %, filtered by the query.
  click(QStringLiteral("session-import-card-0-change-track"));
  auto* sheet = dialog->findChild<session_import::SessionImportTrackPickerSheet*>();
  ASSERT_NE(sheet, nullptr);
  // The dialog is 760 high, so the sheet opens at about 532 and the drag below stops at 722,
  // however far it goes; the tolerance of 1 absorbs rounding.
  EXPECT_NEAR(sheet->height(), dialog->height() * 0.70, 1);
  sheet->dragBy(-2000);
  EXPECT_NEAR(sheet->height(), dialog->height() * 0.95, 1);
  EXPECT_EQ(sheet->list()->count(), 2);
  // Spaces around the query and its case are ignored: " NORTH " finds North Park and filters out
  // Synthetic Ring.
  sheet->searchField()->setText(QStringLiteral(" NORTH "));
  ASSERT_EQ(sheet->list()->count(), 1);
  // Emits the list's signal directly, as a click on the row would, without needing its position on
  // screen.
  sheet->list()->itemClicked(sheet->list()->item(0));
  ASSERT_TRUE(runLoopUntil([&] { return item->track && item->track->id == "north"; }));
  drainEvents();
  EXPECT_EQ(textOf(QStringLiteral("session-import-card-0-track")), QStringLiteral("North Park · GP"));

  // A start time answered after the batch was replaced changes nothing.
  auto dateGate = std::make_shared<Completer<void>>();
  dialog->reject();
  ASSERT_TRUE(runLoopUntil([&] { return done; }));
  session_import::SessionImportPageInputs page;
  // The date answer waits on the gate while the time answer comes at once, so the test decides
  // when the start time could be applied.
  page.pickDate = [dateGate](QPointer<QWidget>, session_import::SessionImportDateBounds)
      -> QCoro::Task<std::optional<DateTime>> {
    co_await dateGate->future().wait();
    co_return DateTime::local(2024, 6, 1);
  };
  page.pickTime = [](QPointer<QWidget>, DateTime, bool) -> QCoro::Task<std::optional<std::pair<int, int>>> {
    co_return std::make_pair(9, 0);
  };
  open("en", page);
  chooseAndReview();
  // Holding the pointer keeps the replaced item alive, so it can be checked after the controller
  // has dropped it.
  const auto stale = controller->items()[0];
  const auto before = stale->startedAt();
  click(QStringLiteral("session-import-card-0-set-start"));
  auto replacing = controller->pickAndAnalyze();  // a new batch replaces the item meanwhile
  ASSERT_TRUE(runLoopUntil([&] { return controller->items().size() == 1 && controller->items()[0] != stale; }));
  dateGate->complete();
  drainEvents();
  EXPECT_EQ(stale->startedAt(), before);
  EXPECT_FALSE(controller->items()[0]->startedAtOverride);
  dialog->reject();
  ASSERT_TRUE(runLoopUntil([&] { return done; }));
}

TEST_F(SessionImportDialogTest, ASecondImportCommandWhileOpenDoesNothing) {
  make({{"drive.csv", testing::raceChronoCsvOf(drive())}});
  window = testing::windowIn("en");
  window->show();
  // The command itself remembers that an import is open, so both calls have to go through the same
  // object.
  DesktopSessionImportCommand command;
  int handed = 0;
  auto imported = [&handed](std::vector<SessionRecordingSummary> sessions) -> QCoro::Task<void> {
    handed += static_cast<int>(sessions.size());
    co_return;
  };
  bool firstDone = false;
  std::exception_ptr failure;
  auto first = testing::detail::collectVoid(command.run(QPointer<QWidget>(window.get()), controller, imported), &failure, &firstDone);
  drainEvents();
  EXPECT_TRUE(command.importing());
  auto second = command.run(QPointer<QWidget>(window.get()), controller, imported);
  drainEvents();
  EXPECT_EQ(window->findChildren<DesktopSessionImportDialog*>().size(), 1);
  window->findChild<DesktopSessionImportDialog*>()->reject();
  ASSERT_TRUE(runLoopUntil([&] { return firstDone; }));
  // The flag has to drop once the dialog ends, or the next command would do nothing.
  EXPECT_FALSE(command.importing());
  EXPECT_EQ(handed, 0) << "nothing imported, nothing to select";
}

// The whole road on a fresh data folder: the real library and its import sink, the open-files panel answered
// with a RaceChrono CSV and an NMEA log without a date, the date set, both imported into sessions.db.
TEST_F(SessionImportDialogTest, EndToEndIntoTheSessionLibrary) {
  testing::TempHome home;
  auto library = std::make_shared<ZizadArivaSessionLibrary>(ZizadArivaSessionLibrary::Config{
      home.path(), std::make_shared<InMemoryPreferencesStore>(), nullptr, nullptr, nullptr, nullptr});
  await(library->openStores());
  const auto folder = home.path() / "logs";
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the panel reads it.
  std::ofstream(folder / "drive.csv") << testing::raceChronoCsvOf(drive());
  testing::SyntheticSessionOptions receiver;
  // Half the rate of drive() and an explicit seed, so the log is not a copy of the CSV's readings.
  receiver.rateHz = 5;
  receiver.seed = 7;
  std::ofstream(folder / "receiver.nmea") << testing::nmeaGgaOf(
      testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), receiver));

  QPointer<QWidget> panelParent;
  SessionImportControllerDeps deps;
  // Captures panelParent by reference, because the dialog that becomes the parent does not exist
  // until open(). Qt's own panel is used instead of the platform's, as its widgets can be found
  // and filled in from code.
  deps.pick = [&panelParent] { return pickDesktopSessionImportFiles(panelParent, QFileDialog::DontUseNativeDialog); };
  deps.loadTracks = []() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return {circuitTrack()}; };
  deps.loadCars = []() -> QCoro::Task<std::vector<settings::TrackCar>> { co_return {}; };
  deps.sink = library->importSink();
  deps.clock = [] { return DateTime::nowUtc(); };
  controller = std::make_shared<SessionImportController>(std::move(deps));

  session_import::SessionImportPageInputs page;
  page.pickDate = [](QPointer<QWidget>, session_import::SessionImportDateBounds bounds)
      -> QCoro::Task<std::optional<DateTime>> {
    EXPECT_EQ(bounds.initial.day(), DateTime::nowLocal().day()) << "no start: the picker opens on today";
    co_return DateTime::local(2024, 6, 1);
  };
  page.pickTime = [](QPointer<QWidget>, DateTime base, bool) -> QCoro::Task<std::optional<std::pair<int, int>>> {
    // Returns the time it was offered, so the file's own time of day is kept and just the day
    // comes from the picker.
    co_return std::make_pair(base.hour(), base.minute());
  };
  open("en", page);
  panelParent = dialog.data();
  const QString startFolder = sessionImportPanelFolder();
  click(QStringLiteral("session-import-choose-files"));
  QFileDialog* panel = nullptr;
  // The condition stores the panel as it polls and waits until it is visible, so the checks below
  // act on a panel that is set up.
  ASSERT_TRUE(runLoopUntil([&] { return (panel = dialog->findChild<QFileDialog*>()) != nullptr && panel->isVisible(); }));
  // The panel names what it filters and opens where the last pick was (the home folder at first), not in the
  // folder the program happened to start from.
  EXPECT_EQ(panel->nameFilters(), QStringList{QStringLiteral("Logger files (*.csv *.gpx *.vbo *.txt *.nmea *.rcz)")});
  EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(startFolder).canonicalPath());
  EXPECT_TRUE(startFolder == QDir::homePath() || QDir(startFolder).exists());
  panel->setDirectory(QString::fromStdString(folder.string()));
  auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  // Several quoted names in the field are how Qt's panel takes a multiple selection; they are
  // resolved against the directory set above.
  name->setText(QStringLiteral("\"drive.csv\" \"receiver.nmea\""));
  // QFileDialog's accept() is protected, while QDialog's is public and virtual, so the cast allows
  // the call and still runs the override.
  static_cast<QDialog*>(panel)->accept();  // QFileDialog's own accept reads the typed names
  ASSERT_TRUE(runLoopUntil([&] { return controller->phase() == SessionImportPhase::review && !controller->previewsRunning(); }, std::chrono::seconds(30)));
  drainEvents();
  ASSERT_EQ(controller->items().size(), 2u);
  const auto nmea = controller->items()[1];
  EXPECT_EQ(QDir(sessionImportPanelFolder()).canonicalPath(), QDir(QString::fromStdString(folder.string())).canonicalPath())
      << "the next panel opens in the folder just picked from";
  EXPECT_TRUE(find(QStringLiteral("session-import-card-1"))->property("expanded").toBool());
  EXPECT_FALSE(nmea->canImport());

  click(QStringLiteral("session-import-card-1-set-start"));
  ASSERT_TRUE(runLoopUntil([&] { return nmea->canImport(); }));
  // 10:00 UTC of the file placed on the picked day.
  EXPECT_EQ(nmea->startedAt()->toUtc(), DateTime::utc(2024, 6, 1, 10)) << nmea->startedAt()->toUtc().toIso8601String()
      << " dup " << (nmea->duplicate ? int(*nmea->duplicate) : -1) << " incl " << nmea->included;
  drainEvents();
  auto* confirm = find<QPushButton>(QStringLiteral("desktop-import-confirm"));
  EXPECT_EQ(confirm->text(), QStringLiteral("Import 2 sessions"));
  confirm->click();
  ASSERT_TRUE(runLoopUntil([&] { return controller->phase() == SessionImportPhase::complete; }, std::chrono::seconds(30)));
  drainEvents();
  click(QStringLiteral("session-import-done"));
  ASSERT_TRUE(runLoopUntil([&] { return done; }));
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 2u);
  const auto closed = logging.recordsOf("desktop.session_import", "Session import closed.");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(*closed[0].fields->find("imported"), LogValue(std::int64_t{2}));
  EXPECT_EQ(*closed[0].fields->find("phase"), LogValue(std::string("complete")));

  // Reads the sessions back from the library, so the check covers what was stored and not just
  // what the dialog returned.
  const auto stored = await(library->loadSessions());
  ASSERT_EQ(stored.size(), 2u);
  for (const auto& session : stored) {
    EXPECT_FALSE(session.laps.empty()) << session.id;
    EXPECT_TRUE(std::filesystem::exists(home.path() / "sessions.db"));
  }
  // Closes the stores while the temporary home still exists.
  await(library->close());
}

// A row whose clock jumped to the year 2100 is left out, and the review says so in the page's language.
TEST_F(SessionImportDialogTest, ARowStampedFarInTheFutureIsLeftOutAndSaidSo) {
  std::string csv = testing::raceChronoCsvOf(drive());
  const auto spike = csv.find("\n1777539605.000,");
  ASSERT_NE(spike, std::string::npos);
  // One row of the drive gets the new stamp. Line break, ten digits, ".000" and comma make 16
  // characters, so just the time field changes. The search above must have succeeded, as replace()
  // throws for npos.
  csv.replace(spike, 16, "\n4102444800.000,");
  const QString shots = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (!shots.isEmpty()) desktopTheme().applyTo(*qApp);
  for (const char* language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    make({{"drive.csv", csv}});
    open(language);
    chooseAndReview();
    ASSERT_EQ(controller->items().size(), 1u);
    // 86,400,000 ms is one day. Had the 2100 row been kept, the session would span decades.
    EXPECT_LT(controller->items()[0]->parsed.durationMs(), 86'400'000);
    auto* card = find<QFrame>(QStringLiteral("session-import-warnings"));
    ASSERT_NE(card, nullptr);
    const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    const QString expected = QString::fromStdString(texts->sessionImportWarningFarFutureSamples(1));
    bool shown = false;
    for (auto* label : card->findChildren<QLabel*>()) shown = shown || label->text().contains(expected);
    EXPECT_TRUE(shown) << expected.toStdString();
    if (!shots.isEmpty()) {
      dialog->grab().save(QDir(shots).filePath(QStringLiteral("session_import_far_future_%1.png").arg(language)));
    }
    pressEscape();
    ASSERT_TRUE(runLoopUntil([&] { return done; }));
  }
}

// 3,000 rows at 10 Hz whose clock jumps a year ahead, is set 20 minutes ahead, or falls back to 10 s, at row
// 1,500: the review names the fault in the page's language before anything is stored, and keeps every row.
TEST_F(SessionImportDialogTest, AClockThatJumpsAheadOrGoesBackIsSaidSo) {
  using session_import::testing::generatedRaceChronoCsvClocked;
  // Rows are 0.1 s apart: row 1,499 is at 149.9 s and row 1,500, due at 150 s, lands 31,536,000 s
  // later. That is 365 days or 8,760 hours, the number the expected warning takes.
  const auto yearAhead = [](int i) { return i * 0.1 + (i >= 1'500 ? 365.0 * 86'400 : 0.0); };
  // 1,200 s are 20 minutes: row 1,500 reads 1,350 s instead of 150 s.
  const auto twentyMinutesAhead = [](int i) { return i * 0.1 + (i >= 1'500 ? 1'200.0 : 0.0); };
  // Row 1,500 restarts at 10.0 s after 149.9 s, so the stamps from 10.0 to 149.9 s occur twice, in
  // rows 100 to 1,499 and again from row 1,500.
  const auto backTo10s = [](int i) { return i < 1'500 ? i * 0.1 : 10.0 + (i - 1'500) * 0.1; };
  struct Case {
    const char* name;
    std::string csv;
    // A function rather than a text, because each case is checked in two languages and the wording
    // comes from that language's texts.
    std::function<std::string(const l10n::AppLocalizations&)> warning;
    std::size_t samples;
  };
  const std::vector<Case> cases{
      {"jump", generatedRaceChronoCsvClocked(3'000, yearAhead),
       [](const l10n::AppLocalizations& texts) { return texts.sessionImportWarningClockJumpedAhead(8'760); }, 3'000},
      {"ahead", generatedRaceChronoCsvClocked(3'000, twentyMinutesAhead),
       [](const l10n::AppLocalizations& texts) {
         return texts.sessionImportWarningClockSetAhead(texts.videoSyncClockAmountMinutes(20));
       },
       3'000},
      {"back", generatedRaceChronoCsvClocked(3'000, backTo10s),
       [](const l10n::AppLocalizations& texts) { return texts.sessionImportWarningClockSteppedBack(1); }, 3'000},
  };
  const QString shots = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (!shots.isEmpty()) desktopTheme().applyTo(*qApp);
  for (const auto& c : cases) {
    for (const char* language : {"en", "ar"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + language);
      make({{"session.csv", c.csv}});
      open(language);
      chooseAndReview();
      ASSERT_EQ(controller->items().size(), 1u);
      // No row may be lost, even where two rows carry the same time.
      EXPECT_EQ(controller->items()[0]->parsed.samples.size(), c.samples);
      auto* card = find<QFrame>(QStringLiteral("session-import-warnings"));
      ASSERT_NE(card, nullptr);
      const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
      const QString expected = QString::fromStdString(c.warning(*texts));
      const QString merged = QString::fromStdString(std::string(texts->sessionImportWarningMergedSamples()));
      bool shown = false;
      for (auto* label : card->findChildren<QLabel*>()) {
        shown = shown || label->text().contains(expected);
        // Stamps that repeat after a step back must not be reported as merged samples, since the
        // rows are kept.
        EXPECT_FALSE(label->text().contains(merged)) << label->text().toStdString();
      }
      EXPECT_TRUE(shown) << expected.toStdString();
      if (!shots.isEmpty()) {
        const QString name = QStringLiteral("session_import_clock_%1_%2.png").arg(c.name, language);
        dialog->grab().save(QDir(shots).filePath(name));
      }
      pressEscape();
      ASSERT_TRUE(runLoopUntil([&] { return done; }));
    }
  }
}

TEST_F(SessionImportDialogTest, Screenshots) {
  // Screenshots for review: QUORVANE_SCREENSHOT_DIR=<folder> under Xvfb (QT_QPA_PLATFORM=xcb xvfb-run -a …).
  const QString shots = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (shots.isEmpty()) GTEST_SKIP() << "no screenshot folder";
  desktopTheme().applyTo(*qApp);
  for (const char* language : {"en", "ar"}) {
    const auto path = [&](const char* name) { return QDir(shots).filePath(QStringLiteral("session_import_%1_%2.png").arg(name, language)); };
    make({{"drive.csv", testing::raceChronoCsvOf(drive())}, {"receiver.nmea", testing::nmeaGgaOf(drive())}},
         {circuitTrack(), remoteTrack()});
    open(language);
    dialog->grab().save(path("intro"));
    chooseAndReview();
    drainEvents();
    dialog->grab().save(path("review"));
    click(QStringLiteral("session-import-card-1-change-track"));
    auto* sheet = dialog->findChild<session_import::SessionImportTrackPickerSheet*>();
    ASSERT_NE(sheet, nullptr);
    drainEvents();
    // grab() renders a widget and its children, but not another window lying over it, so the sheet
    // is drawn on at its offset from the dialog.
    QPixmap composed = dialog->grab();
    {
      // The painter lives in its own block because it has to end before the pixmap is saved.
      QPainter painter(&composed);
      painter.drawPixmap(sheet->geometry().topLeft() - dialog->geometry().topLeft(), sheet->grab());
    }
    composed.save(path("track_picker"));
    sheet->reject();
    drainEvents();
    click(QStringLiteral("session-import-card-0-expand"));
    click(QStringLiteral("session-import-comparison-toggle"));
    dialog->grab().save(path("comparison"));
    click(QStringLiteral("desktop-import-confirm"));
    ASSERT_TRUE(runLoopUntil([&] { return controller->phase() == SessionImportPhase::complete; }, std::chrono::seconds(30)));
    drainEvents();
    dialog->grab().save(path("complete"));
    click(QStringLiteral("session-import-done"));
    ASSERT_TRUE(runLoopUntil([&] { return done; }));
  }
}

TEST_F(SessionImportDialogTest, ScreenshotsOfFileTrouble) {
  // The review of files that cannot all be imported: a drive too short to cross the line, a RaceChrono file cut
  // in a row, an empty file and a picture. QUORVANE_SCREENSHOT_DIR=<folder> under Xvfb, as above.
  const QString shots = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (shots.isEmpty()) GTEST_SKIP() << "no screenshot folder";
  desktopTheme().applyTo(*qApp);
  const auto crossings = drive().startFinishCrossingsMs();
  ASSERT_FALSE(crossings.empty());
  // Ten seconds past the first crossing, as a sample number: at 100 ms per sample a crossing at
  // 5,000 ms gives (5,000 + 10,000) / 100 = 150.
  const std::string midLap =
      testing::raceChronoCsvOf(drive(), 1777539600, static_cast<std::size_t>((crossings.front() + 10'000) / 100));
  std::size_t end = 0;
  // Steps end just past the 38th line break, so the short file ends with a complete line.
  for (int line = 0; line < 8 + 30; ++line) end = midLap.find('\n', end) + 1;
  const std::string whole = testing::raceChronoCsvOf(drive());
  // The length is given because the bytes contain zeros, at which a plain literal would be cut: 8
  // bytes of PNG signature, 4 of chunk length and 4 of IHDR make 16.
  const std::string picture = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(64, '\x7f');
  for (const char* language : {"en", "ar"}) {
    make({{"short.csv", midLap.substr(0, end)},
          {"cut.csv", whole.substr(0, whole.size() - 12)},
          {"empty.csv", ""},
          {"photo.png", picture}});
    open(language);
    chooseAndReview();
    drainEvents();
    dialog->grab().save(QDir(shots).filePath(QStringLiteral("session_import_file_trouble_%1.png").arg(language)));
    pressEscape();
    ASSERT_TRUE(runLoopUntil([&] { return done; }));
  }
}

}  // namespace
}  // namespace quorvane::desktop
