#pragma once

// libmpv, opened the first time a player is made rather than when the program starts: libmpv brings some two
// hundred shared libraries of its own (audio servers, Vulkan, X11 and Wayland, its renderers), and loading and
// binding them cost every program linked with the desktop library about 50 ms at start, whether it ever played
// anything or not (the command-line tools, the application before it shows footage, each test program run).

#include <mpv/client.h>
#include <mpv/render.h>

namespace quorvane::desktop {

// The libmpv functions the players and their renderers call, resolved from one loaded libmpv.
struct MpvLibrary {
  decltype(&::mpv_create) create = nullptr;
  decltype(&::mpv_initialize) initialize = nullptr;
  decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
  decltype(&::mpv_set_option_string) setOptionString = nullptr;
  decltype(&::mpv_set_property_string) setPropertyString = nullptr;
  decltype(&::mpv_set_property_async) setPropertyAsync = nullptr;
  decltype(&::mpv_get_property_async) getPropertyAsync = nullptr;
  decltype(&::mpv_command_async) commandAsync = nullptr;
  decltype(&::mpv_observe_property) observeProperty = nullptr;
  decltype(&::mpv_request_log_messages) requestLogMessages = nullptr;
  decltype(&::mpv_set_wakeup_callback) setWakeupCallback = nullptr;
  decltype(&::mpv_wait_event) waitEvent = nullptr;
  decltype(&::mpv_error_string) errorString = nullptr;
  decltype(&::mpv_render_context_create) renderContextCreate = nullptr;
  decltype(&::mpv_render_context_set_update_callback) renderContextSetUpdateCallback = nullptr;
  decltype(&::mpv_render_context_render) renderContextRender = nullptr;
  decltype(&::mpv_render_context_free) renderContextFree = nullptr;
};

// The process's libmpv, loaded on the first call and kept until the process ends. Throws std::runtime_error
// naming the library and the reason when it cannot be loaded or lacks one of the functions; a later call tries
// again. Safe from any thread.
const MpvLibrary& mpvLibrary();

}  // namespace quorvane::desktop
