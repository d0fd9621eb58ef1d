// Rewrites of shared documents as the cloud stores make them: read, refuse a newer document, write
// the preserved result, all inside one transaction of the embedded store.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/features/cloud/data/newer_cloud_document_guard.h"
#include "tests/core/features/cloud/cloud_test_support.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;

// The arguments of one rewrite, bundled so a transaction body can hold its own copy.
// supportedVersion limits the document as a whole; list elements have a limit of their own inside
// listSpecs, so a document can pass the first check and still be refused for one element.
struct Rewrite {
  std::string path;
  CloudMap outgoing;
  std::set<std::string> knownFields;
  std::int64_t supportedVersion = 1;
  std::string label;
  UnknownFieldListSpecs listSpecs;
};

// The rewrite is taken by value so that the coroutine's frame owns it across the suspension at the
// read. The transaction is a reference and has to outlive the task.
QCoro::Task<void> rewriteBody(CloudTransaction& transaction, Rewrite rewrite) {
  const DocumentSnapshot stored = co_await transaction.get(rewrite.path);
  // A missing document is passed on as null: it cannot be newer and has no fields to carry over,
  // so the outgoing map is written as it is.
  const CloudMap* storedData = stored.exists ? &stored.data : nullptr;
  // The check comes before the write: its exception leaves the body with nothing handed to the
  // transaction and travels through runTransaction to refusalOf. preserveUnknownFields can refuse
  // too, while set's argument is still being built.
  refuseNewerCloudDocument(AppLog::of("cloud_test"), storedData, rewrite.supportedVersion, rewrite.label);
  transaction.set(rewrite.path,
                  preserveUnknownFields(rewrite.outgoing, rewrite.knownFields, storedData, rewrite.listSpecs));
}

QCoro::Task<void> rewriteDocument(CloudDocumentStore& store, Rewrite rewrite) {
  // The lambda captures a copy and passes another to rewriteBody on every run, so a rerun after
  // contention starts from the same input.
  auto running =
      store.runTransaction([rewrite](CloudTransaction& transaction) { return rewriteBody(transaction, rewrite); });
  co_await std::move(running);
}

// The subject of the refusal a rewrite ended with; "" when it committed.
std::string refusalOf(CloudDocumentStore& store, const Rewrite& rewrite) {
  // Other exception types are not caught, so a storage failure breaks the test instead of passing
  // for a refusal.
  try {
    await(rewriteDocument(store, rewrite));
  } catch (const CloudDocumentSchemaNewerException& e) {
    return e.subject();
  }
  return "";
}

// Members are built in declaration order and destroyed in reverse: the folder exists before the
// device opens it and is removed after the device is gone, and store refers into the device.
class CloudDocumentRewriteTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  testing::CloudDevice device{std::filesystem::path(dir.path().toStdString()) / "cloud"};
  EmbeddedDocumentStore& store = *device.store;
  quorvane::testing::ScopedAppLogging logging;

  DocumentSnapshot read(const std::string& path) { return await(store.get(path)); }

  // Counts the log entries of whole-document refusals by the start of their message and checks the
  // level of each one on the way.
  int refusalWarnings() {
    int count = 0;
    for (const auto& entry : logging.log().visibleEntriesSnapshot()) {
      if (!entry.message.starts_with("Cloud document declares a newer schema")) continue;
      EXPECT_EQ(entry.level, DiagnosticLogLevel::Warning);
      ++count;
    }
    return count;
  }
};

TEST_F(CloudDocumentRewriteTest, ASessionRewriteKeepsWhatThisBuildDoesNotKnow) {
  const std::string path = "users/u1/sessions/s1";
  const CloudMap calibration{{"offsetMs", 1200}, {"source", "gnss"}};
  // The stored fields take different paths: "weather" is not among the known fields and must
  // survive, while "notes" is known but absent from the outgoing map and must go. The "obd" stream
  // declares no version, so leaving it out is no reason to refuse.
  await(store.set(path, {{"schemaVersion", 1},
                         {"title", "Morning"},
                         {"weather", "dry"},  // written by a newer build
                         {"notes", "dropped by this build"},
                         {"telemetryStreams",
                          CloudList{CloudMap{{"streamId", "gps"},
                                             {"rows", 100},
                                             {"gpsTimeCalibration", calibration},
                                             {"sensorModel", "X2"}},
                                    CloudMap{{"streamId", "obd"}, {"rows", 5}}}}}));

  // In the list spec, gpsTimeCalibration is both known and listed to be carried, so it survives
  // although the outgoing "gps" element lacks it. "sensorModel" survives because it is unknown,
  // and "rows" becomes 120 because the outgoing value wins.
  Rewrite rewrite{path,
                  {{"schemaVersion", 1},
                   {"title", "Morning run"},
                   {"telemetryStreams", CloudList{CloudMap{{"streamId", "gps"}, {"rows", 120}}}}},
                  {"schemaVersion", "title", "notes", "telemetryStreams"},
                  1,
                  "session document",
                  {{"telemetryStreams", UnknownFieldListSpec{"streamId",
                                                             {"streamId", "rows", "captureClock", "gpsTimeCalibration"},
                                                             std::nullopt,
                                                             {"captureClock", "gpsTimeCalibration"}}}}};
  EXPECT_EQ(refusalOf(store, rewrite), "");

  EXPECT_EQ(read(path).data,
            (CloudMap{{"schemaVersion", 1},
                      {"title", "Morning run"},
                      {"telemetryStreams", CloudList{CloudMap{{"streamId", "gps"},
                                                              {"rows", 120},
                                                              {"gpsTimeCalibration", calibration},
                                                              {"sensorModel", "X2"}}}},
                      {"weather", "dry"}}));
  EXPECT_EQ(refusalWarnings(), 0);
}

TEST_F(CloudDocumentRewriteTest, ANewerStoredPresetOrDocumentRefusesTheWriteAndLeavesItAsItWas) {
  const std::string path = "users/u1/layouts/library";
  const CloudMap storedLibrary{{"schemaVersion", 2},
                               {"presets", CloudList{CloudMap{{"id", "mine"}, {"schemaVersion", 1}},
                                                     CloudMap{{"id", "phone"}, {"schemaVersion", 2}}}}};
  await(store.set(path, storedLibrary));
  const auto before = read(path);

  // Elements are supported up to version 1 here, while the rewrite below supports the document
  // itself at version 2.
  const UnknownFieldListSpecs presets{{"presets", UnknownFieldListSpec{"id", {"id", "schemaVersion", "name"}, 1, {}}}};
  Rewrite dropsThePhonesPreset{path,
                               {{"schemaVersion", 2}, {"presets", CloudList{CloudMap{{"id", "mine"}, {"schemaVersion", 1}}}}},
                               {"schemaVersion", "presets"},
                               2,
                               "video layout library",
                               presets};
  // The document passes, as 2 is not above 2. The refusal comes from the "phone" preset, whose
  // version 2 is above the element limit of 1 and which the outgoing list leaves out.
  EXPECT_EQ(refusalOf(store, dropsThePhonesPreset), "list \"presets\" element \"phone\"");
  EXPECT_EQ(read(path), before);

  // A whole document of a newer schema is refused before any rewrite, with a warning.
  EXPECT_EQ(refusalWarnings(), 0);
  Rewrite olderBuild = dropsThePhonesPreset;
  olderBuild.supportedVersion = 1;
  EXPECT_EQ(refusalOf(store, olderBuild), "video layout library");
  EXPECT_EQ(read(path), before);
  // The count is one after two refusals: the refusal over a single preset logged no such warning.
  EXPECT_EQ(refusalWarnings(), 1);

  // Keeping the preset lets the write through.
  Rewrite keepsIt = dropsThePhonesPreset;
  // With the stored list copied over, "phone" is neither missing nor at a lower version than the
  // stored one, so the element limit of 1 no longer stops the write.
  keepsIt.outgoing.set("presets", *storedLibrary.find("presets"));
  EXPECT_EQ(refusalOf(store, keepsIt), "");
}

}  // namespace
}  // namespace quorvane::cloud
