#!/usr/bin/env python3
"""Adds one field to the control file of Debian packages, in place.

    control_field.py FIELD PACKAGE=VALUE... -- DEB...

Each .deb must name its package in one of the PACKAGE=VALUE pairs; its
control file gets "FIELD: VALUE" right after its Architecture line.
Nothing else in the package changes: the other members of the ar
archive, and in control.tar.gz every other tar member with all the
header bytes of the control member but its size and checksum, are kept
as they are; the gzip header keeps its time stamp.  The same input
therefore always gives the same output, so reproducible packages stay
reproducible.  A package whose control file already holds the field is
an error rather than a second copy of it.
"""

import os
import sys
import zlib

AR_MAGIC = b"!<arch>\n"
AR_HEADER = 60
BLOCK = 512


def fail(message):
    sys.exit(f"control_field.py: {message}")


def read_ar(data, path):
    """Returns the members as [header, body] pairs, in order."""
    if not data.startswith(AR_MAGIC):
        fail(f"{path}: not an ar archive")
    members = []
    pos = len(AR_MAGIC)
    while pos < len(data):
        header = data[pos : pos + AR_HEADER]
        if len(header) != AR_HEADER or header[58:60] != b"`\n":
            fail(f"{path}: broken ar member header at byte {pos}")
        size = int(header[48:58].decode("ascii"))
        body = data[pos + AR_HEADER : pos + AR_HEADER + size]
        if len(body) != size:
            fail(f"{path}: ar member cut short at byte {pos}")
        members.append([header, body])
        pos += AR_HEADER + size + (size & 1)
    return members


def write_ar(members):
    out = bytearray(AR_MAGIC)
    for header, body in members:
        out += header + body
        if len(body) & 1:
            out += b"\n"
    return bytes(out)


def ar_name(header):
    return header[0:16].decode("ascii").rstrip(" ").rstrip("/")


def ar_with_size(header, size):
    field = str(size).encode("ascii")
    if len(field) > 10:
        fail("control archive too large for an ar header")
    return header[:48] + field.ljust(10) + header[58:]


def gunzip(body, path):
    """Returns the 10-byte gzip header and the uncompressed data."""
    if body[0:3] != b"\x1f\x8b\x08" or body[3] != 0:
        fail(f"{path}: control.tar.gz is not a plain gzip stream")
    decompressor = zlib.decompressobj(-zlib.MAX_WBITS)
    data = decompressor.decompress(body[10:])
    if not decompressor.eof or len(decompressor.unused_data) != 8:
        fail(f"{path}: control.tar.gz has trailing or missing data")
    return body[:10], data


def gzip(header, data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -zlib.MAX_WBITS)
    body = compressor.compress(data) + compressor.flush()
    # XFL 2: compressed with the slowest algorithm.
    trailer = zlib.crc32(data).to_bytes(4, "little") + (len(data) & 0xFFFFFFFF).to_bytes(4, "little")
    return header[:8] + b"\x02" + header[9:10] + body + trailer


def tar_octal(value, width):
    """An octal number field as GNU tar and libarchive write it."""
    digits = f"{value:0{width - 1}o}".encode("ascii")
    if len(digits) > width - 1:
        fail("tar member too large")
    return digits + b"\0"


def tar_with_size(header, size):
    header = bytearray(header[:124] + tar_octal(size, 12) + header[136:])
    header[148:156] = b" " * 8
    header[148:156] = f"{sum(header):06o}".encode("ascii") + b"\0 "
    return bytes(header)


def replace_in_tar(tar, name, edit, path):
    """Returns the tar stream with the data of member name passed through edit."""
    out = bytearray()
    pos = 0
    found = False
    while pos + BLOCK <= len(tar):
        header = tar[pos : pos + BLOCK]
        if header == bytes(BLOCK):
            out += tar[pos:]
            break
        member = header[0:100].split(b"\0", 1)[0].decode("utf-8")
        size = int(header[124:136].split(b"\0", 1)[0].strip() or b"0", 8)
        data_end = pos + BLOCK + size
        padded_end = pos + BLOCK + (size + BLOCK - 1) // BLOCK * BLOCK
        if member in (name, "./" + name) and header[156:157] in (b"0", b"\0"):
            if found:
                fail(f"{path}: two {name} members in control.tar.gz")
            found = True
            data = edit(tar[pos + BLOCK : data_end])
            out += tar_with_size(header, len(data)) + data
            out += bytes(-len(data) % BLOCK)
        else:
            out += tar[pos:padded_end]
        pos = padded_end
    if not found:
        fail(f"{path}: no {name} in control.tar.gz")
    return bytes(out)


def add_field(control, field, values, path):
    lines = control.decode("utf-8").splitlines(keepends=True)
    fields = {}
    for line in lines:
        if line[:1] not in (" ", "\t") and ":" in line:
            key, value = line.split(":", 1)
            fields[key.lower()] = value.strip()
    package = fields.get("package")
    if package not in values:
        fail(f"{path}: no {field} given for package {package}")
    if field.lower() in fields:
        fail(f"{path}: the control file already has {field}: {fields[field.lower()]}")
    at = next((i for i, line in enumerate(lines) if line.lower().startswith("architecture:")), None)
    if at is None:
        fail(f"{path}: the control file has no Architecture")
    lines.insert(at + 1, f"{field}: {values[package]}\n")
    return "".join(lines).encode("utf-8")


def rewrite(path, field, values):
    with open(path, "rb") as f:
        members = read_ar(f.read(), path)
    names = [ar_name(header) for header, _ in members]
    if names[:2] != ["debian-binary", "control.tar.gz"]:
        fail(f"{path}: members {names}, not debian-binary and control.tar.gz first")
    gz_header, tar = gunzip(members[1][1], path)
    tar = replace_in_tar(tar, "control", lambda control: add_field(control, field, values, path), path)
    body = gzip(gz_header, tar)
    members[1] = [ar_with_size(members[1][0], len(body)), body]
    with open(path + ".new", "wb") as f:
        f.write(write_ar(members))
    os.replace(path + ".new", path)


def main(argv):
    if "--" not in argv or argv.index("--") < 2:
        fail("usage: control_field.py FIELD PACKAGE=VALUE... -- DEB...")
    split = argv.index("--")
    field = argv[0]
    values = {}
    for pair in argv[1:split]:
        package, sep, value = pair.partition("=")
        if not sep or not package or not value:
            fail(f"not PACKAGE=VALUE: {pair}")
        values[package] = value
    for path in argv[split + 1 :]:
        rewrite(path, field, values)


if __name__ == "__main__":
    main(sys.argv[1:])
