#pragma once

namespace quorvane {

// Sends FFmpeg's own lines (av_log) to the app log, scope "ffmpeg", instead of standard error: errors as
// warnings, FFmpeg's warnings at debug, each only when FFmpeg's own level (av_log_get_level) keeps it too; the
// lines below warnings (a demuxer's line for every sample it reads) never. A line made on a
// thread without the log's sinks is handed to the application's main loop. Safe to call again at any time.
//
// libmpv puts its own route in place when a player starts while no other player's log holds FFmpeg's; once
// that player ends, FFmpeg's lines fall to standard error again, at the level libmpv left. The players call
// this as that player starts and as it ends, and start-up calls it before any player.
void routeFfmpegLogToAppLog();

}  // namespace quorvane
