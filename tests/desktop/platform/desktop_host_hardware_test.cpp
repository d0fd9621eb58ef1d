#include "desktop/platform/desktop_host_hardware.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>
#include <stdexcept>

#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

TEST(DesktopHostHardware, MemoryIsRoundedToWholeGiB) {
  const std::int64_t gib = std::int64_t{1} << 30;
  const struct {
    std::int64_t bytes;
    std::int64_t expected;
  } cases[] = {
      {17'179'869'184, 16}, {25'769'803'776, 24}, {gib / 2 - 1, 0}, {gib / 2, 1}, {16 * gib - gib / 4, 16},
  };
  for (const auto& c : cases) EXPECT_EQ(memoryGiB(c.bytes), c.expected) << c.bytes;
}

// A root folder laid out like the parts of a Linux system the reader looks at.
class FakeLinuxRoot {
 public:
  void write(const std::string& relative, const std::string& text) {
    const fs::path file = root() / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  fs::path root() const { return fs::path(dir_.path().toStdString()); }

 private:
  QTemporaryDir dir_;
};

TEST(LinuxHostSystemValues, ReadsLinuxsOwnFiles) {
  FakeLinuxRoot fake;
  fake.write("proc/meminfo", "MemTotal:       16318480 kB\nMemFree:         1000000 kB\n");
  fake.write("proc/cpuinfo",
             "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz\n"
             "\nprocessor\t: 1\nmodel name\t: Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz\n");
  fake.write("sys/devices/virtual/dmi/id/product_name", "ThinkPad T480\n");
  fake.write("etc/os-release",
             "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
  fake.write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");

  LinuxHostSystemValues values(fake.root());
  EXPECT_EQ(values.installedMemoryBytes(), std::int64_t{16'318'480} * 1024);
  EXPECT_EQ(values.processorBrand(), "Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz");
  EXPECT_EQ(values.machineModel(), "ThinkPad T480");
  EXPECT_EQ(values.osRelease(), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(values.kernelRelease(), "6.1.0-18-amd64");
}

TEST(LinuxHostSystemValues, MissingOrMalformedFactsReadAsNothing) {
  FakeLinuxRoot fake;
  fake.write("proc/meminfo", "MemTotal:       lots\n");
  fake.write("proc/cpuinfo", "processor\t: 0\n");  // some ARM systems have no model name
  fake.write("sys/devices/virtual/dmi/id/product_name", "  \n");
  fake.write("usr/lib/os-release", "PRETTY_NAME='Alpine Linux v3.19'\n");

  LinuxHostSystemValues values(fake.root());
  EXPECT_EQ(values.installedMemoryBytes(), std::nullopt);
  EXPECT_EQ(values.processorBrand(), std::nullopt);
  EXPECT_EQ(values.machineModel(), std::nullopt);
  EXPECT_EQ(values.osRelease(), "Alpine Linux v3.19");
  EXPECT_EQ(values.kernelRelease(), std::nullopt);
}

class FixedValues : public HostSystemValues {
 public:
  std::optional<std::int64_t> memory;
  std::optional<std::int64_t> installedMemoryBytes() const override { return memory; }
  std::optional<std::string> machineModel() const override { return "Latitude 7490"; }
  std::optional<std::string> processorBrand() const override { return "AMD Ryzen 7 7840U"; }
  std::optional<std::string> osRelease() const override { return "Fedora Linux 40"; }
  std::optional<std::string> kernelRelease() const override { return std::nullopt; }
};

TEST(DesktopHostHardware, LogFieldsFollowTheFixedOrderWithNullForWhatIsUnknown) {
  FixedValues values;
  values.memory = 25'769'803'776;
  const auto fields = DesktopHostHardware::read(&values).toLogFields();
  std::vector<std::string> keys;
  for (const auto& [key, value] : fields) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"abi", "logicalProcessors", "model", "cpu", "memoryGiB", "osRelease", "kernel"}));
  EXPECT_EQ(*fields.find("model"), LogValue("Latitude 7490"));
  EXPECT_EQ(*fields.find("cpu"), LogValue("AMD Ryzen 7 7840U"));
  EXPECT_EQ(*fields.find("memoryGiB"), LogValue(24));
  EXPECT_TRUE(fields.find("kernel")->isNull());
  EXPECT_GE(*fields.find("logicalProcessors")->getIf<std::int64_t>(), 1);
  EXPECT_EQ(fields.find("abi")->asString()->rfind("linux_", 0), 0u);
}

TEST(DesktopHostHardware, WithoutAReaderOrWithNoMemoryOnlyTheBuildIsKnown) {
  const auto bare = DesktopHostHardware::read(nullptr);
  EXPECT_FALSE(bare.abi.empty());
  EXPECT_FALSE(bare.model || bare.cpu || bare.memoryBytes || bare.osRelease || bare.kernel);

  FixedValues values;
  values.memory = 0;
  EXPECT_EQ(DesktopHostHardware::read(&values).memoryBytes, std::nullopt);
}

class FailingValues : public FixedValues {
 public:
  std::optional<std::string> machineModel() const override { throw std::out_of_range("no model"); }
};

TEST(DesktopHostHardware, LogsOneRecordOrTheWarningWhenReadingFails) {
  testing::ScopedAppLogging logging;
  FixedValues values;
  logDesktopHostHardware(&values);
  FailingValues failing;
  logDesktopHostHardware(&failing);

  const auto entries = logging.log().visibleEntriesSnapshot();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].scope, "startup");
  EXPECT_EQ(entries[0].message, "Desktop host hardware.");
  EXPECT_EQ(entries[0].level, DiagnosticLogLevel::Info);
  EXPECT_EQ(entries[1].message, "Desktop host hardware could not be read.");
  EXPECT_EQ(entries[1].level, DiagnosticLogLevel::Warning);
  EXPECT_EQ(*entries[1].fields->find("type"), LogValue("std::out_of_range"));
}

TEST(LinuxHostSystemValues, MemoryFiguresComeFromMeminfoAndStatm) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const struct {
    const char* meminfo;  // null: no file
    const char* statm;    // null: no file
    std::optional<std::int64_t> gib;
    std::optional<std::int64_t> availablePct;
    std::optional<std::int64_t> residentPages;
  } cases[] = {
      {"MemTotal:       16777216 kB\nMemFree: 1 kB\nMemAvailable:    6871948 kB\n", "812345 76800 9000 1 0 90000 0\n",
       16, 40, 76800},
      // A kernel older than MemAvailable, and a statm cut short.
      {"MemTotal:       25165824 kB\n", "812345\n", 24, std::nullopt, std::nullopt},
      // More available than installed is nonsense and is left out.
      {"MemTotal: 1048576 kB\nMemAvailable: 2097152 kB\n", "10 x 3\n", 1, std::nullopt, std::nullopt},
      {"MemTotal: much\nMemAvailable: 100 kB\n", "10 -4 3\n", std::nullopt, std::nullopt, std::nullopt},
      {nullptr, nullptr, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeLinuxRoot fake;
    if (c.meminfo != nullptr) fake.write("proc/meminfo", c.meminfo);
    if (c.statm != nullptr) fake.write("proc/self/statm", c.statm);
    const LinuxHostSystemValues values(fake.root());
    const LogFields fields = readHostMemoryPressure(values);
    const auto* gib = fields.find("memory_gib");
    EXPECT_EQ(gib ? std::optional(*gib->getIf<std::int64_t>()) : std::nullopt, c.gib) << c.meminfo;
    const auto* pct = fields.find("memory_available_pct");
    EXPECT_EQ(pct ? std::optional(*pct->getIf<std::int64_t>()) : std::nullopt, c.availablePct) << c.meminfo;
    EXPECT_FALSE(fields.contains("memory_pressure"));  // Linux has no such levels
    const auto resident = values.residentMemoryBytes();
    EXPECT_EQ(resident, c.residentPages ? std::optional(*c.residentPages * page) : std::nullopt) << c.statm;
  }
}

TEST(LinuxHostSystemValues, AGivenMemorySizeIsUsedAsItIs) {
  FakeLinuxRoot fake;
  fake.write("proc/meminfo", "MemTotal: 8388608 kB\nMemAvailable: 4194304 kB\n");
  const LinuxHostSystemValues values(fake.root());
  const LogFields fields = readHostMemoryPressure(values, std::int64_t{16} << 30);
  EXPECT_EQ(*fields.find("memory_gib"), LogValue(16));
  EXPECT_EQ(*fields.find("memory_available_pct"), LogValue(25));
  EXPECT_TRUE(readHostMemoryPressure(values, 0).empty());
}

}  // namespace
}  // namespace quorvane::desktop
