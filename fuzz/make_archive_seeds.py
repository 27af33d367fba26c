#!/usr/bin/env python3
"""Writes the seed corpora of the KEY and archive fuzz targets: a few small
valid files and a few damaged ones, laid out field by field."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def put(kind, name, data):
    directory = os.path.join(HERE, "corpus", kind)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def key(biffs, resources):
    names_at = 24 + 12 * len(biffs)
    records, names = b"", b""
    for name, length, locations in biffs:
        records += struct.pack("<IIHH", length, names_at + len(names), len(name) + 1, locations)
        names += name + b"\0"
    entries = b"".join(struct.pack("<8sHI", n, t, loc) for n, t, loc in resources)
    return struct.pack("<8sIIII", b"KEY V1  ", len(biffs), len(resources), 24,
                       names_at + len(names)) + records + names + entries


def loc(biff, tileset, file):
    return (biff << 20) | (tileset << 14) | file


def biff(files, tilesets):
    offset = 20 + 16 * len(files) + 20 * len(tilesets)
    records, data = b"", b""
    for i, (kind, body) in enumerate(files):
        records += struct.pack("<IIIHH", i, offset, len(body), kind, 0)
        offset += len(body)
        data += body
    for j, (count, size, body) in enumerate(tilesets):
        records += struct.pack("<IIIIHH", j, offset, count, size, 1003, 0)
        offset += len(body)
        data += body
    return struct.pack("<8sIII", b"BIFFV1  ", len(files), len(tilesets), 20) + records + data


def bifc(image, cuts, damaged=()):
    out = b"BIFCV1.0" + struct.pack("<I", len(image))
    at, i = 0, 0
    while at < len(image):
        length = cuts[i] if i < len(cuts) else len(image) - at
        block = zlib.compress(image[at:at + length])
        if i in damaged:
            block = b"\xff" * len(block)
        out += struct.pack("<II", length, len(block)) + block
        at += length
        i += 1
    return out


small_key = key([(b"data\\area000.bif", 4000, 1), (b"cd2:\\data\\items.bif", 900, 6)],
                [(b"ar0100", 1010, loc(0, 0, 0)), (b"AR0100", 1003, loc(0, 1, 0)),
                 (b"SW1H01", 1005, loc(1, 0, 3)), (b"SW1H01", 1005, loc(1, 0, 4)),
                 (b"..\\x/y", 1023, loc(5, 63, 16383))])
put("key", "empty.key", key([], []))
put("key", "small.key", small_key)
put("key", "truncated.key", small_key[:40])
put("key", "lying_count.key", small_key[:12] + struct.pack("<I", 0x7FFFFFFF) + small_key[16:])

image = biff([(1005, b"item data " * 3), (1011, bytes(range(256)) * 3)],
             [(2, 64, b"\x07" * 128)])
put("biff", "small.bif", image)
put("biff", "empty.bif", biff([], []))
put("biff", "truncated.bif", image[:50])
lying = bytearray(image)
struct.pack_into("<I", lying, 20 + 8, 0xFFFFFF00)  # first file's size
struct.pack_into("<I", lying, 20 + 32 + 8, 0x10000)  # tile count
put("biff", "lying_entries.bif", bytes(lying))

put("bifc", "small.bifc", bifc(image, [30, 40, 100, 200]))
put("bifc", "one_block.bifc", bifc(image, []))
put("bifc", "damaged_block.bifc", bifc(image, [72, 40, 100], damaged={1}))
wrong = bytearray(bifc(image, [30, 40, 100, 200]))
struct.pack_into("<I", wrong, 12, 0xFFFFFFFF)
put("bifc", "lying_length.bifc", bytes(wrong))
