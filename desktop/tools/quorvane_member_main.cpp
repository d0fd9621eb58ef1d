// quorvane-member: writes what the member's phone and the backend would write for the embedded backend, as the
// local member (QUORVANE_HOME, QUORVANE_CLOUD_HOME and QUORVANE_CLOUD_MEMBER as for the application):
//   tracks add FILE.json | tracks list | tracks remove ID
//   units [--speed kph|kmh|mph] [--temperature celsius|fahrenheit] [--pressure kpa|bar|psi]
//   cars add --name NAME --max-rpm N --gears N [--type car|kart] | cars list | cars remove ID
//   catalogue publish FILE.json
//   link approve CODE --server URL --member NAME   (the member's password on the first line of standard input)
//   cloud --server URL [--certificate FILE] | cloud --embedded | cloud
// The other commands write to the chosen cloud (the application's setting, QUORVANE_CLOUD_URL or --server); on a
// server they sign in as the member the application signed in there.
// Input is checked whole before the cloud is opened, so refused input writes nothing. The tool never takes the
// application's single-instance lock: it only uses the store's transactions, beside a running application.
// Exit status: 0 done, 1 refused input or a failed write, 2 bad usage.

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/cloud/data/https_callable_functions.h"
#include "core/features/cloud/data/remote_cloud_auth_client.h"
#include "core/platform/http/qt_http_post_client.h"
#include "core/features/cloud/data/hs256_jwt.h"
#include "core/features/settings/data/account_settings_writer.h"
#include "core/features/tracks/data/custom_track_library_writer.h"
#include "core/features/tracks/data/track_catalog_publication.h"
#include "core/platform/async/settled.h"
#include "core/platform/paths/app_paths.h"
#include "core/platform/preferences/json_file_preferences_store.h"
#include "core/platform/text/number_text.h"
#include "desktop/platform/local_member_cloud.h"
#include "desktop/tools/command_line_tool.h"

namespace quorvane::member_cli {
namespace {

// The limit is 16777216 bytes, and a file of exactly that size is accepted. readInputFile words it
// as 16 MB in its refusal.
constexpr std::uintmax_t kMaxInputBytes = 16u * 1024 * 1024;

using desktop::BadUsage;
using desktop::printLine;
using desktop::RefusedInput;
using desktop::ToolArguments;

// The last field of an option is the command it belongs to, in the form the command functions pass
// to requireOptionsOf: "units", or two words as in "cars add". It is empty for --server and
// --certificate, which several commands read.
const desktop::ToolDescription& tool() {
  static const desktop::ToolDescription description{
      .name = "quorvane-member",
      .summary = "write custom tracks, units, garage cars and the track catalogue for the embedded backend",
      .synopsis = {"tracks add FILE.json | tracks list | tracks remove ID",
                   "units [--speed kph|kmh|mph] [--temperature celsius|fahrenheit] [--pressure kpa|bar|psi]",
                   "cars add --name NAME --max-rpm N --gears N [--type car|kart] | cars list | cars remove ID",
                   "catalogue publish FILE.json",
                   "link approve CODE --server URL --member NAME",
                   "cloud --server URL [--certificate FILE] | cloud --embedded | cloud"},
      .description =
          {"Writes what the member's phone and the backend would write, as the local member of the data folder's",
           "embedded cloud, in the forms the application reads. Input is checked whole before the cloud is opened,",
           "so refused input writes nothing. It runs beside a running application."},
      .commands = {{"tracks add FILE.json", "add a custom track, or an array of them; one with the same id is replaced"},
                   {"tracks list", "list the custom tracks as the import reads them"},
                   {"tracks remove ID", "take a custom track out"},
                   {"units", "set the display units given by the options below; the other settings stay"},
                   {"cars add", "add a garage car described by the options below and print its id"},
                   {"cars list", "list the garage as the import reads it"},
                   {"cars remove ID", "take a garage car out"},
                   {"catalogue publish FILE.json", "publish the track catalogue that the daily refresh downloads"},
                   {"link approve CODE", "approve a desktop's device-link code on a cloud server, as the member's phone would"},
                   {"cloud", "choose the cloud the application uses from its next launch (no option: print the choice)"}},
      .options = {{{"speed"}, "kph|kmh|mph", "the speed unit (kmh: kph labelled km/h)", "units"},
                  {{"temperature"}, "celsius|fahrenheit", "the temperature unit", "units"},
                  {{"pressure"}, "kpa|bar|psi", "the pressure unit", "units"},
                  {{"name"}, "NAME", "the car's name (required)", "cars add"},
                  {{"max-rpm"}, "N", "its highest engine speed, 1 to 30000 (required)", "cars add"},
                  {{"gears"}, "N", "its forward gears, 1 to 10 (required)", "cars add"},
                  {{"type"}, "car|kart", "the vehicle type (car when not given)", "cars add"},
                  {{"server"}, "URL",
                   "the cloud server's base URL (required by link approve; other commands use it instead of the choice)",
                   ""},
                  {{"certificate"}, "FILE", "the PEM certificate a self-signed server is trusted by", ""},
                  {{"embedded"}, "", "use the embedded cloud (no setup)", "cloud"},
                  {{"member"}, "NAME", "the member's name (required; the password on the first line of standard input)",
                   "link approve"}},
      .afterDoubleDash = "a word of the command",
      .exitStatuses = {{"0", "done"}, {"1", "refused input or a failed write"}, {"2", "bad usage"}},
      .environment = {desktop::kDataFolderVariable,
                      {"QUORVANE_CLOUD_HOME", "the embedded cloud's folder (default: cloud/ in the data folder)"},
                      {"QUORVANE_CLOUD_MEMBER", "the local member's name (default: the login name)"},
                      {"QUORVANE_CLOUD_URL", "the cloud server to use instead of the chosen cloud (empty: embedded)"},
                      {"QUORVANE_CLOUD_CERTIFICATE", "the PEM certificate a self-signed server is trusted by"}},
  };
  return description;
}

// One command, checked whole; `run` does the writing once the cloud is open. A command for a cloud server
// (`remote`) opens no local cloud.
struct Command {
  // The lambdas stored here are coroutines, and their captures live in this function object, not
  // in the coroutine's frame. The Command must therefore outlive the task it starts; the coroutine
  // run() keeps it as its own parameter for that reason. The member passed by reference has to
  // last as long.
  std::function<QCoro::Task<void>(desktop::LocalMemberCloud&)> run;
  // When this is set, run() calls it and returns without looking at the other fields, so link and
  // cloud leave them at their defaults.
  std::function<QCoro::Task<void>()> remote;
  // The cloud `run` writes to.
  desktop::CloudServerChoice cloud;
  // Only the embedded cloud can do it (the backend's own work).
  bool embeddedOnly = false;
};

// Missing files, folders and oversized files are refused before anything is loaded. An empty file
// is returned as an empty string, and it is left to the caller's parser to judge it.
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
  // A file that exists but could not be opened, for instance for lack of permission, has passed
  // the checks above and shows up only here, as a failed stream. Without this test it would look
  // like an empty file.
  if (!in.good() && !in.eof()) throw RefusedInput(name + ": the file cannot be read");
  return text.str();
}

// An absent option gives nullopt, which stands for a unit that was not chosen, while an unknown
// name is refused. The lookup is exact, so "KPH" does not match "kph". The choices text is used
// only in the message and has to be kept in step with the map.
template <typename Unit>
std::optional<Unit> unitOption(const ToolArguments& read, const std::string& name,
                               const std::map<std::string, Unit>& names, const char* choices) {
  const auto given = read.value(name);
  if (!given) return std::nullopt;
  const auto unit = names.find(*given);
  if (unit == names.end()) throw RefusedInput("--" + name + ": unknown unit \"" + *given + "\" (" + choices + ")");
  return unit->second;
}

// For options that must be given: an absent one is refused, not defaulted. Both limits are allowed
// values, so with 1 to 30000 for --max-rpm, 30000 passes and 30001 does not.
std::int64_t integerOption(const ToolArguments& read, const std::string& name, std::int64_t min, std::int64_t max) {
  const auto given = read.value(name);
  if (!given) throw RefusedInput("--" + name + ": a value is required");
  const auto value = parseDecimalInteger(*given);
  if (!value || *value < min || *value > max) {
    throw RefusedInput("--" + name + ": \"" + *given + "\" is not a whole number from " + std::to_string(min) +
                       " to " + std::to_string(max));
  }
  return *value;
}

// Chooses the subcommand by word count as well as by name, so a surplus word, as in "tracks list
// x", falls through to the usage error at the end. What is returned has written nothing yet; its
// lambda is called by run() once the cloud is open.
Command tracksCommand(const ToolArguments& read) {
  const auto& words = read.operands();
  read.requireOptionsOf("tracks");
  if (words.size() == 3 && words[1] == "add") {
    // The file is read and checked now, not inside the lambda, so that bad input is refused before
    // a cloud is opened. Its CustomTrackInputError becomes a RefusedInput in commandOf.
    auto tracks = readCustomTrackInput(readInputFile(words[2]));
    return {[tracks](desktop::LocalMemberCloud& member) -> QCoro::Task<void> {
      CustomTrackLibraryWriter library(member.cloud.documents, member.uid);
      auto adding = library.add(tracks);
      co_await std::move(adding);
      // Printed only after the add has finished, so a failed write reports no track as added.
      // There is one line for each track of the input.
      for (const auto& track : tracks) printLine(stdout, "added: " + jsonMemberOrNull(track, "id").get<std::string>());
    }};
  }
  if (words.size() == 2 && words[1] == "list") {
    return {[](desktop::LocalMemberCloud& member) -> QCoro::Task<void> {
      CustomTrackLibraryWriter library(member.cloud.documents, member.uid);
      auto listing = library.list();
      const auto tracks = co_await std::move(listing);
      for (const auto& track : tracks) {
        // The columns are separated by tabs, and the first one is the id that "tracks remove"
        // takes.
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
      // The result tells whether there was such a track. The exception does not skip the clean-up:
      // run() holds it until the cloud has been shut down, and then throws it on.
      if (!co_await std::move(removing)) throw RefusedInput("No custom track with the id \"" + id + "\".");
      printLine(stdout, "removed: " + id);
    }};
  }
  throw BadUsage("expected tracks add FILE.json, tracks list or tracks remove ID");
}

Command unitsCommand(const ToolArguments& read) {
  read.requireOptionsOf("units");
  // The command word itself counts as an operand, so one operand means that nothing but options
  // followed it.
  if (read.operands().size() != 1) throw BadUsage("units takes only options");
  settings::AccountUnitChoice units;
  // The unit type is written out because it cannot be deduced from a braced list. The names in the
  // list, the choices text after it and the help in tool() repeat one another and change together.
  units.speed = unitOption<SpeedUnit>(
      read, "speed",
      {{"kph", SpeedUnit::kph}, {"kmh", SpeedUnit::kmh}, {"mph", SpeedUnit::mph}},
      "kph, kmh or mph");
  units.temperature = unitOption<TemperatureUnit>(
      read, "temperature",
      {{"celsius", TemperatureUnit::celsius}, {"fahrenheit", TemperatureUnit::fahrenheit}},
      "celsius or fahrenheit");
  units.pressure = unitOption<PressureUnit>(
      read, "pressure",
      {{"kpa", PressureUnit::kpa}, {"bar", PressureUnit::bar}, {"psi", PressureUnit::psi}},
      "kpa, bar or psi");
  // Every unit option is optional by itself, but a call that sets none would write nothing useful,
  // so it counts as bad usage and ends before any cloud is opened.
  if (units.isEmpty()) throw BadUsage("units needs --speed, --temperature or --pressure");
  return {[units](desktop::LocalMemberCloud& member) -> QCoro::Task<void> {
    settings::AccountSettingsWriter writer(member.cloud.documents, member.uid);
    auto writing = writer.setUnits(units);
    co_await std::move(writing);
    printLine(stdout, "units saved");
  }};
}

Command carsCommand(const ToolArguments& read) {
  const auto& words = read.operands();
  // The option check depends on the subcommand: "cars add" may take --name, which "cars list" has
  // no use for. A bare "cars" is checked under its own name and then reaches the usage error at
  // the end.
  read.requireOptionsOf(words.size() >= 2 ? "cars " + words[1] : "cars");
  if (words.size() == 2 && words[1] == "add") {
    settings::TrackCar car;
    const auto name = read.value("name");
    if (!name || name->empty()) throw RefusedInput("--name: a name is required");
    car.name = *name;
    car.maxRpm = integerOption(read, "max-rpm", 1, 30000);
    // The limits come from TrackCar, while the help in tool() states 1 to 10 in words, so a change
    // of the constants needs a change there as well.
    car.forwardGearCount = static_cast<int>(integerOption(read, "gears", settings::TrackCar::kMinForwardGearCount,
                                                          settings::TrackCar::kMaxForwardGearCount));
    if (const auto type = read.value("type")) {
      // The name is checked before vehicleTypeFromName sees it, so a misspelt type is refused with
      // the two choices named. Without --type the car keeps the type a new TrackCar starts with.
      if (*type != "car" && *type != "kart") {
        throw RefusedInput("--type: unknown vehicle type \"" + *type + "\" (car or kart)");
      }
      car.vehicleType = vehicleTypeFromName(*type);
    }
    // Ten random bytes give an id of 20 hexadecimal digits. It is made once, while the command is
    // being checked, so the car that is stored and the id printed for a later "cars remove" are
    // the same.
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
  throw BadUsage("expected cars add, cars list or cars remove ID");
}

// The text is checked before the cloud is opened, and the lambda keeps its own copy, so what gets
// published is exactly what was checked. The embeddedOnly mark is acted on in commandOf, which
// refuses the command when a server is the chosen cloud.
Command catalogueCommand(const ToolArguments& read) {
  const auto& words = read.operands();
  read.requireOptionsOf("catalogue");
  if (words.size() != 3 || words[1] != "publish") throw BadUsage("expected catalogue publish FILE.json");
  std::string text = readInputFile(words[2]);
  const std::int64_t version = checkTrackCatalogForPublication(text);
  return {.run = [text, version](desktop::LocalMemberCloud& member) -> QCoro::Task<void> {
    // Publishing is the backend's work, not the member's: the catalogue is public content at one fixed path.
    auto storage = std::make_shared<cloud::EmbeddedObjectStorage>(member.cloud.embedded,
                                                                  cloud::EmbeddedObjectStorage::Access::backend);
    auto publishing = publishTrackCatalog(storage, text);
    co_await std::move(publishing);
    printLine(stdout, "published catalogue version " + std::to_string(version));
  }, .embeddedOnly = true};
}

// The first line of standard input, without its line end; the password never appears in the process's arguments.
std::string passwordFromInput() {
  // Input that ends before a line is refused, and so is an empty line. A file with Windows line
  // ends leaves a '\r' after getline, which is dropped; a line holding only that is empty too.
  // Spaces are kept, as they may belong to the password.
  std::string line;
  if (!std::getline(std::cin, line)) throw RefusedInput("the member's password is expected on standard input");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) throw RefusedInput("the member's password is expected on standard input");
  return line;
}

// Checks everything that needs no network and returns a remote command, so run() opens no local
// cloud. The sign-in and the approval take place when that command is run.
Command linkCommand(const ToolArguments& read) {
  const auto& words = read.operands();
  read.requireOptionsOf(words.size() >= 2 ? "link " + words[1] : "link");
  if (words.size() != 3 || words[1] != "approve") throw BadUsage("expected link approve CODE");
  const auto server = read.value("server");
  const auto name = read.value("member");
  if (!server || server->empty()) throw RefusedInput("--server: the cloud server's URL is required");
  if (!name || name->empty()) throw RefusedInput("--member: the member's name is required");
  // The empty in-memory store keeps the application's saved cloud setting out of it: the server to
  // approve on is the one named on this command line.
  const auto chosen = desktop::CloudServerChoice::read(InMemoryPreferencesStore(), *server, read.value("certificate"));
  if (!chosen.problem.empty()) throw RefusedInput("--server: " + chosen.problem);
  // The pointer-like access relies on the two checks before it: a server was given, and reading it
  // reported no problem.
  const QUrl url = *chosen.server;
  const cloud::RemoteCloudServers servers = chosen.servers();
  const cloud::RemoteCloudTrust trust = chosen.trust;
  const std::string code = words[2];
  // Read last, so that a wrong option or URL is reported at once and does not first wait for
  // someone to type a password.
  const std::string password = passwordFromInput();
  // The empty first initialiser is the run field; this lambda fills remote. It captures copies,
  // since the arguments it was built from are not kept for it.
  return {{}, [url, servers, trust, member = *name, password, code]() -> QCoro::Task<void> {
            auto auth = std::make_shared<cloud::RemoteCloudAuthClient>(servers, nullptr, trust);
            // Signing in has to come first: the call below is authorised with the token source of
            // this same auth object.
            auto signingIn = auth->signInWithPassword(member, password);
            co_await std::move(signingIn);
            cloud::HttpsCallableFunctions::Options options;
            options.baseUrl = url.toString(QUrl::FullyEncoded).toStdString() + "/functions";
            auto http = std::make_shared<QtHttpPostClient>();
            // The certificate is set while the client is still held here, before it is moved into
            // the options. Without one, the client keeps its usual trust.
            if (!trust.certificatesPem.empty()) http->trustOnly(trust.certificatesPem);
            options.http = std::move(http);
            options.idToken = auth->idTokenSource();
            const cloud::HttpsCallableFunctions functions(std::move(options));
            auto approving = functions.call("approveDesktopLink", {{"userCode", code}});
            co_await std::move(approving);
            auto signingOut = auth->signOut();
            co_await std::move(signingOut);
            printLine(stdout, "approved: " + code);
          }};
}

// Writes the cloud choice (none given: only prints it). A coroutine of its own, so that its state is its
// parameters' copies.
QCoro::Task<void> writeCloudSetting(std::optional<std::string> servers, std::optional<std::string> certificatePath,
                                    bool embedded) {
  // Three cases meet here: a server list is stored, --embedded clears the setting, and with
  // neither the write is skipped and only the current choice is printed.
  auto preferences = JsonFilePreferencesStore::openDefault();
  using desktop::CloudServerChoice;
  if (servers || embedded) {
    // With --embedded there is no server list, so the text is empty and the key is removed. The
    // embedded cloud is thus stored as the absence of a server, not as a value of its own.
    const std::string text = servers.value_or(std::string());
    const bool written = text.empty() ? preferences->remove(CloudServerChoice::kServerUrlKey)
                                      : preferences->setValue(CloudServerChoice::kServerUrlKey, text);
    // The certificate is replaced or removed along with every change of server, so one that
    // belonged to the previous server does not stay behind. Both writes are attempted before
    // either result is looked at.
    const bool trustWritten = certificatePath
                                  ? preferences->setValue(CloudServerChoice::kCertificateFileKey, *certificatePath)
                                  : preferences->remove(CloudServerChoice::kCertificateFileKey);
    if (!written || !trustWritten) throw RefusedInput("the cloud setting could not be written");
  }
  // Read back from the preferences rather than repeated from the arguments, so the line shows how
  // the stored setting is understood, or the problem found in it.
  const auto chosen = CloudServerChoice::read(*preferences);
  printLine(stdout, "cloud: " + (chosen.problem.empty() ? chosen.identity() : chosen.problem));
  if (servers || embedded) printLine(stdout, "The application uses it from its next launch.");
  co_return;
}

// Writes the application's cloud setting, read at its next launch; a URL the setting refuses writes nothing.
Command cloudCommand(const ToolArguments& read) {
  read.requireOptionsOf("cloud");
  if (read.operands().size() != 1) throw BadUsage("cloud takes only options");
  const auto server = read.value("server");
  const auto certificate = read.value("certificate");
  const bool embedded = read.isSet("embedded");
  // These two checks settle the combinations: --embedded stands alone, and a certificate needs the
  // server it is for. The certificate check further down dereferences the server on the strength
  // of the second.
  if (embedded && (server || certificate)) throw BadUsage("--embedded takes neither --server nor --certificate");
  if (certificate && !server) throw BadUsage("--certificate goes with --server");
  // One server's URL, or several servers of one cloud separated by spaces; written as the setting reads them.
  std::optional<std::string> servers;
  if (server) {
    const auto listed = desktop::parseCloudServerList(*server);
    if (!listed.refusal.empty()) throw RefusedInput("--server: " + listed.refusal);
    // An empty list has to be refused here, because writeCloudSetting takes an empty text to mean
    // the embedded cloud and would clear the setting instead.
    if (listed.urls.empty()) throw RefusedInput("--server: the cloud server's URL is required");
    std::string text;
    // Several URLs end up in one string with a single space between them, however they were spaced
    // when given. Full encoding keeps a space inside a URL from looking like a separator.
    for (const auto& each : listed.urls) text += (text.empty() ? "" : " ") + each.toString(QUrl::FullyEncoded).toStdString();
    servers = std::move(text);
  }
  std::optional<std::string> certificatePath;
  if (certificate) {
    // Kept as an absolute path: the application does not start in this tool's folder.
    const auto absolute = std::filesystem::absolute(*certificate).string();
    // The server and the certificate are tried together against an empty store before anything is
    // saved, so a certificate that cannot be used is refused while the old setting is still in
    // place.
    const auto check = desktop::CloudServerChoice::read(InMemoryPreferencesStore(), *server, absolute);
    if (!check.problem.empty()) throw RefusedInput("--certificate: " + check.problem);
    certificatePath = absolute;
  }
  // Nothing is written yet: the bound values wait in the command until run() calls it, and
  // writeCloudSetting then takes them by value into its own frame.
  return {.remote = std::bind_front(&writeCloudSetting, servers, certificatePath, embedded)};
}

// Turns the command line into a Command that is ready to run, or throws. All checks of input
// belong on this side, because run() opens the cloud and may write.
Command commandOf(const ToolArguments& read) {
  const auto& words = read.operands();
  if (words.empty()) throw BadUsage("no command given");
  try {
    // link and cloud return before the saved setting is read. A saved setting with a problem would
    // otherwise also stop "cloud", the command that can replace it.
    if (words[0] == "link") return linkCommand(read);
    if (words[0] == "cloud") return cloudCommand(read);
    Command command;
    if (words[0] == "tracks") command = tracksCommand(read);
    else if (words[0] == "units") command = unitsCommand(read);
    else if (words[0] == "cars") command = carsCommand(read);
    else if (words[0] == "catalogue") command = catalogueCommand(read);
    else
      throw BadUsage("unknown command \"" + words[0] + "\"");
    auto preferences = JsonFilePreferencesStore::openDefault();
    // Read only after the command's own input has passed, so a mistake in the input is reported
    // ahead of a problem with the cloud.
    command.cloud = desktop::CloudServerChoice::read(*preferences, read.value("server"), read.value("certificate"));
    if (!command.cloud.problem.empty()) throw RefusedInput(command.cloud.problem);
    if (command.embeddedOnly && !command.cloud.isEmbedded()) {
      throw RefusedInput(words[0] + " is the embedded cloud's; a cloud server's operator publishes its own");
    }
    return command;
  } catch (const CustomTrackInputError& error) {
    // The input checkers throw error types of their own. Both are turned into RefusedInput here,
    // with the message kept, so they end like any other refused input.
    throw RefusedInput(error.what());
  } catch (const TrackCatalogPublicationError& error) {
    throw RefusedInput(error.what());
  }
}

// The Command is taken by value so that it lives in this coroutine's frame, and with it the
// captures its lambdas use across their awaits.
QCoro::Task<int> run(Command command) {
  if (command.remote) {
    // Only the two kinds of error a server answers with are reworded. Others, such as the
    // RefusedInput of writeCloudSetting, pass through as they are.
    try {
      auto running = command.remote();
      co_await std::move(running);
    } catch (const cloud::CloudException& e) {
      throw RefusedInput("the cloud server refused: " + e.code() + ": " + e.message());
    } catch (const cloud::CallableFunctionsException& e) {
      throw RefusedInput("the cloud server refused the approval: " + e.code() + ": " + e.message());
    }
    co_return 0;
  }
  const bool embedded = command.cloud.isEmbedded();
  std::string problem;
  auto opening = desktop::LocalMemberCloud::open(applicationSupportDirectory(), command.cloud, &problem);
  auto member = co_await std::move(opening);
  if (!member) {
    printLine(stderr, embedded ? "The embedded cloud of this data folder could not be opened." : "The cloud: " + problem + ".");
    co_return 1;
  }
  // The outcome is kept, whether a result or an exception, because the steps below have to be
  // awaited even after a failure and C++ allows no co_await inside a catch block. The lambda may
  // capture by reference, since the command and the member both live in this frame.
  auto running = settleAction([&] { return command.run(*member); });
  auto outcome = co_await std::move(running);
  // The backend's work this run started, or found left by another, ends before the tool does.
  if (member->cloud.functions) {
    // Waiting comes after the command, whose writes can start such work, and before the shutdown,
    // which would take the documents away from under it.
    auto settling = member->cloud.functions->whenIdle();
    co_await std::move(settling);
  }
  auto closing = member->cloud.documents->shutdown();
  co_await std::move(closing);
  // Throws the command's exception, if there was one, now that the cloud is closed. Without this
  // line a failed write would end with status 0.
  std::move(outcome).get();
  co_return 0;
}

}  // namespace
}  // namespace quorvane::member_cli

// No application factory is passed, as this tool opens no window. commandOf serves as the parser
// and its result goes to run, which puts all the checking ahead of the first write.
int main(int argc, char** argv) {
  return quorvane::desktop::runCommandLineTool(argc, argv, quorvane::member_cli::tool(),
                                               &quorvane::member_cli::commandOf, &quorvane::member_cli::run);
}
