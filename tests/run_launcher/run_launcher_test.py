#!/usr/bin/env python3
"""Runs tools/run-launcher.sh the way a user does: from a folder of the user's
own, by a relative path, and without a display, so that it starts the launcher
without a screen inside a virtual X server of its own.

    run_launcher_test.py BUILD_FOLDER [RunLauncherScript.testNAME ...]

The script uses the launcher that BUILD_FOLDER holds and keeps the demo's data
in a scratch folder. `cmake`, `openssl` and `c++` reach it through wrappers that
log every call, so that a test sees what a run made anew.
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
SCRIPT = SOURCE / "tools/run-launcher.sh"
BUILD = None  # the build folder named on the command line
LOGGED_COMMANDS = ("cmake", "openssl", "c++")

SECOND_RUN = "A second run starts the installed build"


def serves(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


class RunLauncherScript(unittest.TestCase):
    def setUp(self):
        # What each run printed, shown once the test has ended.
        self.runs = []
        self.addCleanup(lambda: print("\n".join(self.runs)))
        self.scratch = Path(tempfile.mkdtemp(prefix="zarvo2-run-launcher-test-"))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.user_folder = self.scratch / "user"
        self.user_folder.mkdir()
        self.demo = self.scratch / "demo"
        self.log = self.scratch / "commands.log"
        wrappers = self.scratch / "wrappers"
        wrappers.mkdir()
        for name in LOGGED_COMMANDS:
            real = shutil.which(name)
            self.assertIsNotNone(real, name)
            self.write_program(wrappers / name, f'echo "{name} $*" >>"{self.log}"\nexec "{real}" "$@"\n')

        self.environment = {name: value for name, value in os.environ.items()
                            if name not in ("DISPLAY", "WAYLAND_DISPLAY", "CXX")}
        self.environment.update(
            PATH=f"{wrappers}:{os.environ['PATH']}",
            HOME=str(self.scratch / "home"),
            ZARVO2_BUILD_DIR=str(BUILD),
            ZARVO2_DEMO_DATA=str(self.demo))

    @staticmethod
    def write_program(path, body):
        path.write_text("#!/bin/sh\n" + body)
        path.chmod(0o755)

    def run_script(self, *arguments):
        """Runs the script and returns what it printed once it has ended, even when something that it started
        still holds its output open."""
        start = time.monotonic()
        with tempfile.TemporaryFile("w+", encoding="utf-8") as output, \
                tempfile.TemporaryFile("w+", encoding="utf-8") as errors:
            status = subprocess.run([os.path.relpath(SCRIPT, self.user_folder), *arguments], cwd=self.user_folder,
                                    env=self.environment, stdout=output, stderr=errors, timeout=240).returncode
            output.seek(0)
            errors.seek(0)
            run = subprocess.CompletedProcess(arguments, status, output.read(), errors.read())
        self.runs.append(f"--- run-launcher.sh {' '.join(arguments)} ({time.monotonic() - start:.1f} s)\n"
                         f"{run.stdout}{run.stderr}")
        return run

    def logged_commands(self):
        lines = self.log.read_text().splitlines() if self.log.exists() else []
        self.log.unlink(missing_ok=True)
        return lines

    def data(self):
        return self.demo / "share/Zarvo2/launcher"

    def testTakesPathsFromTheCallersFolder(self):
        arguments = self.scratch / "game-arguments"
        self.write_program(self.user_folder / "game", f'echo "$@" >"{arguments}"\n')

        run = self.run_script("--game", "./game", "zarvo2://join/x")
        self.assertIn("Status: ZARVO 2 closed during startup (exit code: 0)\n", run.stdout)
        self.assertEqual(arguments.read_text(), "zarvo2://join/x\n")
        self.assertEqual(run.returncode, 1)

        version = self.run_script("--version")
        self.assertEqual(version.returncode, 0)
        expected = subprocess.run([BUILD / "zarvo2-launcher", "--version"], capture_output=True, text=True)
        self.assertEqual(version.stdout, expected.stdout)

    def testSecondRunMakesNothingAnew(self):
        first = self.run_script()
        self.assertEqual(first.returncode, 0)
        self.assertIn("Status: Downloading game update…\n", first.stdout)
        made = self.logged_commands()
        # The wrappers see what the script makes: otherwise nothing below could fail.
        self.assertTrue(any(line.startswith("openssl req") for line in made), made)
        self.assertTrue(any(line.startswith("c++") for line in made), made)

        second = self.run_script()
        self.assertEqual(second.returncode, 0)
        self.assertNotIn("Downloading", second.stdout)
        self.assertIn("Status: Starting ZARVO 2…\n", second.stdout)
        remade = [line for line in self.logged_commands()
                  if not line.startswith(("cmake --build", "openssl verify"))]
        self.assertEqual(remade, [])

    def testListsVersionsNewestFirstAndSaysWhatASecondRunStarts(self):
        # The demo offers 1.0.0. A record naming 0.10.0 starts 0.10.0 when the
        # update cannot be installed: a file stands where its folder would go.
        cases = [
            ("a local game", ["--game", "./game"], "2.0.0", False, None),
            ("an installed build newer than the offer", [], "2.0.0", False, "2.0.0"),
            ("a failed update", [], "0.10.0", True, None),
        ]
        self.write_program(self.user_folder / "game", "exit 0\n")
        for name, arguments, recorded, blocked, second_run in cases:
            with self.subTest(name):
                shutil.rmtree(self.demo, ignore_errors=True)
                versions = self.data() / "versions"
                for version in ("0.9.10", "2.0.0", "0.10.0"):
                    (versions / version).mkdir(parents=True)
                    self.write_program(versions / version / "zarvo2.exe", "exit 0\n")
                # Not a build: it holds no game.
                (versions / "1.5.0").mkdir()
                if blocked:
                    (versions / "1.0.0").write_text("")
                (self.data() / "current-windows.json").write_text(
                    f'{{"version":"{recorded}","path":"{versions / recorded}"}}')

                # Every game here ends at once, which the launcher reports as a failed start.
                run = self.run_script(*arguments)
                self.assertEqual(run.returncode, 1)
                self.assertIn("Installed versions: 2.0.0 0.10.0 0.9.10\n", run.stdout)
                lines = [line for line in run.stdout.splitlines() if line.startswith(SECOND_RUN)]
                self.assertEqual(lines, [f"{SECOND_RUN} {second_run}; tools/run-launcher.sh --fresh shows the "
                                         "update again."] if second_run else [])

    def testEndpointEndsWithTheScriptWhileTheGameRuns(self):
        game = self.scratch / "game.pid"
        self.write_program(self.user_folder / "game", f'echo $$ >"{game}"\nexec sleep 60 >/dev/null 2>&1\n')

        def stop_game():
            try:
                os.kill(int(game.read_text()), signal.SIGTERM)
            except (FileNotFoundError, ProcessLookupError):
                pass
        self.addCleanup(stop_game)

        run = self.run_script("--game", "./game")
        self.assertIn("The launcher window closes itself: the game runs.\n", run.stdout)
        port = int(re.search(r"^Demo update endpoint: https://127\.0\.0\.1:(\d+)/", run.stdout, re.M).group(1))
        deadline = time.monotonic() + 10
        while serves(port):
            if time.monotonic() > deadline:
                self.fail(f"the endpoint still serves on port {port} after the script ended")
            time.sleep(0.1)


if __name__ == "__main__":
    BUILD = Path(sys.argv[1]).resolve()
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
