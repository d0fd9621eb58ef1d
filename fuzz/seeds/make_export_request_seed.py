#!/usr/bin/env python3
"""Writes seed_export_request.bin: a small export request in the channel's value encoding (docs/channels.md),
with a frame of each optional part, a layout, texts, camera sources, a plan and a transition."""
import struct
import sys
from pathlib import Path


def size(n):
    if n < 254:
        return bytes([n])
    if n <= 0xFFFF:
        return bytes([254]) + struct.pack("<H", n)
    return bytes([255]) + struct.pack("<I", n)


def encode(value, out):
    if value is None:
        out += b"\x00"
    elif value is True:
        out += b"\x01"
    elif value is False:
        out += b"\x02"
    elif isinstance(value, int):
        out += b"\x04" + struct.pack("<q", value)
    elif isinstance(value, float):
        out += b"\x06"
        out += b"\x00" * ((8 - len(out) % 8) % 8)
        out += struct.pack("<d", value)
    elif isinstance(value, str):
        data = value.encode()
        out += b"\x07" + size(len(data)) + data
    elif isinstance(value, list):
        out += b"\x0c" + size(len(value))
        for item in value:
            encode(item, out)
    elif isinstance(value, dict):
        out += b"\x0d" + size(len(value))
        for key, item in value.items():
            encode(key, out)
            encode(item, out)
    return out


frame = {"videoMs": 0, "telemetryMs": 1000, "speed": "Speed\x1f120 kph", "speedKph": 120.5, "lapIsTimed": True,
         "lapLog": [{"lap": "1", "lapTime": "1:42.1", "delta": "+0.2"}],
         "sectorComparisonUpdate": [0, ["S1", [2, 1, 0], "S1", "-0.1", ["-0.1", None], "-0.1"]],
         "sectorProgress": [0, "S1", None, False, None], "channelValues": {"oil": "Oil\x1f98"},
         "exportElapsedMs": 0, "corner": "T1"}
request = {
    "sourceVideoPath": "/v/a.mp4", "outputPath": "/e/j/out.mp4", "outputFileName": "out.mp4", "clipStartMs": 0,
    "clipEndMs": 10000, "frames": [frame, {"videoMs": 33, "telemetryMs": 1033}],
    "route": [{"telemetryMs": 1000, "x": 0.1, "y": 0.2}], "outline": [{"x": 0.0, "y": 1.0}],
    "heartRatePreRoll": [{"videoMs": -100, "heartRateBpm": 150}], "inputPreRoll": [{"videoMs": -100, "throttlePercent": 50.0}],
    "layout": {"schemaVersion": 1, "id": "l", "widgets": [
        {"type": "camera", "x": 0.1, "y": 0.1, "width": 0.3, "height": 0.3, "config": {"sourceId": "rear", "fit": "contain"}},
        {"type": "metricStrip", "config": {"metrics": ["speed", "gear"]}, "background": {"opacity": 0.5, "cornerRadius": 0.1}},
        {"type": "trackDate", "zIndex": 2, "config": {"style": "pill", "align": "right"}},
        {"type": "introTitle", "config": {"durationSeconds": 4}}]},
    "trackText": {"trackDate": {"track": "Spa", "clock": {"firstSecond": 1, "labels": ["10:00:01", "10:00:02"]}},
                  "introTitle": {"track": "Spa"}},
    "videoSources": [{"sourceId": "rear", "path": "/v/r.mp4", "chapters": [{"path": "/v/r.mp4"}, {"path": "/v/r2.mp4"}]}],
    "primaryVideoSources": [{"path": "/v/a.mp4", "timelineStartMs": 0, "timelineEndMs": 10000, "sourceStartMs": 0,
                             "sourceEndMs": 10000, "rotationQuarterTurns": 1}],
    "joinTransitions": [{"outputStartMs": 5000, "durationMs": 120, "fromPath": "/v/a.mp4", "fromSourceStartMs": 5000}],
    "mapboxChaseFrames": [{"telemetryMs": 1000, "imagePath": "/tmp/c.png"}], "preferHevc": True,
}

target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("seed_export_request.bin")
target.write_bytes(bytes(encode(request, bytearray())))
