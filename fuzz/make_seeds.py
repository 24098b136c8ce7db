#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target: make_seeds.py OUTPUT_FOLDER.

Each target gets OUTPUT_FOLDER/<name>_fuzz/, emptied first. A new target adds
a function returning its seeds (bytes) to SEEDS.
"""

import gzip
import io
import json
import pathlib
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib


def record(version, path):
    return json.dumps({"version": version, "path": path}, ensure_ascii=False, separators=(",", ":")).encode()


def build_record_seeds():
    # Records as the launcher writes them and as hands or older programs may leave them.
    seeds = [
        record("1.2.3", "/data/versions/1.2.3"),
        record("1.0.0", "C:\\Games\\Zarvo2\\versions\\1.0.0"),
        record("2.0.0", "/d\u00e9j\u00e0/\U0001f3ae"),
        record("q\"v", "a\b\t\n\f\rb\x01\x1f\x7f"),
        b'["1.0.0","/p"]',
        b' \t\r\n{"path":"/p","version":"1.0.0"}\n ',
        b'{"version":"1\\u002e0.0","path":"\\/p\\ud83c\\udfae"}',
        b'{"version":"1.0.0","extra":{"version":[1,{"path":2}]},"path":"/p","n":null,"f":-1.5e3,"t":true}',
        b'\xef\xbb\xbf{"version":"1.0.0","path":"/p"}',
        b'{"version":"1.0.0","version":"1.0.0","path":"/p"}',
        b'{"version":"1.0.0"}',
        b'{"version":"1.0.0","path":null}',
        b'["1.0.0","/p","/q"]',
        b'{"version":"1.0.0","path":"/p"}{}',
        b'{"version":"1.0.0","path":"/p\xff"}',
        b'[[["1.0.0"]]]',
    ]
    # The writer's side: a version and a path on two lines.
    seeds += [b"1.2.3\n/data/versions/1.2.3", b"\"\\\n\x00\x1f/\xc3\xa9", b"1.0.0\n/bad\xff"]
    return seeds


def version_seeds():
    # Up to three version texts per input, one per line.
    return [
        b"1.2.3\n1.2.10\n0.0.0",
        b"01.002.0003\n1.2.3\n1.2.03",
        b"4294967295.4294967295.4294967295\n4294967296.0.0\n0.0.00000000004294967295",
        b"1.2\n1.2.3.4\n1..2",
        b"a.b.c\n.1.2\n1.2.",
        b"\n\n",
        b"+1.2.3\n 1.2.3\n1.2.3 ",
        b"10.0.0\nbeta\n9.99.99",
    ]


def manifest(**fields):
    return json.dumps(fields, separators=(",", ":")).encode()


def manifest_seeds():
    digest = "0123456789abcdef" * 4
    good = dict(version="1.2.3", platform="windows-x86_64", url="https://example.com/zarvo2-1.2.3.zip",
                sha256=digest, executable="zarvo2.exe")
    return [
        manifest(**good),
        json.dumps(list(good.values())).encode(),
        manifest(**{**good, "sha256": digest.upper()}),
        manifest(**{**good, "extra": {"nested": [1, 2.5, None, True]}}),
        manifest(**{**good, "version": "01.2.3"}),
        manifest(**{**good, "platform": "linux-x86_64"}),
        b'{"version":"1.2.3","version":"1.2.4"}',
        b'{"version":1}',
        b'["1.2.3","windows-x86_64","u","s"]',
        b'["1.2.3","windows-x86_64","u","s","e","f"]',
        b'{"vers\u0069on":"1.2.3"}',
        b"\xef\xbb\xbf{}",
        b"[]",
        b"{}",
    ]


def entry_path_seeds():
    return [
        b"zarvo2.exe", b"data/levels/one.pak", b"./a//b/", b"../x", b"a/../b", b"/x", b"\\x", b"C:/x", b"C:x",
        b"//server/share/x", b"\\\\?\\C:\\x", b"\\\\.\\pipe", b"a/b:c", b"a/name.", b"a/name ", b"\xff\xfe",
        b"a\\b", b".", b"..", b"",
    ]


def zip_bytes(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            archive.writestr(name, data)
    return buffer.getvalue()


def tar_bytes(entries, mode="w:gz", tar_format=tarfile.PAX_FORMAT):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode=mode, format=tar_format) as archive:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            if name.endswith("/"):
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
            else:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


GAME = [("zarvo2.exe", b"MZ" + bytes(200)), ("data/", b""), ("data/levels/one.pak", b"level " * 50),
        ("readme.txt", b"hello\n")]


def hostile_archives():
    """The hostile archives the unpacker's tests use, as far as they are small."""
    corpus_script = pathlib.Path(__file__).resolve().parent.parent / "tools" / "malicious-archives" / "make_corpus.py"
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, str(corpus_script), folder], check=True, stdout=subprocess.DEVNULL)
        return [path.read_bytes() for path in sorted(pathlib.Path(folder).rglob("*"))
                if path.is_file() and path.suffix in (".zip", ".gz") and path.stat().st_size <= 65536]


def extract_archive_seeds():
    return [zip_bytes(GAME), tar_bytes(GAME), zip_bytes([]), gzip.compress(b"")] + hostile_archives()


def tar_reader_seeds():
    # The TAR stream itself after one byte that, when odd, has the target put right every checksum.
    long_game = GAME + [("data/" + "l" * 120 + "/deep.txt", b"deep\n")]
    tars = [tar_bytes(long_game, "w", tar_format)
            for tar_format in (tarfile.PAX_FORMAT, tarfile.GNU_FORMAT, tarfile.USTAR_FORMAT)]
    for archive in hostile_archives():
        if archive[:2] != b"\x1f\x8b":
            continue
        # Without its trailer, so that a member with a wrong CRC-32 gives its data too.
        tar = zlib.decompressobj(31).decompress(archive[:-8])
        if len(tar) <= 65536:
            tars.append(tar)
    return [b"\0" + tar for tar in tars]


SEEDS = {
    "build_record_fuzz": build_record_seeds,
    "version_fuzz": version_seeds,
    "manifest_fuzz": manifest_seeds,
    "archive_entry_path_fuzz": entry_path_seeds,
    "extract_archive_fuzz": extract_archive_seeds,
    "tar_reader_fuzz": tar_reader_seeds,
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_seeds.py OUTPUT_FOLDER")
    output = pathlib.Path(sys.argv[1])
    for target, make in SEEDS.items():
        folder = output / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for index, seed in enumerate(make()):
            (folder / f"seed-{index:03}").write_bytes(seed)


if __name__ == "__main__":
    main()
