#!/usr/bin/env python3
"""Writes seed_moov_bomb_stsz.mp4 and seed_moov_cmov.mp4: small MP4 files whose movie box claims far more than
the file holds (80 M samples of one byte over a few bytes of media; a compressed movie box said to inflate to
1 GiB), for the movie box check of the MP4 fuzz target."""
import struct
import sys
from pathlib import Path


def box(kind, payload):
    return struct.pack(">I", len(payload) + 8) + kind + payload


def full_box(kind, body, version=0):
    return box(kind, bytes([version, 0, 0, 0]) + body)


def movie(tables):
    mvhd = full_box(b"mvhd", struct.pack(">IIII", 0, 0, 1000, 1000) + bytes(80))
    tkhd = full_box(b"tkhd", bytes(36) + struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
                    + struct.pack(">II", 64 << 16, 48 << 16))
    stbl = box(b"stbl", tables)
    return box(b"moov", mvhd + box(b"trak", tkhd + box(b"mdia", box(b"minf", stbl))))


def file_of(moov, media):
    ftyp = box(b"ftyp", b"isom" + struct.pack(">I", 512) + b"isomiso2mp41")
    return ftyp + moov + box(b"mdat", media)


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    tables = (full_box(b"stts", struct.pack(">III", 1, 80_000_000, 1))
              + full_box(b"stsc", struct.pack(">IIII", 1, 1, 80_000_000, 1))
              + full_box(b"stsz", struct.pack(">II", 1, 80_000_000))
              + full_box(b"stco", struct.pack(">II", 1, 0)))
    (folder / "seed_moov_bomb_stsz.mp4").write_bytes(file_of(movie(tables), bytes(64)))
    cmov = box(b"moov", box(b"cmov", box(b"dcom", b"zlib") + box(b"cmvd", struct.pack(">I", 1 << 30) + bytes(16))))
    (folder / "seed_moov_cmov.mp4").write_bytes(file_of(cmov, bytes(64)))


if __name__ == "__main__":
    main()
