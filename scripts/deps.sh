#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Quorvane needs.
# Idempotent and quiet: when everything is present it returns at once.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache mold pkg-config git python3
  # Qt 6 and coroutines
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev qcoro-qt6-dev
  # the sound output of the composition player's window
  qt6-multimedia-dev
  # the remote document store's watch socket
  qt6-websockets-dev
  # the loopback HTTP server layer (Boost.Beast over Asio, header-only)
  libboost-dev
  # the cloud server's database (libpq) and the throwaway clusters of its tests
  postgresql-15 libpq-dev
  # data, compression, crypto, JSON, locale
  libsqlite3-dev sqlite3 zlib1g-dev libssl-dev nlohmann-json3-dev libicu-dev
  # whole-buffer deflate for the chase frames' PNG files
  libdeflate-dev
  # session archives (zip) from other loggers, and bug-report bundles; jq reads a bundle's report in its test
  libzip-dev jq
  # secure credential store (Secret Service) and a keyring daemon for its test
  libsecret-1-dev gnome-keyring
  # the device link's QR code, and an independent reader for its test
  libqrencode-dev zbar-tools
  # tests and benchmarks (Qt HttpServer: the loopback fake of the backend callables)
  qt6-httpserver-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  # independent GPX writer for the import tests, and GPX reader and XML checker for the export tests; GNU time
  # weighs a whole quorvane-import run in its benchmark
  gpsbabel time libxml2-utils
  # zip listing (entry methods, dates and modes) for the archive tests
  unzip
  # troff, to render the command-line tools' man pages in their test
  groff-base
  # geodesy oracle for the GPS tests
  libgeographiclib-dev
  # display-bound tests
  xvfb xauth x11-utils x11-apps xdotool libgl1-mesa-dri libegl1 dbus
  # the export's GPU frame compositor: OpenGL ES 3 on EGL (llvmpipe when there is no GPU)
  libegl-dev libgles-dev
  # the settings page: country flags for the language list, the monospaced face of the diagnostic log
  iso-flags-svg fonts-jetbrains-mono
  # faces for the scripts of the 14 languages, so no text shows as boxes: Latin, Greek and Cyrillic
  # (DejaVu), Arabic and Thai (Noto UI core: Noto Sans Arabic UI, Noto Sans Thai UI), Japanese and
  # Chinese (Noto Sans CJK)
  fonts-dejavu-core fonts-noto-ui-core fonts-noto-cjk
  # FFmpeg: the host's media (session audio, video audio windows, poster frames) and the app's clip probe;
  # the command line and sox make and measure the media fixtures of the tests
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev ffmpeg sox
  # FFT of the chirp correlations (slate sync)
  libfftw3-dev
  # checks the chase-map frame PNGs in the tests
  pngcheck
  # libmpv: the desktop players of camera footage and session audio
  libmpv-dev
  # Qt's own texts (file panels, standard buttons) in the application's language
  qt6-translations-l10n
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
updated=false
apt_install() {
  if [ "$updated" = false ]; then
    "${sudo_cmd[@]}" apt-get update -qq >/dev/null
    updated=true
  fi
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  apt_install "${missing[@]}"
fi

# The agent client test runs a real MCP client from npm, pinned by its lockfile; Debian's node and npm when
# the machine has no node at all.
if ! command -v node >/dev/null 2>&1; then
  echo "deps: installing nodejs npm"
  apt_install nodejs npm
fi
agent_client="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/agent_client"
if [ ! -f "$agent_client/node_modules/.package-lock.json" ] ||
   [ "$agent_client/package-lock.json" -nt "$agent_client/node_modules/.package-lock.json" ]; then
  echo "deps: installing the agent client test's npm packages"
  (cd "$agent_client" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null)
fi
