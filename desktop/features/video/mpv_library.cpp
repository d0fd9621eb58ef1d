#include "desktop/features/video/mpv_library.h"

#include <QLibrary>
#include <QString>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace quorvane::desktop {

namespace {

// The soname the build links against: the major version of the client API the headers describe.
constexpr int kMpvSonameVersion = MPV_CLIENT_API_VERSION >> 16;

template <typename Function>
void resolve(QLibrary& library, const char* name, Function& into) {
  into = reinterpret_cast<Function>(library.resolve(name));
  if (into == nullptr) {
    throw std::runtime_error("libmpv lacks " + std::string(name) + ": " + library.errorString().toStdString());
  }
}

// ALSA's own error printer, as libasound declares it (alsa/error.h); the library is libmpv's, not ours.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// libasound prints every step of a failed device open on standard error ("ALSA lib confmisc.c:855:(parse_card)
// cannot find card '0'", eight lines each time a player looks for a sound output on a machine without one).
// libmpv reports the same failure once through its log messages, which the players read; ALSA's own lines go.
void quietAlsa() {
  static QLibrary alsa(QStringLiteral("asound"), 2);
  if (!alsa.isLoaded() && !alsa.load()) return;  // no ALSA here: nothing prints
  if (auto setHandler = reinterpret_cast<AlsaSetErrorHandler>(alsa.resolve("snd_lib_error_set_handler"))) {
    setHandler(&ignoreAlsaError);
  }
}

// PipeWire's client library, which libmpv's default sound output starts for each player, writes its own lines
// on standard error when its client configuration is missing ("pw.conf … can't load config client.conf", two
// lines each time a player opens a clip with sound). libmpv reports a sound output that cannot start through
// its log messages, which the players read; PipeWire's own logging is off unless the user asked for it
// (PIPEWIRE_DEBUG set already stays as it is). Set before the first player starts the library.
void quietPipeWire() { ::setenv("PIPEWIRE_DEBUG", "0", 0); }

MpvLibrary load() {
  // Never unloaded: players, their threads and callbacks may outlive any owner of this object.
  static QLibrary library(QStringLiteral("mpv"), kMpvSonameVersion);
  if (!library.isLoaded() && !library.load()) {
    throw std::runtime_error("libmpv could not be loaded: " + library.errorString().toStdString());
  }
  MpvLibrary api;
  resolve(library, "mpv_create", api.create);
  resolve(library, "mpv_initialize", api.initialize);
  resolve(library, "mpv_terminate_destroy", api.terminateDestroy);
  resolve(library, "mpv_set_option_string", api.setOptionString);
  resolve(library, "mpv_set_property_string", api.setPropertyString);
  resolve(library, "mpv_set_property_async", api.setPropertyAsync);
  resolve(library, "mpv_get_property_async", api.getPropertyAsync);
  resolve(library, "mpv_command_async", api.commandAsync);
  resolve(library, "mpv_observe_property", api.observeProperty);
  resolve(library, "mpv_request_log_messages", api.requestLogMessages);
  resolve(library, "mpv_set_wakeup_callback", api.setWakeupCallback);
  resolve(library, "mpv_wait_event", api.waitEvent);
  resolve(library, "mpv_error_string", api.errorString);
  resolve(library, "mpv_render_context_create", api.renderContextCreate);
  resolve(library, "mpv_render_context_set_update_callback", api.renderContextSetUpdateCallback);
  resolve(library, "mpv_render_context_render", api.renderContextRender);
  resolve(library, "mpv_render_context_free", api.renderContextFree);
  quietAlsa();
  quietPipeWire();
  return api;
}

}  // namespace

const MpvLibrary& mpvLibrary() {
  // A load that throws leaves the object unmade, so the next call tries again.
  static const MpvLibrary loaded = load();
  return loaded;
}

}  // namespace quorvane::desktop
