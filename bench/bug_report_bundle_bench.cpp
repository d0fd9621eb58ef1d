// Building a bug report's bundle from a full diagnostic log (the log keeps at
// most 50,000 entries): the log lines with their credential check, the zip in
// memory and its checksum, packed on a worker while the dialog shows its
// progress. Real time should stay well under a second at the log's limit; the
// CPU column is what the main loop itself spends (taking the snapshot).
#include <benchmark/benchmark.h>


#include "bench/support/qt_benchmark_main.h"
#include "bench/support/run_to_end.h"
#include "core/features/bug_report/data/bug_report_package_builder.h"

using namespace quorvane;
using namespace quorvane::bug_report;

static std::vector<DiagnosticLogEntry> fullLog(int count) {
  std::vector<DiagnosticLogEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  const DateTime start = DateTime::utc(2026, 6, 14, 9, 0, 0);
  for (int i = 0; i < count; ++i) {
    entries.push_back(DiagnosticLogEntry::make(
        start.plusMilliseconds(i * 1'500), DiagnosticLogLevel::Info, "session_import",
        "Imported session rows=" + std::to_string(i * 7),
        LogFields{{"format", "vbo"}, {"rows", std::int64_t{i * 7}}, {"elapsedMs", std::int64_t{i % 900}}}));
  }
  return entries;
}

static void BM_BundleFromFullLog(benchmark::State& state) {
  const auto entries = fullLog(static_cast<int>(state.range(0)));
  BugReportPackageBuilder builder([&entries] { return entries; },
                                  []() -> QCoro::Task<BugReportAppInfo> { co_return BugReportAppInfo{"Quorvane", "q", "1", "2"}; },
                                  [] { return BugReportRuntime{"12", "en_GB"}; });
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const auto package = bench::runToEnd(builder.build(DateTime::nowUtc(), BugReportDraft::make("Summary", "", "", false),
                                                       "bug_1_abcd", BugReportUser{}));
    bytes = package.sizeBytes();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bundle_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BundleFromFullLog)->Arg(1'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInQtApplication(argc, argv); }
