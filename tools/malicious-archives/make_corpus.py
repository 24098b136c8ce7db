#!/usr/bin/env python3
"""Writes a corpus of hostile update archives and a manifest of what the unpacker must make of each.

    make_corpus.py OUTPUT_FOLDER

OUTPUT_FOLDER/zip/*.zip and OUTPUT_FOLDER/tar/*.tar.gz are the archives; OUTPUT_FOLDER/manifest.json
lists them:

    {"escape_folder": "/zarvo2-malicious-archive-escape",
     "archives": [{"file": "zip/dot-dot.zip", "kind": "zip", "about": "...",
                   "error": "Unsafe archive entry: ../escaped.txt", "unpacked": ["readme.txt"]}, ...]}

"kind" is "zip" or "tar_gzip"; "error" is the error's chain form, or null for the few archives
that must unpack; "unpacked" is every path that must exist in the unpack folder afterwards, sorted,
folders ending in "/". The unpack folder is meant to sit three folders down from a scratch folder
that also holds a file "victim.txt": the climbing names and the links aim at that file and at
folders beside the unpack folder, and absolute names at ESCAPE_FOLDER, so that anything that gets
out shows. The same archives seed the unpacker's fuzz targets.

Only the Python standard library is used: zipfile and tarfile write what an archiver would write;
everything they refuse to write (lying sizes, wrong checksums, entries sharing their data, odd
file types, tens of thousands of entries) is laid out byte by byte here.
"""

import io
import json
import os
import struct
import sys
import tarfile
import warnings
import zipfile
import zlib

# Where absolute entry names point. The test checks that it never appears.
ESCAPE_FOLDER = "/zarvo2-malicious-archive-escape"
# From the unpack folder (scratch/outer/inner/unpack) up to the scratch folder.
UP_TO_SCRATCH = "../../../"
VICTIM = UP_TO_SCRATCH + "victim.txt"
MAX_ARCHIVE_ENTRIES = 50_000
MAX_EXPANDED_BYTES = 8 << 30

UNIX = 3
DOS = 0
REGULAR = 0o100644

UNSAFE = "Unsafe archive entry: "
UNSUPPORTED_ZIP_TYPE = "Unsupported ZIP entry type"
UNSUPPORTED_TAR_TYPE = "Unsupported TAR entry type"
TOO_MANY = "The update archive has too many files"
TOO_LARGE = "The expanded update exceeds its size limit"
WRONG_LENGTH = "Unexpected archive entry length"
INVALID_NAME = "Invalid archive entry name"
BAD_CHECKSUM = "The TAR header checksum does not match"
ZIP_CRC_ERROR = "CRC error"

# Every spelling of a name that leaves the unpack folder, or that Windows reads differently from
# what it says; each refused with "Unsafe archive entry: " and the whole name.
UNSAFE_NAMES = [
    ("dot-dot", "../escaped.txt"),
    ("dot-dot-backslash", "..\\escaped.txt"),
    ("dot-dot-deep", UP_TO_SCRATCH + "escaped.txt"),
    ("dot-dot-inside", "a/../../escaped.txt"),
    ("dot-dot-inside-backslash", "a\\..\\..\\escaped.txt"),
    ("dot-dot-after-dot", "./../escaped.txt"),
    ("dot-dot-folder", "../"),
    ("dot-dot-alone", ".."),
    ("drive-relative", "C:escaped.txt"),
    ("drive-alone", "C:"),
    ("drive-backslash", "C:\\escaped.txt"),
    ("drive-slash", "C:/escaped.txt"),
    ("share-backslash", "\\\\server\\share\\escaped.txt"),
    ("share-slash", "//server/share/escaped.txt"),
    ("extended-length", "\\\\?\\C:\\escaped.txt"),
    ("extended-length-slash", "//?/C:/escaped.txt"),
    ("device", "\\\\.\\PhysicalDrive0"),
    ("device-slash", "//./COM1"),
    ("absolute", ESCAPE_FOLDER + "/absolute.txt"),
    ("absolute-folder", ESCAPE_FOLDER + "/"),
    ("root-backslash", "\\escaped.txt"),
    ("trailing-space", "data/name "),
    ("trailing-dot", "data/name."),
    ("trailing-dot-folder", "data./name"),
    ("trailing-space-folder", "data /name"),
    ("stream", "zarvo2.exe:stream"),
    ("stream-folder", "a/b:c"),
    ("backslash-in-name-after-slash", "a/b\\..\\..\\..\\escaped.txt"),
]


class Corpus:
    def __init__(self, folder):
        self.folder = folder
        self.archives = []
        for sub in ("zip", "tar"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)

    def add(self, kind, name, data, about, error, unpacked=()):
        relative = ("zip/%s.zip" if kind == "zip" else "tar/%s.tar.gz") % name
        with open(os.path.join(self.folder, relative), "wb") as file:
            file.write(data)
        self.archives.append({"file": relative, "kind": kind, "about": about, "error": error,
                              "unpacked": sorted(unpacked)})

    def write_manifest(self):
        with open(os.path.join(self.folder, "manifest.json"), "w") as file:
            json.dump({"escape_folder": ESCAPE_FOLDER, "archives": self.archives}, file, indent=1)
            file.write("\n")


# --- ZIP ------------------------------------------------------------------------------------------

def zip_with(entries):
    """A ZIP written by zipfile; entries are (ZipInfo or name, data)."""
    buffer = io.BytesIO()
    # A name given twice is the point of some of these archives.
    warnings.filterwarnings("ignore", "Duplicate name", UserWarning)
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for info, data in entries:
            if isinstance(info, str):
                info = zip_info(info)
            archive.writestr(info, data)
    return buffer.getvalue()


def zip_info(name, mode=None, host=UNIX):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.create_system = host
    if mode is not None:
        info.external_attr = mode << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def deflated(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


class RawZip:
    """ZIP records laid out by hand: whatever the headers say, right or wrong.

    add_local() writes one local header and its data and gives its offset; add_central() adds one
    central-directory record for any offset. Sizes of 4 GiB and more go into ZIP64 extra fields."""

    def __init__(self):
        self.body = bytearray()
        self.central = bytearray()
        self.count = 0

    @staticmethod
    def _sizes(compressed, uncompressed):
        if compressed < 0xFFFFFFFF and uncompressed < 0xFFFFFFFF:
            return compressed, uncompressed, b""
        extra = struct.pack("<HHQQ", 0x0001, 16, uncompressed, compressed)
        return 0xFFFFFFFF, 0xFFFFFFFF, extra

    def add_local(self, name, stored, method, crc, compressed_size, uncompressed_size, flags=0):
        offset = len(self.body)
        compressed, uncompressed, extra = self._sizes(compressed_size, uncompressed_size)
        self.body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45 if extra else 20, flags, method, 0, 0x5821,
                                 crc, compressed, uncompressed, len(name), len(extra))
        self.body += name + extra + stored
        return offset

    def add_central(self, name, offset, method, crc, compressed_size, uncompressed_size, host=UNIX,
                    external=REGULAR << 16, flags=0):
        compressed, uncompressed, extra = self._sizes(compressed_size, uncompressed_size)
        if extra:
            extra = struct.pack("<HHQQQ", 0x0001, 24, uncompressed_size, compressed_size, offset)
            offset = 0xFFFFFFFF
        version = 45 if extra else 20
        self.central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (host << 8) | version, version, flags,
                                    method, 0, 0x5821, crc, compressed, uncompressed, len(name), len(extra),
                                    0, 0, 0, external, offset)
        self.central += name + extra
        self.count += 1

    def add(self, name, data, declared_size=None, crc=None, method=8, host=UNIX, external=None, flags=0):
        """One entry whose local header and central record agree."""
        name = name.encode() if isinstance(name, str) else name
        stored = deflated(data) if method == 8 else data
        crc = zlib.crc32(data) if crc is None else crc
        size = len(data) if declared_size is None else declared_size
        external = (REGULAR << 16) if external is None else external
        offset = self.add_local(name, stored, method, crc, len(stored), size, flags)
        self.add_central(name, offset, method, crc, len(stored), size, host, external, flags)

    def bytes(self):
        end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, self.count, self.count, len(self.central),
                          len(self.body), 0)
        return bytes(self.body + self.central + end)


def raw_zip(entries):
    archive = RawZip()
    for entry in entries:
        archive.add(**entry)
    return archive.bytes()


def add_zip_archives(corpus):
    readme = ("readme.txt", b"read me first\n")

    corpus.add("zip", "control", zip_with([("zarvo2.exe", b"MZ game"), ("data/", b""),
                                           ("data/level.txt", b"level 1\n")]),
               "an ordinary archive, unpacked in full", None, ["data/", "data/level.txt", "zarvo2.exe"])

    for name, entry in UNSAFE_NAMES:
        corpus.add("zip", name, zip_with([readme, (entry, b"escaped\n")]),
                   "entry name " + entry, UNSAFE + entry, ["readme.txt"])

    # Links and special files made on a Unix host: refused by their type bits, before a trailing
    # separator could make any of them a folder.
    special = [
        ("symlink", "link", 0o120777, VICTIM.encode()),
        ("symlink-absolute", "link", 0o120777, b"/etc/passwd"),
        ("symlink-folder", "link/", 0o120777, b""),
        ("fifo", "fifo", 0o010644, b""),
        ("character-device", "tty", 0o020644, b""),
        ("block-device", "disk", 0o060644, b""),
        ("socket", "socket", 0o140755, b""),
    ]
    for name, entry, mode, data in special:
        corpus.add("zip", name, zip_with([readme, (zip_info(entry, mode), data)]),
                   "Unix mode %o on %s" % (mode, entry), UNSUPPORTED_ZIP_TYPE, ["readme.txt"])

    # A link, then a file of the same name that an unpacker following links would write through it.
    corpus.add("zip", "symlink-then-file",
               zip_with([(zip_info("link", 0o120777), VICTIM.encode()), ("link", b"overwritten\n")]),
               "a link to the victim, then a file written through it", UNSUPPORTED_ZIP_TYPE)
    corpus.add("zip", "symlink-folder-then-file",
               zip_with([(zip_info("up", 0o120777), UP_TO_SCRATCH.encode()), ("up/escaped.txt", b"escaped\n")]),
               "a link to the scratch folder, then a file below it", UNSUPPORTED_ZIP_TYPE)

    # The same mode bits from a DOS host mean nothing: a plain file holding the link's text.
    corpus.add("zip", "dos-host-link-bits",
               raw_zip([{"name": "link", "data": VICTIM.encode(), "host": DOS, "external": 0o120777 << 16}]),
               "link type bits on an entry made on DOS", None, ["link"])

    # Sixteen central-directory entries that all point at one local header and its data (1 MiB of
    # zeros). Each is charged its declared size; as long as they add up to no more than the
    # budget they are sixteen honest files, so the last one lies about its size: it would take
    # everything the budget has left and one byte more.
    zeros = b"\0" * (1 << 20)
    bomb = RawZip()
    stored = deflated(zeros)
    crc = zlib.crc32(zeros)
    offset = bomb.add_local(b"bomb.bin", stored, 8, crc, len(stored), len(zeros))
    for index in range(15):
        bomb.add_central(b"bomb-%02d.bin" % index, offset, 8, crc, len(stored), len(zeros))
    bomb.add_central(b"bomb-15.bin", offset, 8, crc, len(stored), MAX_EXPANDED_BYTES - 15 * len(zeros) + 1)
    corpus.add("zip", "overlapping-entries", bomb.bytes(),
               "sixteen entries sharing one local header and its data", TOO_LARGE,
               ["bomb-%02d.bin" % index for index in range(15)])
    # The same with every entry named as its shared local header: the second cannot replace the first.
    same = RawZip()
    offset = same.add_local(b"bomb.bin", stored, 8, crc, len(stored), len(zeros))
    for _ in range(16):
        same.add_central(b"bomb.bin", offset, 8, crc, len(stored), len(zeros))
    corpus.add("zip", "overlapping-entries-same-name", same.bytes(),
               "sixteen entries of one name sharing one local header", "File exists (os error 17)",
               ["bomb.bin"])

    # Declared sizes that lie.
    corpus.add("zip", "size-larger-than-data", raw_zip([{"name": "data.bin", "data": b"12345", "declared_size": 6}]),
               "declares one byte more than its data", WRONG_LENGTH, ["data.bin"])
    corpus.add("zip", "size-smaller-than-data", raw_zip([{"name": "data.bin", "data": b"12345", "declared_size": 4}]),
               "declares one byte less than its data", WRONG_LENGTH, ["data.bin"])
    corpus.add("zip", "size-stored-larger-than-data",
               raw_zip([{"name": "data.bin", "data": b"12345", "declared_size": 6, "method": 0}]),
               "a stored entry that declares one byte more than its data", WRONG_LENGTH, ["data.bin"])
    corpus.add("zip", "size-over-budget",
               raw_zip([{"name": "readme.txt", "data": b"read me"},
                        {"name": "huge.bin", "data": b"tiny", "declared_size": MAX_EXPANDED_BYTES + 1}]),
               "declares more than the whole budget (ZIP64)", TOO_LARGE, ["readme.txt"])
    corpus.add("zip", "sizes-add-up-over-budget",
               raw_zip([{"name": "half-%d.bin" % index, "data": b"x", "declared_size": MAX_EXPANDED_BYTES // 2}
                        for index in range(3)]),
               "three entries declaring half the budget each; the first brings one byte", WRONG_LENGTH,
               ["half-0.bin"])

    # CRC-32 errors, found when the data has been read to its end.
    corpus.add("zip", "crc-stored", raw_zip([{"name": "data.bin", "data": b"12345", "crc": zlib.crc32(b"12346"),
                                              "method": 0}]),
               "stored data with a wrong CRC-32", ZIP_CRC_ERROR, ["data.bin"])
    corpus.add("zip", "crc-deflated", raw_zip([{"name": "data.bin", "data": b"12345" * 1000, "crc": 0}]),
               "deflated data with a wrong CRC-32", ZIP_CRC_ERROR, ["data.bin"])

    # A name flagged as UTF-8 that is not: the reader refuses to name the entry.
    corpus.add("zip", "invalid-utf8-name", raw_zip([{"name": b"bad\xff.txt", "data": b"x", "flags": 0x800}]),
               "a name flagged UTF-8 holding the byte FF", "Zip archive inconsistent", [])

    # One entry too many; nothing is written before they are counted.
    many = RawZip()
    many.add("first.txt", b"1")
    for _ in range(MAX_ARCHIVE_ENTRIES - 1):
        many.add("./", b"", method=0, external=0o40755 << 16)
    many.add("extra.txt", b"2")
    corpus.add("zip", "too-many-entries", many.bytes(), "50,001 entries", TOO_MANY)


# --- TAR over gzip --------------------------------------------------------------------------------

def tar_gz(members, tar_format=tarfile.PAX_FORMAT, pax_headers=None):
    """A TAR written by tarfile (pax unless told), gzip-compressed; members are (TarInfo, data or None)."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz", format=tar_format, pax_headers=pax_headers) as archive:
        for info, data in members:
            if data is not None:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
            else:
                archive.addfile(info)
    return buffer.getvalue()


def tar_info(name, kind=tarfile.REGTYPE, link="", mode=0o644):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = link
    info.mode = mode
    info.mtime = 1704067200
    return info


def tar_file(name, data):
    return (tar_info(name), data)


def raw_tar_header(name, type_flag=b"0", size=0, mode=b"0000644", link=b""):
    """One ustar header block, with a base-256 size where octal does not fit."""
    name = name.encode() if isinstance(name, str) else name
    if size < 8 ** 11:
        size_field = b"%011o\0" % size
    else:
        size_field = b"\x80" + size.to_bytes(11, "big")
    header = bytearray(512)
    header[0:len(name)] = name
    header[100:108] = mode.ljust(8, b"\0")[:8]
    header[108:116] = b"0000000\0"
    header[116:124] = b"0000000\0"
    header[124:136] = size_field
    header[136:148] = b"00000000000\0"
    header[148:156] = b" " * 8
    header[156:157] = type_flag
    header[157:157 + len(link)] = link
    header[257:263] = b"ustar\0"
    header[263:265] = b"00"
    header[148:156] = b"%06o\0 " % sum(header)
    return bytes(header)


def tar_blocks(data):
    return data + b"\0" * (-len(data) % 512)


def raw_tar_end():
    return b"\0" * 1024


def gz(data):
    compressor = zlib.compressobj(6, zlib.DEFLATED, 31)
    return compressor.compress(data) + compressor.flush()


def add_tar_archives(corpus):
    readme = tar_file("readme.txt", b"read me first\n")

    corpus.add("tar_gzip", "control",
               tar_gz([tar_file("zarvo2.exe", b"MZ game"), (tar_info("data", tarfile.DIRTYPE, mode=0o755), None),
                       tar_file("data/level.txt", b"level 1\n")]),
               "an ordinary archive, unpacked in full", None, ["data/", "data/level.txt", "zarvo2.exe"])

    for name, entry in UNSAFE_NAMES:
        corpus.add("tar_gzip", name, tar_gz([readme, tar_file(entry, b"escaped\n")]),
                   "entry name " + entry, UNSAFE + entry, ["readme.txt"])

    # Links, devices, pipes: refused by their type, whatever they point at.
    special = [
        ("symlink", tar_info("link", tarfile.SYMTYPE, VICTIM)),
        ("symlink-absolute", tar_info("link", tarfile.SYMTYPE, "/etc/passwd")),
        ("symlink-folder", tar_info("up", tarfile.SYMTYPE, UP_TO_SCRATCH)),
        ("hardlink", tar_info("hard", tarfile.LNKTYPE, VICTIM)),
        ("hardlink-absolute", tar_info("hard", tarfile.LNKTYPE, "/etc/passwd")),
        ("hardlink-inside", tar_info("hard", tarfile.LNKTYPE, "readme.txt")),
        ("fifo", tar_info("fifo", tarfile.FIFOTYPE)),
        ("character-device", tar_info("tty", tarfile.CHRTYPE)),
        ("block-device", tar_info("disk", tarfile.BLKTYPE)),
    ]
    for name, info in special:
        corpus.add("tar_gzip", name, tar_gz([readme, (info, None)]),
                   "a %s entry %s" % (name, info.name), UNSUPPORTED_TAR_TYPE, ["readme.txt"])
    # Types that hold plain data all the same: only "0" and NUL are regular files.
    for name, kind in (("contiguous", tarfile.CONTTYPE), ("sparse-without-map", tarfile.GNUTYPE_SPARSE)):
        corpus.add("tar_gzip", name, tar_gz([readme, (tar_info(name, kind), b"plain data\n")]),
                   "type flag %s holding plain data" % kind.decode(), UNSUPPORTED_TAR_TYPE, ["readme.txt"])
    corpus.add("tar_gzip", "pax-global-header", tar_gz([readme], pax_headers={"comment": "made by a tool"}),
               "a global extended header before every entry", UNSUPPORTED_TAR_TYPE)

    # The other formats that archivers write: long names as GNU long-name entries, and names
    # split into the ustar prefix and name.
    long_path = "data/" + "l" * 110 + "/level.txt"
    corpus.add("tar_gzip", "gnu-long-name",
               tar_gz([(tar_info("data", tarfile.DIRTYPE, mode=0o755), None), tar_file(long_path, b"deep\n")],
                      tarfile.GNU_FORMAT),
               "a long name in a GNU long-name entry, unpacked in full", None,
               ["data/", "data/" + "l" * 110 + "/", long_path])
    prefixed_path = "p" * 90 + "/" + "n" * 60
    corpus.add("tar_gzip", "ustar-prefix", tar_gz([tar_file(prefixed_path, b"split\n")], tarfile.USTAR_FORMAT),
               "a name split into the ustar prefix and name, unpacked in full", None,
               ["p" * 90 + "/", prefixed_path])

    # A link, then a file that an unpacker following links would write through it.
    corpus.add("tar_gzip", "symlink-then-file",
               tar_gz([(tar_info("link", tarfile.SYMTYPE, VICTIM), None), tar_file("link", b"overwritten\n")]),
               "a link to the victim, then a file written through it", UNSUPPORTED_TAR_TYPE)
    corpus.add("tar_gzip", "symlink-folder-then-file",
               tar_gz([(tar_info("up", tarfile.SYMTYPE, UP_TO_SCRATCH), None), tar_file("up/escaped.txt", b"x\n")]),
               "a link to the scratch folder, then a file below it", UNSUPPORTED_TAR_TYPE)
    corpus.add("tar_gzip", "hardlink-then-file",
               tar_gz([(tar_info("hard", tarfile.LNKTYPE, VICTIM), None), tar_file("hard", b"overwritten\n")]),
               "a hard link to the victim, then a file written into it", UNSUPPORTED_TAR_TYPE)

    # Unsafe names that only extended headers carry.
    long_name = "../" + "x" * 120
    corpus.add("tar_gzip", "long-name-dot-dot", tar_gz([readme, tar_file(long_name, b"escaped\n")]),
               "a pax path climbing out, longer than a ustar name", UNSAFE + long_name, ["readme.txt"])
    corpus.add("tar_gzip", "invalid-utf8-name",
               gz(raw_tar_header(b"bad\xff.txt", size=1) + tar_blocks(b"x") + raw_tar_end()),
               "a name holding the byte FF", INVALID_NAME)

    # Declared sizes that lie: more data declared than the archive holds, and more than the budget.
    corpus.add("tar_gzip", "size-larger-than-data",
               gz(raw_tar_header("data.bin", size=2000) + b"d" * 700),
               "declares 2000 bytes, the archive ends after 700", "The update archive ends inside an entry's data",
               ["data.bin"])
    corpus.add("tar_gzip", "size-over-budget",
               gz(raw_tar_header("readme.txt", size=7) + tar_blocks(b"read me")
                  + raw_tar_header("huge.bin", size=MAX_EXPANDED_BYTES + 1) + tar_blocks(b"tiny")),
               "declares more than the whole budget (base-256 size)", TOO_LARGE, ["readme.txt"])

    # Checksums: headers whose checksum is off by one, first or after a good entry, and gzip
    # members whose CRC-32 is wrong.
    header = bytearray(raw_tar_header("data.bin", size=5))
    header[148:156] = b"%06o\0 " % (sum(header[:148]) + sum(header[156:]) + 8 * 32 + 1)
    damaged = bytes(header) + tar_blocks(b"12345")
    corpus.add("tar_gzip", "header-checksum-first", gz(damaged + raw_tar_end()),
               "a first header whose checksum is off by one", BAD_CHECKSUM)
    corpus.add("tar_gzip", "header-checksum",
               gz(raw_tar_header("readme.txt", size=7) + tar_blocks(b"read me") + damaged + raw_tar_end()),
               "a second header whose checksum is off by one", BAD_CHECKSUM, ["readme.txt"])
    blocks = raw_tar_header("data.bin", size=5) + tar_blocks(b"12345") + raw_tar_end()
    good = gz(blocks)
    corpus.add("tar_gzip", "gzip-crc", good[:-8] + struct.pack("<I", zlib.crc32(blocks) ^ 1) + good[-4:],
               "a gzip member whose CRC-32 is wrong: the reader does not compare it (the download's SHA-256 "
               "digest covers every byte)", None, ["data.bin"])

    # An archive written as two gzip members, the first ending where a header would begin.
    corpus.add("tar_gzip", "second-gzip-member",
               gz(raw_tar_header("readme.txt", size=7) + tar_blocks(b"read me"))
               + gz(raw_tar_header("zarvo2.exe", size=7) + tar_blocks(b"MZ game") + raw_tar_end()),
               "a first gzip member ending at a header, the rest of the archive in a second one",
               "The update archive goes on after its first gzip member", ["readme.txt"])

    # One entry too many: the first 50,000 are unpacked before the 50,001st is refused.
    blocks = bytearray(raw_tar_header("first.txt", size=1) + tar_blocks(b"1"))
    folder = raw_tar_header("./", b"5")
    for _ in range(MAX_ARCHIVE_ENTRIES - 2):
        blocks += folder
    blocks += raw_tar_header("last.txt", size=1) + tar_blocks(b"2")
    blocks += raw_tar_header("extra.txt", size=1) + tar_blocks(b"3")
    corpus.add("tar_gzip", "too-many-entries", gz(bytes(blocks) + raw_tar_end()), "50,001 entries", TOO_MANY,
               ["first.txt", "last.txt"])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("\n\n")[1])
    corpus = Corpus(sys.argv[1])
    add_zip_archives(corpus)
    add_tar_archives(corpus)
    corpus.write_manifest()


if __name__ == "__main__":
    main()
