#!/usr/bin/env python3
"""Makes a game-like file tree and packs it as ZIP and as TAR over gzip, for the unpacking benchmarks.

    make_game_archive.py FOLDER [--files 3000] [--megabytes 600] [--large 5] [--seed 1]

Writes FOLDER/tree (the files), FOLDER/game.zip (Info-ZIP's zip, which deflates what shrinks and stores
the rest, as game archives come) and FOLDER/game.tar.gz (GNU tar and gzip). The tree holds a few large
incompressible files (five sixths of the bytes, like packed textures and videos) and many small
compressible ones (text-like data), in folders up to four deep. The same arguments give the same bytes.
A finished FOLDER holds a file "complete"; run again, the script leaves such a folder as it is.
"""

import argparse
import math
import os
import random
import shutil
import subprocess
import sys

CHUNK = 1 << 20
TOP_FOLDERS = ["bin", "data", "maps", "shaders", "sounds", "locale"]
SUB_FOLDERS = ["common", "props", "characters", "zones", "effects", "ui", "music", "voices"]
EXTENSIONS = [".json", ".cfg", ".lua", ".glsl", ".txt", ".csv", ".xml"]
WORDS = ("position rotation scale texture material mesh anchor spawn health damage speed radius colour "
         "light shadow layer trigger script event sound volume loop fade quest item reward level zone").split()


def corpus(generator, size):
    """Text-like lines: words, names and numbers, compressible about three to four times."""
    lines = []
    total = 0
    while total < size:
        words = generator.choices(WORDS, k=generator.randint(2, 6))
        line = "%s_%d = { %s: %.3f, %d }\n" % (
            words[0], generator.randint(0, 999), ", ".join(words[1:]), generator.uniform(-100, 100),
            generator.randint(0, 65535))
        lines.append(line)
        total += len(line)
    return "".join(lines).encode()


def folder_for(generator):
    depth = generator.randint(1, 4)
    parts = [generator.choice(TOP_FOLDERS)]
    for level in range(1, depth):
        parts.append("%s_%d" % (generator.choice(SUB_FOLDERS), generator.randint(0, 3 if level < 3 else 9)))
    return os.path.join(*parts)


def small_sizes(generator, count, total):
    """Log-uniform sizes from 512 bytes to 256 KiB, scaled to add up to `total`."""
    raw = [math.exp(generator.uniform(math.log(512), math.log(256 << 10))) for _ in range(count)]
    scale = total / sum(raw)
    sizes = [max(1, int(size * scale)) for size in raw]
    sizes[-1] += total - sum(sizes)
    return sizes


def make_tree(tree, files, total_bytes, large_count, seed):
    generator = random.Random(seed)
    large_total = total_bytes * 5 // 6
    weights = [large_count - index for index in range(large_count)]
    for index, weight in enumerate(weights):
        size = large_total * weight // sum(weights)
        path = os.path.join(tree, "data", "packs", "pack_%d.bin" % index)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            written = 0
            while written < size:
                count = min(CHUNK, size - written)
                file.write(generator.randbytes(count))
                written += count

    text = corpus(generator, 4 << 20)
    small_count = files - large_count
    for index, size in enumerate(small_sizes(generator, small_count, total_bytes - large_total)):
        folder = os.path.join(tree, folder_for(generator))
        os.makedirs(folder, exist_ok=True)
        name = "asset_%04d%s" % (index, generator.choice(EXTENSIONS))
        start = generator.randrange(0, len(text) - size) if size < len(text) else 0
        with open(os.path.join(folder, name), "wb") as file:
            file.write(text[start:start + size])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--megabytes", type=float, default=600)
    parser.add_argument("--large", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    arguments = parser.parse_args()
    if arguments.files <= arguments.large:
        parser.error("--files must exceed --large")

    folder = os.path.abspath(arguments.folder)
    if os.path.exists(os.path.join(folder, "complete")):
        return
    shutil.rmtree(folder, ignore_errors=True)
    tree = os.path.join(folder, "tree")
    os.makedirs(tree)
    make_tree(tree, arguments.files, int(arguments.megabytes * 1e6), arguments.large, arguments.seed)

    names = sorted(os.listdir(tree))
    subprocess.run(["zip", "-r", "-q", "-X", os.path.join(folder, "game.zip")] + names, cwd=tree, check=True)
    subprocess.run(["tar", "--sort=name", "--mtime=@0", "--owner=0", "--group=0", "--numeric-owner",
                    "-czf", os.path.join(folder, "game.tar.gz"), "-C", tree] + names, check=True)
    with open(os.path.join(folder, "complete"), "w") as marker:
        marker.write(" ".join(sys.argv[1:]) + "\n")


if __name__ == "__main__":
    main()
