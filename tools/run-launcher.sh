#!/usr/bin/env bash
# Builds the launcher and runs it against the demo update endpoint on this
# machine, so that the whole road shows: check, download, verify, install,
# record, start.
#
#   tools/run-launcher.sh [--fresh] [LAUNCHER ARGUMENTS...]
#
# The launcher runs in the folder that the script was started from, so that a
# path such as `--game ./game` means there what it says.
#
# Only what is missing is made: packages are installed when absent, CMake
# configures the build folder when it is not configured yet (ninja configures
# it again when a CMakeLists.txt changes), the build compiles what changed.
#
# The demo keeps everything in build/demo-data: the launcher's data and the
# zarvo2:// handler that it registers in share/ and config/, apart from a real
# installation and from the desktop's own settings, and the endpoint's
# certificates and compiled demo game in endpoint/, made once and used again.
# A second run finds the build that the first one installed and starts it;
# --fresh empties share/ and config/ first, so that the update shows again.
# ZARVO2_BUILD_DIR names another build folder, ZARVO2_DEMO_DATA another demo
# folder.
#
# The launcher's console options (--help, --version, --selftest,
# --verify-native) run it directly: no endpoint, nothing else printed on the
# standard output (the build's progress goes to the standard error).
#
# Without a display nobody could see the window or press Play. The script then
# runs build/zarvo2-headless-launcher inside a virtual X server, where the demo
# game can open its window: the launcher's own start-up, window state and
# launch flow without a screen. It prints every status text the window would
# show, presses Play itself when nothing else starts a launch, and ends once
# the game runs or the launch has failed; the script then tells what was
# installed and started.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${ZARVO2_BUILD_DIR:-$root/build}")
demo=$(realpath -m "${ZARVO2_DEMO_DATA:-$build/demo-data}")
export ZARVO2_BUILD_DIR=$build ZARVO2_DEMO_DATA=$demo

if [[ ${1:-} == --fresh ]]; then
  shift
  rm -rf "$demo/share" "$demo/config"
  echo "Emptied $demo/share and $demo/config: the demo starts from nothing installed."
fi

console=0
local_game=0
for argument in "$@"; do
  case $argument in
    --help | --version | --selftest | --verify-native) console=1 ;;
    --game) local_game=1 ;;
  esac
done

if [[ -z ${ZARVO2_RUN_UNDER_XVFB:-} ]]; then
  bash "$root/tools/setup.sh" >&2
  if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" --target zarvo2-launcher zarvo2-headless-launcher >&2
fi

if ((console)); then
  exec "$build/zarvo2-launcher" "$@"
fi

if [[ -z ${DISPLAY:-} && -z ${ZARVO2_RUN_UNDER_XVFB:-} ]]; then
  echo "No display found: running the launcher without a screen (build/zarvo2-headless-launcher) inside a virtual X server (Xvfb)."
  ZARVO2_RUN_UNDER_XVFB=1 exec xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" "$0" "$@"
fi
launcher=$build/zarvo2-launcher
if [[ -n ${ZARVO2_RUN_UNDER_XVFB:-} ]]; then
  launcher=$build/zarvo2-headless-launcher
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zarvo2-run-XXXXXX")
trap 'exec {endpoint}>&- 2>/dev/null || true; sleep 0.2; rm -rf "$work"' EXIT
info=$work/endpoint.env

# The endpoint runs until its standard input closes, which happens when this
# script ends.
exec {endpoint}> >("$root/tools/demo_endpoint/serve.sh" --info "$info" --keep "$demo/endpoint" >/dev/null)
for _ in $(seq 600); do
  [[ -s $info ]] && break
  sleep 0.1
done
if [[ ! -s $info ]]; then
  echo "The demo update endpoint did not start." >&2
  exit 1
fi
set -a
# shellcheck disable=SC1090
. "$info"
set +a
export XDG_DATA_HOME=$demo/share XDG_CONFIG_HOME=$demo/config
mkdir -p "$XDG_DATA_HOME"
echo "Demo update endpoint: $ZARVO2_UPDATE_MANIFEST (offering version $ZARVO2_DEMO_VERSION)"
echo "Launcher data folder: $XDG_DATA_HOME/Zarvo2/launcher"

# The launcher and the game it starts get no copy of the endpoint's pipe, which
# would keep the endpoint running after this script.
status=0
"$launcher" "$@" {endpoint}>&- || status=$?
echo "The launcher ended with exit status $status."

data=$XDG_DATA_HOME/Zarvo2/launcher
# What the launcher finds next time, judged the way it judges: the build that
# the current-build record names, when its version reads and its folder holds
# the game, else the newest installed build. A run without --game starts that
# build when it is not older than the version on offer.
python3 - "$data" "$ZARVO2_DEMO_VERSION" "$local_game" <<'SUMMARY'
import json
import os
import re
import sys

data, offered, local_game = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
GAME = "zarvo2.exe"


def parse_version(text):
    """Three unsigned 32-bit numbers with dots, as the launcher reads a version."""
    parts = text.split(".") if isinstance(text, str) else []
    if len(parts) != 3 or not all(re.fullmatch(r"[0-9]+", part) for part in parts):
        return None
    numbers = tuple(int(part) for part in parts)
    return numbers if max(numbers) <= 0xFFFFFFFF else None


def holds_game(folder):
    return os.path.isfile(os.path.join(folder, GAME))


def recorded_build():
    try:
        with open(os.path.join(data, "current-windows.json"), "rb") as file:
            text = file.read()
    except OSError:
        return None
    print("Current build record: " + text.decode(errors="replace"))
    try:
        record = json.loads(text)
    except ValueError:
        return None
    if isinstance(record, dict):
        version, path = record.get("version"), record.get("path")
    elif isinstance(record, list) and len(record) == 2:
        version, path = record
    else:
        return None
    if not isinstance(path, str) or not parse_version(version) or not holds_game(path):
        return None
    return version


def installed_versions():
    try:
        entries = list(os.scandir(os.path.join(data, "versions")))
    except OSError:
        return []
    names = [entry.name for entry in entries
             if parse_version(entry.name) and entry.is_dir(follow_symlinks=False) and holds_game(entry.path)]
    return sorted(names, key=lambda name: (parse_version(name), name), reverse=True)


current = recorded_build()
installed = installed_versions()
print("Installed versions: " + (" ".join(installed) if installed else "none"))
if current is None and installed:
    current = installed[0]
if not local_game and current is not None and parse_version(current) >= parse_version(offered):
    print("A second run starts the installed build " + current
          + "; tools/run-launcher.sh --fresh shows the update again.")
SUMMARY

if [[ -n ${ZARVO2_RUN_UNDER_XVFB:-} ]]; then
  sleep 1
  if pgrep -f "$data/versions/.*/zarvo2.exe" >/dev/null; then
    echo "The demo game is running; closing it with the virtual X server."
    pkill -f "$data/versions/.*/zarvo2.exe" || true
  fi
fi
exit "$status"
