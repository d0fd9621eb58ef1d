// quorvane-member: writes what the member's phone and the backend would write for the embedded backend, as the
// local member (QUORVANE_HOME, QUORVANE_CLOUD_HOME and QUORVANE_CLOUD_MEMBER as for the application):
//   tracks add FILE.json | tracks list | tracks remove ID
//   units [--speed kph|kmh|mph] [--temperature celsius|fahrenheit] [--pressure kpa|bar|psi]
//   cars add --name NAME --max-rpm N --gears N [--type car|kart] | cars list | cars remove ID
//   catalogue publish FILE.json
// Input is checked whole before the cloud is opened, so refused input writes nothing. The tool never takes the
// application's single-instance lock: it only uses the store's transactions, beside a running application.
// Exit status: 0 done, 1 refused input or a failed write, 2 bad usage.

#include <QCoreApplication>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/cloud/data/hs256_jwt.h"
#include "core/features/settings/data/account_settings_writer.h"
#include "core/features/tracks/data/custom_track_library_writer.h"
#include "core/features/tracks/data/track_catalog_publication.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/absolute_path_redaction.h"
#include "core/platform/paths/app_paths.h"
#include "core/platform/text/number_text.h"
#include "desktop/platform/local_member_cloud.h"
#include "desktop/tools/command_line_run.h"

namespace quorvane::member_cli {
namespace {

constexpr std::uintmax_t kMaxInputBytes = 16u * 1024 * 1024;
constexpr const char* kUsage =
    "usage: quorvane-member tracks add FILE.json | tracks list | tracks remove ID\n"
    "       quorvane-member units [--speed kph|kmh|mph] [--temperature celsius|fahrenheit] [--pressure kpa|bar|psi]\n"
    "       quorvane-member cars add --name NAME --max-rpm N --gears N [--type car|kart] | cars list | cars remove ID\n"
    "       quorvane-member catalogue publish FILE.json\n";

// Input the tool refuses: printed as it stands, exit status 1.
class RefusedInput : public std::runtime_error {
 public:
  explicit RefusedInput(const std::string& message) : std::runtime_error(message) {}
};
// A command line the tool does not understand: the usage, exit status 2.
class BadUsage : public std::runtime_error {
 public:
  BadUsage() : std::runtime_error("usage") {}
};

using desktop::printLine;

// One command, checked whole; `run` does the writing once the cloud is open.
struct Command {
  std::function<QCoro::Task<void>(desktop::LocalMemberCloud&)> run;
};

std::string readInputFile(const std::string& name) {
  std::error_code error;
  const std::filesystem::path path(name);
  if (!std::filesystem::is_regular_file(path, error)) throw RefusedInput(name + ": the file cannot be read");
  const auto size = std::filesystem::file_size(path, error);
  if (error) throw RefusedInput(name + ": the file cannot be read");
  if (size > kMaxInputBytes) throw RefusedInput(name + ": the file is larger than 16 MB");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) throw RefusedInput(name + ": the file cannot be read");
  return text.str();
}

// "--name value" pairs after the verb; every option at most once.
std::map<std::string, std::string> optionsOf(const std::vector<std::string>& words, std::size_t from,
                                             const std::vector<std::string>& allowed) {
  std::map<std::string, std::string> options;
  for (std::size_t i = from; i < words.size(); i += 2) {
    const std::string& key = words[i];
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end() || i + 1 >= words.size() ||
        options.contains(key)) {
      throw BadUsage();
    }
    options[key] = words[i + 1];
  }
  return options;
}

template <typename Unit>
std::optional<Unit> unitOption(const std::map<std::string, std::string>& options, const std::string& key,
                               const std::map<std::string, Unit>& names, const char* choices) {
  const auto found = options.find(key);
  if (found == options.end()) return std::nullopt;
  const auto unit = names.find(found->second);
  if (unit == names.end()) throw RefusedInput(key + ": unknown unit \"" + found->second + "\" (" + choices + ")");
  return unit->second;
}

std::int64_t integerOption(const std::map<std::string, std::string>& options, const std::string& key,
                           std::int64_t min, std::int64_t max) {
  const auto found = options.find(key);
  if (found == options.end()) throw RefusedInput(key + ": a value is required");
  const auto value = parseDecimalInteger(found->second);
  if (!value || *value < min || *value > max) {
    throw RefusedInput(key + ": \"" + found->second + "\" is not a whole number from " + std::to_string(min) +
                       " to " + std::to_string(max));
  }
  return *value;
}

Command tracksCommand(const std::vector<std::string>& words) {
  if (words.size() == 3 && words[1] == "add") {
    auto tracks = readCustomTrackInput(readInputFile(words[2]));
    return {[tracks](desktop::LocalMemberCloud& member) -> QCoro::Task<void> {
      CustomTrackLibraryWriter library(member.cloud.documents, member.uid);
      auto adding = library.add(tracks);
      co_await std::move(adding);
      for (const auto& track : tracks) printLine(stdout, "added: " + jsonMemberOrNull(track, "id").get<std::string>());
    }};
  }
  if (words.size() == 2 && words[1] == "list") {
    return {[](desktop::LocalMemberCloud& member) -> QCoro::Task<void> {
      CustomTrackLibraryWriter library(member.cloud.documents, member.uid);
      auto listing = library.list();
      const auto tracks = co_await std::move(listing);
      for (const auto& track : tracks) {
        printLine(stdout, track->id + "\t" + track->displayName() + "\t" +
                              (track->startFinishLine ? "start/finish line" : "no start/finish line") + "\t" +
                              std::to_string(track->segments.size()) + " sector lines");
      }
    }};
  }
  if (words.size() == 3 && words[1] == "remove") {
    const std::string id = words[2];
    return {[id](desktop::LocalMemberCloud& member) -> QCoro::Task<void> {
      CustomTrackLibraryWriter library(member.cloud.documents, member.uid);
      auto removing = library.remove(id);
      if (!co_await std::move(removing)) throw RefusedInput("No custom track with the id \"" + id + "\".");
      printLine(stdout, "removed: " + id);
    }};
  }
  throw BadUsage();
}

Command unitsCommand(const std::vector<std::string>& words) {
  const auto options = optionsOf(words, 1, {"--speed", "--temperature", "--pressure"});
  settings::AccountUnitChoice units;
  units.speed = unitOption<SpeedUnit>(
      options, "--speed",
      {{"kph", SpeedUnit::kph}, {"kmh", SpeedUnit::kmh}, {"mph", SpeedUnit::mph}},
      "kph, kmh or mph");
  units.temperature = unitOption<TemperatureUnit>(
      options, "--temperature",
      {{"celsius", TemperatureUnit::celsius}, {"fahrenheit", TemperatureUnit::fahrenheit}},
      "celsius or fahrenheit");
  units.pressure = unitOption<PressureUnit>(
      options, "--pressure",
      {{"kpa", PressureUnit::kpa}, {"bar", PressureUnit::bar}, {"psi", PressureUnit::psi}},
      "kpa, bar or psi");
  if (units.isEmpty()) throw BadUsage();
  return {[units](desktop::LocalMemberCloud& member) -> QCoro::Task<void> {
    settings::AccountSettingsWriter writer(member.cloud.documents, member.uid);
    auto writing = writer.setUnits(units);
    co_await std::move(writing);
    printLine(stdout, "units saved");
  }};
}

Command carsCommand(const std::vector<std::string>& words) {
  if (words.size() >= 2 && words[1] == "add") {
    const auto options = optionsOf(words, 2, {"--name", "--max-rpm", "--gears", "--type"});
    settings::TrackCar car;
    const auto name = options.find("--name");
    if (name == options.end() || name->second.empty()) throw RefusedInput("--name: a name is required");
    car.name = name->second;
    car.maxRpm = integerOption(options, "--max-rpm", 1, 30000);
    car.forwardGearCount = static_cast<int>(integerOption(options, "--gears", settings::TrackCar::kMinForwardGearCount,
                                                          settings::TrackCar::kMaxForwardGearCount));
    if (const auto type = options.find("--type"); type != options.end()) {
      if (type->second != "car" && type->second != "kart") {
        throw RefusedInput("--type: unknown vehicle type \"" + type->second + "\" (car or kart)");
      }
      car.vehicleType = vehicleTypeFromName(type->second);
    }
    car.id = cloud::lowerHex(cloud::secureRandomBytes(10));
    return {[car](desktop::LocalMemberCloud& member) -> QCoro::Task<void> {
      settings::AccountSettingsWriter writer(member.cloud.documents, member.uid);
      auto adding = writer.addCar(car);
      co_await std::move(adding);
      printLine(stdout, "added: " + car.id);
    }};
  }
  if (words.size() == 2 && words[1] == "list") {
    return {[](desktop::LocalMemberCloud& member) -> QCoro::Task<void> {
      settings::AccountSettingsWriter writer(member.cloud.documents, member.uid);
      auto listing = writer.cars();
      const auto cars = co_await std::move(listing);
      for (const auto& car : cars) {
        printLine(stdout, car.id + "\t" + car.name + "\t" + std::to_string(car.maxRpm) + " rpm\t" +
                              std::to_string(car.forwardGearCount) + " gears\t" + std::string(nameOf(car.vehicleType)));
      }
    }};
  }
  if (words.size() == 3 && words[1] == "remove") {
    const std::string id = words[2];
    return {[id](desktop::LocalMemberCloud& member) -> QCoro::Task<void> {
      settings::AccountSettingsWriter writer(member.cloud.documents, member.uid);
      auto removing = writer.removeCar(id);
      if (!co_await std::move(removing)) throw RefusedInput("No car with the id \"" + id + "\".");
      printLine(stdout, "removed: " + id);
    }};
  }
  throw BadUsage();
}

Command catalogueCommand(const std::vector<std::string>& words) {
  if (words.size() != 3 || words[1] != "publish") throw BadUsage();
  std::string text = readInputFile(words[2]);
  const std::int64_t version = checkTrackCatalogForPublication(text);
  return {[text, version](desktop::LocalMemberCloud& member) -> QCoro::Task<void> {
    // Publishing is the backend's work, not the member's: the catalogue is public content at one fixed path.
    auto storage = std::make_shared<cloud::EmbeddedObjectStorage>(member.cloud.embedded,
                                                                  cloud::EmbeddedObjectStorage::Access::backend);
    auto publishing = publishTrackCatalog(storage, text);
    co_await std::move(publishing);
    printLine(stdout, "published catalogue version " + std::to_string(version));
  }};
}

Command commandOf(const std::vector<std::string>& words) {
  if (words.empty()) throw BadUsage();
  try {
    if (words[0] == "tracks") return tracksCommand(words);
    if (words[0] == "units") return unitsCommand(words);
    if (words[0] == "cars") return carsCommand(words);
    if (words[0] == "catalogue") return catalogueCommand(words);
  } catch (const CustomTrackInputError& error) {
    throw RefusedInput(error.what());
  } catch (const TrackCatalogPublicationError& error) {
    throw RefusedInput(error.what());
  }
  throw BadUsage();
}

QCoro::Task<int> run(Command command) {
  auto member = desktop::LocalMemberCloud::open(applicationSupportDirectory());
  if (!member) {
    printLine(stderr, "The embedded cloud of this data folder could not be opened.");
    co_return 1;
  }
  auto running = settleAction([&] { return command.run(*member); });
  auto outcome = co_await std::move(running);
  auto closing = member->cloud.documents->shutdown();
  co_await std::move(closing);
  std::move(outcome).get();
  co_return 0;
}

QCoro::Task<void> runAndQuit(Command command) {
  auto outcome = co_await settle(run(std::move(command)));
  int status = 1;
  if (outcome.failed()) {
    try {
      std::rethrow_exception(outcome.error);
    } catch (const RefusedInput& error) {
      printLine(stderr, error.what());
    } catch (const std::exception& error) {
      printLine(stderr, "quorvane-member: " + redactAbsolutePaths(error.what()));
    } catch (...) {
      printLine(stderr, "quorvane-member: failed");
    }
  } else {
    status = std::move(outcome).get();
  }
  QCoreApplication::exit(status);
}

}  // namespace
}  // namespace quorvane::member_cli

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> words;
  for (const QString& argument : QCoreApplication::arguments().mid(1)) words.push_back(argument.toStdString());
  quorvane::member_cli::Command command;
  try {
    command = quorvane::member_cli::commandOf(words);
  } catch (const quorvane::member_cli::BadUsage&) {
    std::fputs(quorvane::member_cli::kUsage, stderr);
    return 2;
  } catch (const quorvane::member_cli::RefusedInput& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  QTimer::singleShot(0, [command] { quorvane::member_cli::runAndQuit(command); });
  return app.exec();
}
