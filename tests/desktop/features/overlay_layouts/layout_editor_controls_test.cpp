// The editor controller's flags and deferred notifications, the inspector's number fields and the
// unrecorded-channels notice.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLocale>
#include <QTest>

#include "desktop/features/overlay_layouts/desktop_layout_editor_controller.h"
#include "desktop/features/overlay_layouts/layout_editor_fields.h"
#include "desktop/features/overlay_layouts/unrecorded_overlay_channels_notice.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::drainEvents;

// Stands in for the two asynchronous callbacks that attach takes. The co_return is what makes it a
// coroutine, and it finishes without waiting for anything.
QCoro::Task<void> nothing() { co_return; }

// The lambda captures this and the connection is tied to the controller alone, so the probe must
// not be copied or moved, and the controller must not emit changed once the probe is gone.
struct ControllerProbe {
  explicit ControllerProbe(DesktopLayoutEditorController& controller) {
    QObject::connect(&controller, &DesktopLayoutEditorController::changed, [this] { ++notifications; });
  }
  int notifications = 0;
};

// The running count tells the story: 1 after the first attach, 2 after the replacement, 3 after
// the flags change, 4 when saving starts and 5 after the final detach. Attach and detach notify
// from the event loop, while a changed update notifies at once.
TEST(LayoutEditorController, NotifiesAttachAndDetachAfterTheEventAndOnlyWhenTheyStillHold) {
  DesktopLayoutEditorController controller;
  ControllerProbe probe(controller);
  int undos = 0;
  auto attach = [&] { controller.attach(nothing, [] {}, nothing, [&] { ++undos; }); };

  attach();
  controller.update(false, false, false, false);  // a fresh editor's flags equal the cleared ones
  // This must be read before the events are drained, since it shows that attach has not emitted
  // from inside the call.
  EXPECT_EQ(probe.notifications, 0);
  drainEvents();
  EXPECT_EQ(probe.notifications, 1);
  EXPECT_TRUE(controller.canFinish());

  // Replaced within one event: one deferred notification, from the attach.
  controller.detach();
  attach();
  drainEvents();
  EXPECT_EQ(probe.notifications, 2);

  // The arguments are canRedo, canUndo, dirty and saving, in that order. Repeating the same four
  // values below leaves the count at 3.
  controller.update(false, true, true, false);
  EXPECT_EQ(probe.notifications, 3);
  controller.update(false, true, true, false);
  EXPECT_EQ(probe.notifications, 3);
  controller.undo();
  EXPECT_EQ(undos, 1);

  // Saving disables everything, Done and the breadcrumb included.
  controller.update(false, true, true, true);
  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  // An action without a callback is a disabled one, so an empty onPressed is what the test looks
  // for.
  for (const auto& action : controller.actions(*texts)) EXPECT_FALSE(action.onPressed) << action.id.toStdString();
  EXPECT_FALSE(controller.canFinish());

  controller.detach();
  // The flags are cleared inside detach itself; the notification alone waits for the event loop.
  EXPECT_FALSE(controller.isAttached() || controller.isDirty() || controller.canUndo() || controller.isSaving());
  drainEvents();
  EXPECT_EQ(probe.notifications, 5);
  // Detached: harmless.
  controller.undo();
  EXPECT_EQ(undos, 1);
  // With no editor attached, both calls must still return tasks that complete, or awaiting them
  // here would not end normally.
  quorvane::testing::await(controller.done());
  quorvane::testing::await(controller.save());
}

TEST(LayoutEditorController, ActionsFollowTheFlags) {
  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  DesktopLayoutEditorController controller;
  controller.attach(nothing, [] {}, nothing, [] {});
  // The first three fields are what the editor reports and the last four say which buttons should
  // then work. Undo and redo follow their own flags, save follows dirty, and done stays enabled as
  // long as nothing is being saved.
  struct Case {
    bool canUndo, canRedo, dirty;
    bool undo, redo, save, done;
  };
  const Case cases[] = {
      {false, false, false, false, false, false, true},  // just opened
      {true, false, true, true, false, true, true},      // one change
      {false, true, false, false, true, false, true},    // that change undone
  };
  for (const auto& c : cases) {
    // Redo comes before undo here, the reverse of the order in the struct.
    controller.update(c.canRedo, c.canUndo, c.dirty, false);
    const auto actions = controller.actions(*texts);
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(actions[0].id, QStringLiteral("layout-editor-undo"));
    EXPECT_EQ(static_cast<bool>(actions[0].onPressed), c.undo);
    EXPECT_EQ(static_cast<bool>(actions[1].onPressed), c.redo);
    EXPECT_EQ(static_cast<bool>(actions[2].onPressed), c.save);
    EXPECT_TRUE(actions[2].filled);
    EXPECT_EQ(static_cast<bool>(actions[3].onPressed), c.done);
    EXPECT_EQ(actions[3].label, QStringLiteral("Done"));
  }
}

// The text is read in the given locale, trimmed, rounded to two decimals and limited to 0 to 100;
// so " 33.333 " gives 33.33 and "-5" gives 0. No value comes back for text that is not a finite
// number, or when the result equals the current value, as with "12.5" over 12.5.
TEST(LayoutPercentText, ReadsLimitsAndRoundsInTheLocale) {
  struct Case {
    const char* locale;
    const char* text;
    double current;
    std::optional<double> applied;
  };
  const Case cases[] = {
      {"de", "12,5", 0, 12.5},     {"en", "12.5", 0, 12.5},   {"en", " 33.333 ", 0, 33.33},
      {"en", "-5", 10, 0.0},       {"en", "100.005", 0, 100.0}, {"en", "150", 0, 100.0},
      {"en", "abc", 10, std::nullopt}, {"en", "", 10, std::nullopt}, {"en", "inf", 10, std::nullopt},
      {"en", "nan", 10, std::nullopt}, {"en", "12.5", 12.5, std::nullopt}, {"fr", "7,25", 0, 7.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " '" + c.text + "'");
    const auto applied = committedLayoutPercent(QLocale(QString::fromLatin1(c.locale)), QString::fromUtf8(c.text), c.current);
    // Has to be an ASSERT: it ends the test on a mismatch, so the expected optional is not
    // dereferenced while empty.
    ASSERT_EQ(applied.has_value(), c.applied.has_value());
    if (applied) EXPECT_NEAR(*applied, *c.applied, 1e-9);
  }
}

TEST(LayoutPercentText, PrintsValuesAndSliderPercentagesInTheLocale) {
  struct Case {
    const char* locale;
    double value;
    const char* field;
  };
  // Fields show at most two decimals and drop trailing zeros: 33.333 prints as 33.33 and 30 as
  // plain 30.
  for (const auto& c : {Case{"en", 12.5, "12.5"}, Case{"en", 30, "30"}, Case{"en", 33.333, "33.33"},
                        Case{"de", 12.5, "12,5"}}) {
    EXPECT_EQ(formatLayoutPercentValue(QLocale(QString::fromLatin1(c.locale)), c.value), QString::fromUtf8(c.field))
        << c.locale << " " << c.value;
  }
  struct Slider {
    const char* locale;
    double fraction;
    QString text;
  };
  // Sliders hold fractions, so 0.125 reads as 12.5%. French and German put a no-break space before
  // the sign, which an ordinary space in the expected text would not match.
  const Slider sliders[] = {
      {"en", 0.74, QStringLiteral("74%")},
      {"en", 0.125, QStringLiteral("12.5%")},
      {"en", 0.745, QStringLiteral("74.5%")},
      {"en", 1.0, QStringLiteral("100%")},
      {"fr", 0.74, QStringLiteral("74\u00A0%")},
      {"de", 0.125, QStringLiteral("12,5\u00A0%")},
  };
  for (const auto& s : sliders) {
    EXPECT_EQ(formatLayoutSliderPercent(QLocale(QString::fromLatin1(s.locale)), s.fraction), s.text)
        << s.locale << " " << s.fraction;
  }
}

// Leaving the field is what commits its text, so the test needs a second widget to take the focus.
TEST(LayoutPercentField, CommitsOnceOnLeavingAndKeepsTheOldValueForBadText) {
  auto window = quorvane::testing::windowIn("en");
  std::vector<double> applied;
  auto* field = new LayoutPercentField(QLocale(QStringLiteral("en")), QStringLiteral("X"), QStringLiteral("Horizontal position"), 20, true,
                                       [&](double v) { applied.push_back(v); }, window.get());
  auto* other = new LayoutPercentField(QLocale(QStringLiteral("en")), QStringLiteral("Y"), QStringLiteral("Vertical position"), 0, true, {}, window.get());
  other->move(0, 40);
  window->show();
  QApplication::setActiveWindow(window.get());
  // Focus moves between widgets only in an active window; without this wait the field might not
  // gain or lose it, and nothing would be committed.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  struct Case {
    const char* typed;
    std::vector<double> reports;
    const char* shown;
  };
  const Case cases[] = {
      {"letters", {}, "20"},   // not a number: the old value comes back
      {"20", {}, "20"},        // the value already shown: nothing reported
      {"33.333", {33.33}, "33.33"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    applied.clear();
    field->setFocus();
    drainEvents();
    field->setText(QString::fromUtf8(c.typed));
    // Commits the typed text. "33.333" is reported once as 33.33, while "letters" and the
    // unchanged "20" report nothing and leave 20 on show.
    other->setFocus();
    drainEvents();
    EXPECT_EQ(applied, c.reports);
    EXPECT_EQ(field->text(), QString::fromUtf8(c.shown));
    // Plays the owner's part by handing the reported value back to the field. The other cases put
    // 20 back, so the next one starts from a known value.
    if (!c.reports.empty()) field->setValue(c.reports.back());
    if (c.reports.empty()) field->setValue(20);
  }
  // A change smaller than a millionth does not rewrite an unfocused field.
  field->setText(QStringLiteral("kept"));
  // The field holds 33.33 from the last case, and the difference of 0.0000005 is below the
  // threshold, so the text set by hand survives.
  field->setValue(33.3300005);
  EXPECT_EQ(field->text(), QStringLiteral("kept"));
}

// A known channel gets its translated name. Otherwise the part after the dot is used with
// underscores as spaces, so "logger.oil_pressure" becomes "oil pressure"; "weird." has nothing
// after its dot and is shown whole.
TEST(UnrecordedOverlayChannels, TheMessageCountsAndNamesEachChannel) {
  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  struct Case {
    std::vector<std::string> ids;
    QString message;
  };
  const Case cases[] = {
      {{"recorded.batteryVoltage"},
       QStringLiteral("This metric stays blank because this session did not record its channel:\nBattery voltage")},
      {{"logger.oil_pressure", "weird."},
       QStringLiteral("These metrics stay blank because this session did not record their channels:\noil pressure\nweird.")},
  };
  for (const auto& c : cases) EXPECT_EQ(unrecordedOverlayChannelsMessage(c.ids, *texts), c.message);

  auto window = quorvane::testing::windowIn("en");
  // The notices live on the stack but have the window as parent. Being declared after it, they are
  // destroyed first and leave its list of children, so the window does not delete them.
  UnrecordedOverlayChannelsNotice none({}, true, window.get());
  // The window has not been shown, so isVisible would be false for any notice; isHidden tells that
  // this one was hidden explicitly.
  EXPECT_TRUE(none.isHidden());
  UnrecordedOverlayChannelsNotice compact({"recorded.batteryVoltage", "x.fuel_rate"}, true, window.get());
  ASSERT_NE(compact.button(), nullptr);
  EXPECT_EQ(compact.button()->objectName(), QStringLiteral("unrecorded-overlay-channels-button"));
  EXPECT_EQ(compact.button()->toolTip(), compact.message());
  EXPECT_TRUE(compact.message().startsWith(QStringLiteral("These metrics")));
  UnrecordedOverlayChannelsNotice line({"recorded.batteryVoltage"}, false, window.get());
  EXPECT_EQ(line.objectName(), QStringLiteral("unrecorded-overlay-channels-line"));
}

// The session page builds its layout row before placing it: the notice made there reads its texts again where
// it stands once placed, so an Arabic page never shows the English tooltip.
TEST(UnrecordedOverlayChannels, ANoticeMadeBeforeItIsPlacedSpeaksTheLanguageOfWhereItStands) {
  const auto arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  const std::vector<std::string> ids{"recorded.batteryVoltage"};
  auto window = quorvane::testing::windowIn("ar");
  window->show();
  for (const bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "compact" : "line");
    // Made without a parent, the notice has no Arabic window to take its texts from yet. It
    // reaches one in two steps, first into the loose row and then with the row into the window.
    auto* notice = new UnrecordedOverlayChannelsNotice(ids, compact);
    auto* row = new QWidget;
    notice->setParent(row);
    row->setParent(window.get());
    // Giving a widget a new parent hides it, so the row has to be shown again even though the
    // window is already visible.
    row->show();
    quorvane::testing::drainEvents();
    const QString expected = unrecordedOverlayChannelsMessage(ids, *arabic);
    EXPECT_EQ(notice->message(), expected);
    if (compact) EXPECT_EQ(notice->button()->toolTip(), expected);
    // Deletes the notice along with its row, so the second pass starts with an empty window.
    delete row;
  }
}

}  // namespace
}  // namespace quorvane::desktop
