#!/usr/bin/env python3
"""Joins JPEG files into one raw Motion-JPEG stream and removes every DHT
segment on the way, as USB cameras leave the Huffman tables out of their frames.

usage: strip-dht.py FOLDER_OF_JPEGS OUT.mjpeg (also writes FOLDER/frame-NNN.jpg)
"""
import pathlib
import struct
import sys


def strip_dht(jpeg: bytes) -> bytes:
    out = bytearray(jpeg[:2])
    pos = 2
    while pos + 4 <= len(jpeg):
        marker = jpeg[pos + 1]
        length = struct.unpack(">H", jpeg[pos + 2:pos + 4])[0]
        if marker == 0xDA:  # start of scan: the rest is entropy-coded data
            out += jpeg[pos:]
            return bytes(out)
        if marker != 0xC4:
            out += jpeg[pos:pos + 2 + length]
        pos += 2 + length
    raise ValueError("no start-of-scan marker")


def main() -> None:
    folder, out_path = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    frames = sorted(folder.glob("with-dht-*.jpg"))
    with out_path.open("wb") as stream:
        for i, path in enumerate(frames, start=1):
            frame = strip_dht(path.read_bytes())
            (folder / f"frame-{i:03d}.jpg").write_bytes(frame)
            stream.write(frame)


if __name__ == "__main__":
    main()
