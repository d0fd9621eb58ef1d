#!/bin/sh
# Draws the export painter's stored pictures again (tests/exportkit/painter/goldens). Run it on purpose, after
# a change meant to alter the drawing, and look at the pictures before committing them.
set -eu
cd "$(dirname "$0")/.."
build="${1:-build}"
ninja -C "$build" exportkit_tests
QUORVANE_UPDATE_GOLDENS=1 QT_QPA_PLATFORM=offscreen "$build/bin/exportkit_tests" --gtest_filter='TrackVideoOverlayGoldenTest.*'
git status --short tests/exportkit/painter/goldens
