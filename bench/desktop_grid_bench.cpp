// The data grid's two hot paths: sorting a page's rows by a text column, and
// painting one viewport of 40 rows.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <optional>
#include <random>
#include <vector>

#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_data_grid.h"
#include "bench/support/widget_benchmark_main.h"

namespace quorvane::desktop {
namespace {

// Names the sortable columns for both benchmarks. makeSessions generates the rows; one benchmark
// orders them through compareSessions, and the other turns them into cells and renders the grid
// into an image. Generation and grid setup happen before the timed loops.
enum class Column { track, car, laps, best };

struct Session {
  QString id;
  QString track;
  QString trackKey;  // folded once, as a page keeps its text sort keys
  QString car;
  int laps = 0;
  std::optional<double> best;
};

std::vector<Session> makeSessions(int count) {
  static const char* tracks[] = {"Hillside Raceway", "Bay Ring",   "Old Airfield", "Northern Loop",
                                 "Valley Circuit",   "Coast Park", "Lakeside",     "Quarry Hill"};
  static const char* cars[] = {"Hatchback 1.6", "Roadster", "Coupe GT", "Saloon 2.0 Turbo", "Kart"};
  // The fixed seed gives the same rows on every run, which keeps timings comparable. Adding or
  // removing a draw changes every value drawn after it.
  std::mt19937 random(42);
  std::vector<Session> sessions;
  sessions.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    Session s;
    s.id = QStringLiteral("session-%1").arg(i);
    s.track = QStringLiteral("%1 %2").arg(QLatin1String(tracks[random() % 8])).arg(random() % 1000);
    s.trackKey = s.track.toCaseFolded();
    s.car = QLatin1String(cars[random() % 5]);
    s.laps = static_cast<int>(random() % 30);
    // About one session in ten keeps no best lap; the others get 80.000 to 99.999.
    if (random() % 10 != 0) s.best = 80.0 + (random() % 20000) / 1000.0;
    sessions.push_back(std::move(s));
  }
  return sessions;
}

// Returns a negative, zero or positive number for ascending order.
int compareSessions(Column c, const Session& a, const Session& b) {
  switch (c) {
    case Column::track:
      return a.trackKey.compare(b.trackKey);
    case Column::car:
      return a.car.compare(b.car, Qt::CaseInsensitive);
    case Column::laps:
      // The subtraction cannot overflow, because generated lap counts run from 0 to 29.
      return a.laps - b.laps;
    case Column::best:
      // Both values are dereferenced unchecked, so rows without a best lap must be kept away from
      // this case. The predicate passed to sortDesktopGridRows marks them.
      return *a.best < *b.best ? -1 : (*a.best > *b.best ? 1 : 0);
  }
  return 0;
}

void BM_SortTenThousandRowsByText(benchmark::State& state) {
  const auto sessions = makeSessions(10'000);
  bool ascending = true;
  for (auto _ : state) {
    auto sorted = sortDesktopGridRows(sessions, DesktopGridSort<Column>{Column::track, ascending}, compareSessions,
                                      [](Column c, const Session& s) { return c == Column::best && !s.best; });
    benchmark::DoNotOptimize(sorted.data());
    // Alternating the direction times both orders. Each pass starts from the same unsorted
    // sessions, never from the previous result.
    ascending = !ascending;
  }
}
BENCHMARK(BM_SortTenThousandRowsByText)->Unit(benchmark::kMillisecond);

void BM_PaintFortyRowViewport(benchmark::State& state) {
  const auto sessions = makeSessions(10'000);
  DesktopGridInputs<Column, Session> in;
  in.identifier = QStringLiteral("sessions");
  in.columnName = [](Column c) { return QString::number(static_cast<int>(c)); };
  in.columns.resize(4);
  in.columns[0] = {Column::track, QStringLiteral("Track"), 3};
  in.columns[0].cell = [](const Session& s) { return DesktopGridCell{s.track}; };
  in.columns[1] = {Column::car, QStringLiteral("Car"), 2};
  in.columns[1].cell = [](const Session& s) { return DesktopGridCell{s.car}; };
  in.columns[2] = {Column::laps, QStringLiteral("Laps"), 1, 64.0};
  in.columns[2].alignEnd = true;
  in.columns[2].cell = [](const Session& s) { return DesktopGridCell{QString::number(s.laps), {}, true}; };
  in.columns[3] = {Column::best, QStringLiteral("Best lap"), 2};
  in.columns[3].alignEnd = true;
  in.columns[3].cell = [](const Session& s) {
    return DesktopGridCell{s.best ? QString::number(*s.best, 'f', 3) : QStringLiteral("–"), {}, true};
  };
  for (const auto& s : sessions) in.entries.push_back(DesktopGridRow<Session>{s});
  in.rowId = [](const Session& s) { return s.id; };
  in.sort = {Column::track, true};
  // Needs at least four generated sessions.
  in.selectedId = sessions[3].id;
  in.onSelect = [](const Session&) {};
  in.onOpen = [](const Session&) {};
  in.disclosureTooltip = QStringLiteral("Open");
  in.rowHeight = 30;
  in.headerHeight = 26;

  DesktopDataGrid grid;
  // The inputs are moved from here, so any further setting must be made above this line.
  configureDesktopGrid(grid, std::move(in));
  // The header plus forty rows, 26 + 1200 = 1226 pixels high. These numbers must follow
  // headerHeight and rowHeight, or the viewport no longer shows forty rows.
  grid.resize(960, 26 + 40 * 30);
  grid.show();
  // Handles the pending show and layout events now, so that they do not fall into the first timed
  // pass.
  QApplication::processEvents();
  QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
  int offset = 0;
  for (auto _ : state) {
    // Each pass paints another stretch of rows, as scrolling would.
    grid.table()->verticalScrollBar()->setValue(offset);
    // Moves on by 1200, forty rows of 30, and returns to 0 after 225 passes. The largest offset is
    // 268,800, or row 8,960, so a full forty rows still follow it among the 10,000.
    offset = (offset + 40 * 30) % (9'000 * 30);
    QPainter painter(&image);
    grid.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_PaintFortyRowViewport)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::desktop

// Widgets need a running QApplication, so the benchmarks start through this helper and not through
// the library's stock main.
int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInWidgetApplication(argc, argv); }
