#pragma once

namespace quorvane {

// Sends FFmpeg's own lines (av_log) to the app log, scope "ffmpeg", instead of standard error: errors as
// warnings, the rest at debug, each only when FFmpeg's own level (av_log_get_level) keeps it. A line made on a
// thread without the log's sinks is handed to the application's main loop. Safe to call again at any time.
//
// libmpv puts its own route in place when a player starts while no other player's log holds FFmpeg's; once
// that player ends, libmpv's route prints every FFmpeg line of any level on standard error. The players call
// this when the player whose log held FFmpeg's ends, and start-up calls it before any player.
void routeFfmpegLogToAppLog();

}  // namespace quorvane
