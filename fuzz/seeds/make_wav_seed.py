#!/usr/bin/env python3
"""Writes seed_wav_bext_ixml.wav: a short RF64 recorder file with ds64, fmt, bext, iXML and data chunks, for the
WAV head fuzz target."""
import struct
import sys
from pathlib import Path


def chunk(kind, payload):
    pad = b"\0" if len(payload) % 2 else b""
    return kind + struct.pack("<I", len(payload)) + payload + pad


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    samples = bytes(96)
    ds64 = chunk(b"ds64", struct.pack("<QQQI", 0, len(samples), 0, 0))
    fmt = chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, 48000, 96000, 2, 16))
    bext = bytearray(602)
    bext[320:330] = b"2024-06-01"
    bext[330:338] = b"14:03:27"
    bext[338:346] = struct.pack("<Q", 48000 * 3600)
    ixml = (b"<BWFXML><BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH>"
            b"<BWF_TIME_REFERENCE_LOW>96000</BWF_TIME_REFERENCE_LOW>"
            b"<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>1</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
            b"<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>4800</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
            b"<TIMESTAMP_SAMPLE_RATE>48000</TIMESTAMP_SAMPLE_RATE></BWFXML>")
    body = b"WAVE" + ds64 + fmt + chunk(b"bext", bytes(bext)) + chunk(b"iXML", ixml) + chunk(b"data", samples)
    (folder / "seed_wav_bext_ixml.wav").write_bytes(b"RF64" + struct.pack("<I", 0xFFFFFFFF) + body)


if __name__ == "__main__":
    main()
