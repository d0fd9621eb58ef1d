#!/usr/bin/env python3
"""Writes the generated logger-import test fixtures.

tests/fixtures/import/nmea/midnight_drive.nmea: a made-up drive logged by a 1 Hz receiver across midnight,
with GGA, GSA, RMC and VTG sentences in the order receivers send them, a proprietary sentence, satellites-in-view sentences and one RMC whose
checksum is wrong.

tests/fixtures/import/gpx/gpsbabel_midnight_drive.gpx: the same log converted by gpsbabel, an independent
tool, so that the GPX reader can be checked against the NMEA reader. Needs gpsbabel (scripts/deps.sh).
"""
import math
import os
import pathlib
import subprocess

ROOT = pathlib.Path(__file__).resolve().parent.parent
FIXTURES = ROOT / "tests" / "fixtures" / "import"


def checksum(body):
    value = 0
    for c in body:
        value ^= ord(c)
    return value


def sentence(body, bad=False):
    value = checksum(body) ^ (0x5A if bad else 0)
    return "$%s*%02X" % (body, value)


def nmea_coordinate(degrees, width):
    whole = int(abs(degrees))
    minutes = (abs(degrees) - whole) * 60
    return "%0*d%07.4f" % (width, whole, minutes)


def midnight_drive():
    lines = ["$PGRMO,,2*75", sentence("GPGSV,1,1,04,05,45,120,42,12,30,200,40,17,60,300,45,24,10,050,35")]
    lat, lon = 48.1173, 11.5166667
    start = 23 * 3600 + 59 * 60 + 55
    for i in range(10):
        t = (start + i) % 86400
        hhmmss = "%02d%02d%02d.00" % (t // 3600, t % 3600 // 60, t % 60)
        date = "311224" if t >= start else "010125"
        speed_ms = 18.0 + i * 0.5
        course = (80.0 + i * 2.0) % 360
        lat_s = nmea_coordinate(lat, 2)
        lon_s = nmea_coordinate(lon, 3)
        knots = speed_ms * 3.6 / 1.852
        alt = 520.0 + i * 0.4
        lines.append(sentence("GPGGA,%s,%s,N,%s,E,1,%02d,%.1f,%.1f,M,,M,," % (hhmmss, lat_s, lon_s, 7 + i % 3,
                                                                          0.9 + (i % 4) * 0.1, alt)))
        lines.append(sentence("GPGSA,A,3,05,12,17,24,,,,,,,,,1.8,%.1f,1.5" % (0.9 + (i % 4) * 0.1)))
        lines.append(sentence("GPRMC,%s,A,%s,N,%s,E,%.2f,%.1f,%s,,,A" % (hhmmss, lat_s, lon_s, knots, course, date)))
        lines.append(sentence("GPVTG,%.1f,T,,M,%.2f,N,%.2f,K,A" % (course, knots, speed_ms * 3.6)))
        if i == 6:
            lines.append("$PGRME,15.0,M,45.0,M,25.0,M*1C")
            # A corrupted fix half a second later: dropped for its checksum.
            lines.append(sentence("GPRMC,000001.50,A,4900.0000,N,01200.0000,E,50.00,10.0,010125,,,A", bad=True))
        step = speed_ms
        rad = math.radians(course)
        lat += step * math.cos(rad) / 111_320
        lon += step * math.sin(rad) / (111_320 * math.cos(math.radians(lat)))
    return "\r\n".join(lines) + "\r\n"


def main():
    nmea = FIXTURES / "nmea" / "midnight_drive.nmea"
    nmea.parent.mkdir(parents=True, exist_ok=True)
    nmea.write_bytes(midnight_drive().encode("ascii"))
    gpx = FIXTURES / "gpx" / "gpsbabel_midnight_drive.gpx"
    gpx.parent.mkdir(parents=True, exist_ok=True)
    # A frozen clock keeps gpsbabel's own creation stamp, and so the file, the same on every run.
    env = dict(os.environ, GPSBABEL_FREEZE_TIME="y")
    subprocess.run(["gpsbabel", "-i", "nmea", "-f", str(nmea), "-o", "gpx", "-F", str(gpx)], check=True, env=env)


if __name__ == "__main__":
    main()
