// The program's start as a driver meets it: from the exec of the real `quorvane` to the first paint of the
// sessions page with its track-day rows, over a data folder of 1,000 stored sessions (the data folder of
// bench/app_startup_bench.cpp), libraries, plugins and fonts loaded afresh by each start. Goal on 2 cores
// (taskset -c 13,14): ≤ 600 ms.
//
// The program finds its member again through the desktop keyring, as on a driver's machine: the benchmark
// runs itself again under a private D-Bus session (dbus-run-session) with an unlocked gnome-keyring of its
// own (a fresh HOME and XDG_RUNTIME_DIR in the temporary folder), signs the member in once in this process
// through the embedded backend, saves the sessions with their stream files and waits until all are pushed:
// a settled library, as a driver's is, so that no timed start or quit meets a push under way. Each start then
// runs `quorvane` offscreen with QUORVANE_STARTUP_PAINT_MARKER set and waits for its "painted" line on standard
// output; the program is then asked to quit (SIGTERM) and waited for. `cpu_ms` is the program's processor time
// from exec to its exit. BM_QuitRightAfterThePaint times that quit, from the request to the exit. Goal on 2
// cores: a few hundred ms.
// BM_QuitAfterAFootagePageOpened times the host's part of a quit that follows a session page with footage, in
// this process: the media channels go (as the window's teardown takes them) while the sound and the stills that
// page asked for (a two-minute 1080p H.265 clip, as the sync strip's envelope and the clip cards read it) are
// still being read. Goal: within the few hundred ms of the whole quit.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/run_fixture.h"
#include "bench/support/library_stream_files.h"
#include "bench/support/offscreen_benchmark_main.h"
#include "bench/support/run_until.h"
#include "bench/support/run_to_end.h"
#include "core/platform/channels/channel_hub.h"
#include "core/platform/diagnostics/app_log_sinks.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/paths/private_storage.h"
#include "desktop/app/desktop_startup.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/app/startup_paint_marker.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/shell/desktop_shell.h"
#include "runner/channels/desktop_poster_frame_channel.h"
#include "runner/channels/desktop_video_audio_extractor.h"
#include "tests/support/generated_session_library.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace {

using namespace quorvane;
using namespace quorvane::desktop;
namespace fs = std::filesystem;

constexpr int kSessions = 1000;
constexpr int kLaps = 30;
constexpr char kChildVariable[] = "QUORVANE_LAUNCH_BENCH_CHILD";

using bench::runUntil;

// Waits until every session of the first start is in the cloud and no pass runs: a driver's library is
// settled, and each timed start and quit should meet nothing left to push. False (with why on standard error)
// when some session stays unpushed after ten minutes.
bool pushedToTheCloud(const DesktopSessionStores& stores) {
  const auto settled = [&stores] {
    return !stores.syncState->hasAuthoredSessions() && stores.syncState->pendingSessionIds().empty() &&
           !stores.sessions->hasPassInFlight();
  };
  for (int minute = 0; minute < 10; ++minute) {
    if (runUntil(settled)) return true;
  }
  std::fprintf(stderr, "the library was not pushed: %zu sessions still pending\n",
               stores.syncState->pendingSessionIds().size());
  return false;
}

// The first start, in this process with the desktop keyring: the embedded cloud signs its local member in
// and the library is saved under that member.
bool prepareDataFolder(const fs::path& home) {
  DiagnosticLog log;
  DiagnosticLog::setInstance(&log);
  bool ready = false;
  {
    channels::ChannelHub hub;
    SingleInstanceLock::Holder locks;
    QWidget view;
    new QVBoxLayout(&view);
    view.resize(1200, 800);
    DesktopStartupOptions options;
    options.locks = &locks;
    options.quit = [] {};
    auto* startup = new DesktopStartup(hub.appEnd(), view, std::move(options));
    if (bench::runToEnd(startup->run()) == DesktopStartup::Outcome::started) {
      view.show();
      auto* root = qobject_cast<QuorvaneDesktopApp*>(startup->rootView());
      ready = root != nullptr && runUntil([&] { return root->shell() != nullptr; });
      if (ready) {
        // The stream files come first, as an import writes them before its record, so that every session's
        // push finds its telemetry.
        for (int i = 0; i < kSessions; ++i) bench::writeLibraryStreamFiles(home, i, kLaps);
        const auto& stores = startup->services()->sessionStores;
        bench::runToEnd(testing::generateSessionLibrary(*stores.sessions, kSessions, kLaps));
        ready = pushedToTheCloud(stores);
      }
    }
    if (startup->services()) startup->closeStores(std::chrono::minutes(1));
    bench::runToEnd(log.whenWritesSettled());
  }
  uninstallAppLogging();
  DiagnosticLog::setInstance(nullptr);
  PerformanceMonitor::setRecorder(nullptr);
  AppObservability::resetForTesting();
  return ready;
}

struct Fixture {
  testing::TempHome home;
  bool ready = false;
};

bench::RunFixture<Fixture> runFixture;

Fixture& fixture() {
  return runFixture.get([](Fixture& f) { f.ready = prepareDataFolder(f.home.path()); });
}

struct Launch {
  double paintedMs = 0;
  double quitMs = 0;  // from the quit request (SIGTERM) to the program's exit
  double exitedMs = 0;  // from the exec to the program's exit
  double cpuMs = 0;
  std::string problem;
};

double millisecondsOf(const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + t.tv_usec / 1000.0; }

// One start of the program: spawned with its standard output on a pipe, timed to the marker line.
Launch launchOnce() {
  Launch launch;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    launch.problem = "no pipe";
    return launch;
  }
  const std::string program = std::string(QUORVANE_BENCH_BIN_DIR) + "/quorvane";
  std::vector<std::string> environment{std::string(kStartupPaintMarkerVariable) + "=1"};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) environment.emplace_back("QT_QPA_PLATFORM=offscreen");
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, kChildVariable, std::strlen(kChildVariable)) != 0) environment.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    launch.problem = "quorvane could not be started";
    return launch;
  }
  std::string seen;
  bool painted = false;
  while (!painted) {
    pollfd ready{out[0], POLLIN, 0};
    const int polled = poll(&ready, 1, 60'000);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char buffer[4096];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
    painted = seen.find(kSessionsPagePaintedLine) != std::string::npos;
  }
  launch.paintedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  close(out[0]);
  const auto asked = std::chrono::steady_clock::now();
  kill(child, SIGTERM);
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const auto exited = std::chrono::steady_clock::now();
  launch.quitMs = std::chrono::duration<double, std::milli>(exited - asked).count();
  launch.exitedMs = std::chrono::duration<double, std::milli>(exited - start).count();
  launch.cpuMs = millisecondsOf(usage.ru_utime) + millisecondsOf(usage.ru_stime);
  if (!painted) launch.problem = "quorvane never painted the sessions page";
  return launch;
}

// Starts the program once an iteration, each timed by `timed`; the launches, or none once a start failed (the
// state then says why).
std::vector<Launch> timedLaunches(benchmark::State& state, double Launch::*timed) {
  if (!fixture().ready) {
    state.SkipWithError("the first start did not reach the sessions page");
    return {};
  }
  std::vector<Launch> launches;
  for (auto _ : state) {
    Launch launch = launchOnce();
    if (!launch.problem.empty()) {
      state.SkipWithError(launch.problem.c_str());
      return {};
    }
    state.SetIterationTime(launch.*timed / 1000);
    launches.push_back(std::move(launch));
  }
  return launches;
}

// Sets counter `name` to the median of `value` over the launches.
void countMedian(benchmark::State& state, const std::vector<Launch>& launches, double Launch::*value,
                 const char* name) {
  if (launches.empty()) return;
  std::vector<double> values;
  for (const auto& launch : launches) values.push_back(launch.*value);
  std::sort(values.begin(), values.end());
  state.counters[name] = values[values.size() / 2];
}

void BM_ExecToPaintedSessionsPage(benchmark::State& state) {
  const auto launches = timedLaunches(state, &Launch::paintedMs);
  countMedian(state, launches, &Launch::cpuMs, "cpu_ms_median");
}
BENCHMARK(BM_ExecToPaintedSessionsPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The quit asked right after that first paint, as a driver who opened the program by mistake closes it: the
// time from the request to the program's exit (nothing is left to finish, so no wait should run out), with
// the whole run from the exec and the program's processor time beside it.
void BM_QuitRightAfterThePaint(benchmark::State& state) {
  const auto launches = timedLaunches(state, &Launch::quitMs);
  countMedian(state, launches, &Launch::exitedMs, "exec_to_exit_ms_median");
  countMedian(state, launches, &Launch::cpuMs, "cpu_ms_median");
}
BENCHMARK(BM_QuitRightAfterThePaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// A two-minute 1080p H.265 clip with a stereo AAC track in the temporary folder, made once and kept for later
// runs; none when ffmpeg fails.
std::optional<fs::path> twoMinuteFootage() {
  const auto file = fs::temp_directory_path() / "quorvane_bench_footage_1080p_hevc_120s.mp4";
  if (fs::exists(file)) return file;
  const std::string command =
      "ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=120 -f lavfi -i "
      "sine=frequency=440:sample_rate=48000:duration=120 -ac 2 -c:v libx265 -preset ultrafast -x265-params "
      "log-level=error -c:a aac -shortest '" + file.string() + ".part.mp4' && mv '" + file.string() + ".part.mp4' '" +
      file.string() + "'";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return file;
}

// The host's media channels as the window holds them, with what a session page with footage asks of them when it
// opens: the clip's whole sound in 10 s pieces for the sync strip's envelope, and a still for each of its cards.
// Each iteration times the channels' end (the quit) once those reads are under way; `answered` is how many of
// the asks had their answer by then.
void BM_QuitAfterAFootagePageOpened(benchmark::State& state) {
  const auto footage = twoMinuteFootage();
  if (!footage) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  const std::string path = footage->string();
  std::vector<double> answeredBeforeQuit;
  for (auto _ : state) {
    // Kept for the process: answers to asks the quit dropped may still arrive for them.
    auto* hub = new channels::ChannelHub;
    auto* audio = new channels::MethodChannel(hub->appEnd(), "quorvane/video_audio");
    auto* posters = new channels::MethodChannel(hub->appEnd(), "quorvane/poster_frame");
    auto extractor = std::make_unique<host::DesktopVideoAudioExtractor>(hub->hostEnd());
    auto posterChannel = std::make_unique<host::DesktopPosterFrameChannel>(hub->hostEnd());
    auto answered = std::make_shared<int>(0);
    for (std::int64_t startUs = 0; startUs < 120'000'000; startUs += 10'000'000) {
      audio->invokeMethod("decodeSessionAudio",
                          channels::ChannelMap{{"path", path},
                                               {"streamIndex", 0},
                                               {"startUs", startUs},
                                               {"durationUs", 10'000'000},
                                               {"sampleRate", 8'000}},
                          [answered](channels::MethodReply) { ++*answered; });
    }
    for (int card = 0; card < 3; ++card) {
      posters->invokeMethod("posterFrame", channels::ChannelMap{{"path", path}, {"maxDimension", 480}},
                            [answered](channels::MethodReply) { ++*answered; });
    }
    // The asks reach the host and its workers start on them, as in the moments after the page showed.
    QElapsedTimer turning;
    turning.start();
    while (turning.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    answeredBeforeQuit.push_back(*answered);
    QElapsedTimer quitting;
    quitting.start();
    posterChannel.reset();
    extractor.reset();
    state.SetIterationTime(static_cast<double>(quitting.nsecsElapsed()) / 1e9);
    QCoreApplication::processEvents();
  }
  if (!answeredBeforeQuit.empty()) {
    std::sort(answeredBeforeQuit.begin(), answeredBeforeQuit.end());
    state.counters["answered_before_quit_median"] = answeredBeforeQuit[answeredBeforeQuit.size() / 2];
  }
}
BENCHMARK(BM_QuitAfterAFootagePageOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Runs this program again under a private session bus holding an unlocked keyring of its own, with a fresh
// HOME and runtime folder that go when it ends; answers its exit status.
int runUnderPrivateKeyring(char** argv) {
  QTemporaryDir runtime;
  if (!runtime.isValid()) return 1;
  const std::string folder = runtime.path().toStdString();
  setenv(kChildVariable, "1", 1);
  setenv("HOME", folder.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--"), const_cast<char*>("sh"),
                          const_cast<char*>("-c"),
                          const_cast<char*>("echo -n bench | gnome-keyring-daemon --unlock --components=secrets "
                                            ">/dev/null && exec \"$@\""),
                          const_cast<char*>("sh")};
  for (char** arg = argv; *arg != nullptr; ++arg) args.push_back(*arg);
  args.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, "dbus-run-session", nullptr, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "dbus-run-session is missing: run scripts/deps.sh\n");
    return 1;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariable(kChildVariable) != QLatin1String("1")) return runUnderPrivateKeyring(argv);
  return quorvane::bench::runBenchmarksOffscreen(argc, argv, [] { fixture(); }, [] { runFixture.reset(); });
}
