#include "desktop/platform/desktop_composition_root.h"

#include <gtest/gtest.h>

#include "core/platform/observability/app_observability.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

class NullRecorder : public PerformanceTraceRecorder {
 public:
  QCoro::Task<std::unique_ptr<PerformanceTrace>> start(std::string, TraceAttributes, TraceMetrics) override {
    co_return std::unique_ptr<PerformanceTrace>();
  }
};

class CompositionRootTest : public ::testing::Test {
 protected:
  void TearDown() override {
    AppObservability::setBackend(nullptr);
    PerformanceMonitor::setRecorder(nullptr);
  }

  std::vector<DiagnosticLogEntry> capabilityRecords() {
    std::vector<DiagnosticLogEntry> records;
    for (auto& entry : logging.log().visibleEntriesSnapshot()) {
      if (entry.message == "Desktop capabilities resolved.") records.push_back(entry);
    }
    return records;
  }

  testing::ScopedAppLogging logging;
};

TEST_F(CompositionRootTest, LogsItsCapabilityRecordOnceWithTheFieldsInOrder) {
  DesktopCompositionRoot root;
  root.capabilities = DesktopCapabilities::host();
  root.install();

  const auto records = capabilityRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].scope, "startup");
  EXPECT_EQ(records[0].level, DiagnosticLogLevel::Info);
  const LogFields expected{
      {"callableFunctions", true},
      {"crashReporting", true},
      {"socialSignIn", true},
      {"chaseMapExport", true},
      {"selfUpdate", true},
      {"installedCallables", false},
      {"installedObservability", false},
      {"installedPerformance", false},
      {"installedChasePrerenderer", false},
      {"nativeVideoExport", true},
      {"installedVideoExport", false},
      {"installedUpdater", false},
  };
  ASSERT_TRUE(records[0].fields.has_value());
  EXPECT_EQ(*records[0].fields, expected);
}

TEST_F(CompositionRootTest, InstallsTheBackendsItIsGivenAndKeepsTheFacadesOtherwise) {
  auto backend = std::make_shared<NoopObservabilityBackend>();
  auto recorder = std::make_shared<NullRecorder>();
  DesktopCompositionRoot{DesktopCapabilities::host(), backend, recorder}.install();
  EXPECT_EQ(AppObservability::backend(), backend);
  EXPECT_EQ(PerformanceMonitor::recorder(), recorder);

  // Without a backend the installed one stays; without a recorder traces stop.
  DesktopCompositionRoot{DesktopCapabilities::host(), nullptr, nullptr}.install();
  EXPECT_EQ(AppObservability::backend(), backend);
  EXPECT_EQ(PerformanceMonitor::recorder(), nullptr);

  const auto records = capabilityRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(*records[0].fields->find("installedObservability"), LogValue(true));
  EXPECT_EQ(*records[0].fields->find("installedPerformance"), LogValue(true));
  EXPECT_EQ(*records[1].fields->find("installedObservability"), LogValue(false));
  EXPECT_EQ(*records[1].fields->find("selfUpdate"), LogValue(true));
}

}  // namespace
}  // namespace quorvane::desktop
