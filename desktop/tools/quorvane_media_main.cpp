// quorvane-media proxy IN OUT [--max-edge N] [--max-fps N] [--trim A-B]
// quorvane-media stage ARGS.json --frames DIR | --play
// The export module's camera tools: a reduced, resumable, video-only copy of a camera file, and the composed
// frames of a multi-camera stage described by a JSON file, written as pictures or played in a window with
// the stage's sound. Exit status: 0 done, 1 refused input or a failed
// run, 2 bad usage.

#include <QApplication>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/text/number_text.h"
#include "desktop/features/composited_stage/composition_player_speaker.h"
#include "desktop/features/composited_stage/composition_player_view.h"
#include "desktop/tools/command_line_tool.h"
#include "exportkit/proxy/track_video_proxy_transcoder.h"
#include "exportkit/stage/track_composited_stage.h"

namespace quorvane::media_cli {
namespace {

namespace fs = std::filesystem;
using desktop::printLine;
using desktop::RefusedInput;
using desktop::ToolArguments;
using exportkit::TrackCompositedStage;
using exportkit::TrackVideoProxyTranscoder;

// The limit is 4194304 bytes, and a file of exactly that size is still read, since only a larger
// one is refused. The refusal text in readStageArguments spells out 4 MB by hand, so the two
// change together.
constexpr std::uintmax_t kMaxStageFileBytes = 4 * 1024 * 1024;

// The last field of each option names the command it belongs to, and parseArguments passes the
// same names to requireOptionsOf. A command renamed in one place has to be renamed in the other.
const desktop::ToolDescription& tool() {
  static const desktop::ToolDescription description{
      .name = "quorvane-media",
      .summary = "write proxies of camera files and the frames of a multi-camera stage",
      .synopsis = {"proxy IN OUT [--max-edge N] [--max-fps N] [--trim A-B]", "stage ARGS.json --frames DIR",
                   "stage ARGS.json --play"},
      .description =
          {"proxy writes a reduced, video-only H.264 copy of the camera file IN at OUT, its longer edge fitted into",
           "640, 960, 1280 or 1920 pixels by --max-edge (never enlarged), its frame rate capped by --max-fps and cut",
           "to the milliseconds A to B of the source by --trim. It works in 60 s chunks kept in OUT.proxywork beside",
           "OUT: a run that stops leaves them, and the next run with the same settings goes on from the first",
           "missing chunk. It prints the result as JSON. stage builds the stage that ARGS.json describes (an object",
           "with \"composition\", \"maxRenderEdge\" and \"placements\"), writes every frame as frame-NNNNN.png into",
           "DIR, or with --play plays it once in a window with the stage footage's sound (on the default sound output,",
           "if any), until its end or until the window is closed; then it prints the stage's summary as JSON."},
      .commands = {{"proxy IN OUT", "write the proxy of IN at OUT"},
                   {"stage ARGS.json", "compose the stage's frames into the folder given by --frames, or play them"}},
      .options = {{{"max-edge"}, "N", "the longest edge of the proxy's frame size preset (960 by default)", "proxy"},
                  {{"max-fps"}, "N", "the highest frame rate; a faster source is resampled (no cap by default)",
                   "proxy"},
                  {{"trim"}, "A-B", "the source's milliseconds to keep, from A to B", "proxy"},
                  {{"frames"}, "DIR", "the folder the PNG frames go into (made when missing)", "stage"},
                  {{"play"}, "", "play the stage in a window instead of writing its frames (needs a display)", "stage"}},
      .afterDoubleDash = "a word of the command",
      .exitStatuses = {{"0", "done"}, {"1", "refused input or a failed run"}, {"2", "bad usage"}},
      .environment = {},
  };
  return description;
}

struct Arguments {
  std::vector<std::string> words;
  std::optional<std::string> maxEdge, maxFps, trim, frames;
  bool play = false;
};

// Checks the shape of the command line only; numbers and files are checked when the command runs.
// Later code relies on the word count settled here: runProxy reads words[1] and words[2], and
// runStage reads words[1], without looking at the size again.
Arguments parseArguments(const ToolArguments& read) {
  // The initialisers are positional, so their order must follow the fields of Arguments. maxEdge,
  // maxFps, trim and frames share one type, and the compiler would not notice two of them swapped.
  Arguments arguments{read.operands(),    read.value("max-edge"), read.value("max-fps"),
                      read.value("trim"),   read.value("frames"),   read.isSet("play")};
  const auto& words = arguments.words;
  if (words.size() == 3 && words[0] == "proxy") {
    read.requireOptionsOf("proxy");
  } else if (words.size() == 2 && words[0] == "stage") {
    read.requireOptionsOf("stage");
    // Equality catches both mistakes at once: with both options it compares true with true, with
    // neither false with false. Past this line a stage run without --play has a --frames value,
    // which runStage dereferences unchecked.
    if (arguments.frames.has_value() == arguments.play) throw desktop::BadUsage("give either --frames or --play");
  } else {
    throw desktop::BadUsage("expected \"proxy IN OUT\" or \"stage ARGS.json\"");
  }
  return arguments;
}

// Both ends are allowed, so 0 and 1000000000 pass and 1000000001 is refused. For --trim, which
// counts milliseconds, the upper end is a little over eleven and a half days. The option name
// serves only the message.
std::int64_t wholeNumber(const std::string& option, const std::string& text) {
  const auto value = parseDecimalInteger(text);
  if (!value || *value < 0 || *value > 1'000'000'000) {
    throw RefusedInput("--" + option + ": \"" + text + "\" is not a whole number from 0 to 1000000000");
  }
  return *value;
}

QJsonObject jsonOf(const QVariantMap& map) { return QJsonObject::fromVariantMap(map); }

// Options that were not given leave the request's own defaults in place. Only the transcoder's
// Failure is turned into a message and status 1 here; a RefusedInput from the number checks is
// thrown before the try block and goes on to the caller.
int runProxy(const Arguments& arguments) {
  TrackVideoProxyTranscoder::Request request;
  request.sourcePath = arguments.words[1];
  request.outputPath = arguments.words[2];
  if (arguments.maxEdge) request.maxEdge = wholeNumber("max-edge", *arguments.maxEdge);
  if (arguments.maxFps) request.maxFrameRate = wholeNumber("max-fps", *arguments.maxFps);
  if (arguments.trim) {
    // The text is split at the first dash: "1500-4000" has it at index 4, which gives "1500" as
    // the start and "4000" as the end. Both halves then have to pass wholeNumber.
    const auto dash = arguments.trim->find('-');
    if (dash == std::string::npos) throw RefusedInput("--trim: \"" + *arguments.trim + "\" is not A-B");
    request.trimStartMs = wholeNumber("trim", arguments.trim->substr(0, dash));
    request.trimEndMs = wholeNumber("trim", arguments.trim->substr(dash + 1));
  }
  try {
    const QVariantMap result = TrackVideoProxyTranscoder::transcode(request);
    printLine(stdout, QJsonDocument(jsonOf(result)).toJson(QJsonDocument::Compact).toStdString());
    return 0;
  } catch (const TrackVideoProxyTranscoder::Failure& failure) {
    printLine(stderr, "quorvane-media: " + failure.code + ": " + failure.message);
    return 1;
  }
}

// The size is checked before anything is loaded, so an oversized file costs no memory. An empty
// file fails as JSON, and a document whose top level is an array is refused although it parses,
// because the stage is built from named members.
QVariantMap readStageArguments(const std::string& name) {
  std::error_code error;
  const fs::path path(name);
  if (!fs::is_regular_file(path, error)) throw RefusedInput(name + ": the file cannot be read");
  const auto size = fs::file_size(path, error);
  if (error) throw RefusedInput(name + ": the file cannot be read");
  if (size > kMaxStageFileBytes) throw RefusedInput(name + ": the file is larger than 4 MB");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  QJsonParseError parse{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text.str()), &parse);
  if (parse.error != QJsonParseError::NoError || !document.isObject()) {
    throw RefusedInput(name + ": not a JSON object");
  }
  return document.object().toVariantMap();
}

// Plays the stage once in a window, its pictures following its sound; returns when the stage has played to
// its end or the window was closed.
void playStage(TrackCompositedStage& stage, const std::string& name) {
  // The view and the speaker are declared before the player because the player is given the view's
  // sink and the speaker's buffer. Locals are destroyed in reverse order, so the player goes first
  // and does not outlive what it was given.
  desktop::CompositionPlayerView view;
  view.setWindowTitle(QString::fromStdString("quorvane-media: " + fs::path(name).filename().string()));
  // Fits the stage into 1280 by 720 with its proportions kept: 1080 by 1920 becomes 405 by 720. A
  // smaller stage is enlarged, so 640 by 360 opens at 1280 by 720. This sets the window's size,
  // not the stage's render size.
  view.resize(QSize(static_cast<int>(stage.renderWidth()), static_cast<int>(stage.renderHeight()))
                  .scaled(QSize(1280, 720), Qt::KeepAspectRatio));
  desktop::CompositionPlayerSpeaker speaker;
  speaker.start();
  exportkit::CompositionPlayer player(stage.item(), view.sink(), speaker.buffer());
  view.show();
  player.play();
  QEventLoop loop;
  QTimer watch;
  // Both ways to finish are found by polling, so the loop ends up to about 100 ms after the window
  // closes or the stage stops. The window has to be shown and the player started before the first
  // tick, or that tick would end the loop at once.
  QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
    if (!view.isVisible() || !player.isPlaying()) loop.quit();
  });
  watch.start(100);
  loop.exec();
  player.pause();
  speaker.stop();
}

int runStage(const Arguments& arguments) {
  const QVariantMap description = readStageArguments(arguments.words[1]);
  // Declared outside the try block because the stage is used long after it: its item feeds the
  // player and its summary is printed at the end.
  std::unique_ptr<TrackCompositedStage> stage;
  try {
    stage = TrackCompositedStage::make(description);
  } catch (const TrackCompositedStage::Failure& failure) {
    printLine(stderr, "quorvane-media: the stage could not be built: " + std::string(failure.category()));
    return 1;
  }
  if (arguments.play) {
    playStage(*stage, arguments.words[1]);
    printLine(stdout, QJsonDocument(jsonOf(stage->summary())).toJson(QJsonDocument::Compact).toStdString());
    return 0;
  }
  const fs::path folder = *arguments.frames;
  std::error_code error;
  // A folder that already exists is no error here, and pictures in it with the same frame names
  // are overwritten.
  fs::create_directories(folder, error);
  if (error) throw RefusedInput(folder.string() + ": the folder cannot be made");
  // No sink is given: the pictures are not shown but fetched one by one with composeAt, at times
  // the loop chooses rather than in real time.
  exportkit::CompositionPlayer player(stage->item(), nullptr);
  const exportkit::MediaTime step = stage->item()->videoComposition()->frameDuration;
  const exportkit::MediaTime end = exportkit::MediaTime::milliseconds(stage->durationMs());
  std::int64_t index = 0;
  // The end is exclusive. With a frame duration of 40 ms and a stage of 1000 ms, the times run
  // from 0 to 960 ms, which makes 25 frames numbered 0 to 24.
  for (exportkit::MediaTime at = exportkit::MediaTime::zero(); at < end; at = at + step, ++index) {
    const auto frame = player.composeAt(at);
    // Continuing still advances both the time and the index, so a time without a picture leaves a
    // gap in the file numbers. A file's number therefore always gives its place on the stage's
    // timeline.
    if (!frame) continue;
    // This QImage uses the frame's bytes without copying them, so the frame must live until the
    // picture has been saved.
    const QImage picture(frame->bytes.data(), frame->width, frame->height, frame->stride,
                         QImage::Format_ARGB32_Premultiplied);
    // Five digits are a minimum width: index 7 gives frame-00007.png and index 100000 simply grows
    // to six. Even the longest 64-bit number fits the 32 characters with its end mark.
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(index));
    if (!picture.save(QString::fromStdString((folder / name).string()), "PNG")) {
      throw RefusedInput((folder / name).string() + ": the frame cannot be written");
    }
  }
  printLine(stdout, QJsonDocument(jsonOf(stage->summary())).toJson(QJsonDocument::Compact).toStdString());
  return 0;
}

// parseArguments let only two command words through, so whatever is not proxy is stage. Nothing is
// awaited here; the work, including the nested event loop of --play, is done before the task
// completes.
QCoro::Task<int> run(Arguments arguments) {
  co_return arguments.words[0] == "proxy" ? runProxy(arguments) : runStage(arguments);
}

// Playing opens a window, so the tool then runs in a widget application.
std::unique_ptr<QCoreApplication> makeWindowedApplication(int& argc, char** argv) {
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace
}  // namespace quorvane::media_cli

// The kind of application is chosen from the raw words, because the factory has to be handed to
// the runner together with the parser, before any option has been read.
int main(int argc, char** argv) {
  // Playing opens a window, so only then does the tool start as a widget application.
  const bool play = std::any_of(argv + 1, argv + argc, [](const char* word) { return std::strcmp(word, "--play") == 0; });
  // Without a display Qt ends the process while the QApplication is being built, so this is tested
  // first and reported as a plain message. A set QT_QPA_PLATFORM lets the run go on, as it may
  // name a platform that needs no display.
  if (play && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    quorvane::desktop::printLine(stderr, "quorvane-media: --play needs a display");
    return 1;
  }
  return quorvane::desktop::runCommandLineTool(argc, argv, quorvane::media_cli::tool(),
                                               &quorvane::media_cli::parseArguments, &quorvane::media_cli::run,
                                               play ? &quorvane::media_cli::makeWindowedApplication : nullptr);
}
