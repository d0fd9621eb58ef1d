#!/usr/bin/env python3
"""Writes the session-archive seeds of the fuzz targets: small generated archives (one plain session, one
with two folders, a fragment and engine channels), never files from a logger."""
import json
import struct
import sys
import zipfile
from pathlib import Path

START = 1_700_000_000_000


def times(first, count, step=1000):
    return struct.pack(f"<{count}q", *[first + i * step for i in range(count)])


def positions(count):
    return struct.pack(f"<{2 * count}i", *([306_000_000, 15_000_000] * count))


def write(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members:
            archive.writestr(name, data)


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    laps = {"title": "Seed", "trackName": "Seed ring",
            "laps": [{"finishTimestamp": START + 2000}, {"finishTimestamp": 9223372036854775807}]}
    write(out / "seed_session.rcz", [
        ("session.json", json.dumps(laps)),
        ("channel_1_0_0_1_1", times(START, 4)),
        ("channel_1_0_0_3_1", positions(4)),
        ("channel_1_0_0_4_0", struct.pack("<4i", 10000, 12000, 0x7FFFFFFF, 9000)),
        ("channel_1_0_0_41_0", struct.pack("<4i", 72000, 90000, 120000, 150000)),
    ])
    write(out / "seed_session_folders.rcz", [
        ("session.json", json.dumps(laps)),
        ("sessionfragment.json", json.dumps({"primaryGpsDeviceIndex": 1})),
        ("a/channel_1_1_0_1_1", times(START, 3)),
        ("a/channel_1_1_0_3_1", positions(3)),
        ("b/channel_1_0_0_1_1", times(START + 500, 3)),
        ("b/channel_1_0_0_3_1", positions(3)),
        ("a/channel_4_0_0_1_1", times(START - 2000, 3)),
        ("a/channel2_4_0_0_10024_3", struct.pack("<3d", 900.0, 3000.0, 4000.0)),
        ("a/channel2_4_0_0_10066_3", struct.pack("<3d", 95.0, 96.0, float("nan"))),
        ("a/channel2_4_0_0_25000_3", struct.pack("<3d", 1.0, 2.0, 3.0)),
    ])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "fuzz" / "seeds")
