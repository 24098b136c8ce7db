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
for argument in "$@"; do
  case $argument in
    --help | --version | --selftest | --verify-native) console=1 ;;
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
if [[ -f $data/current-windows.json ]]; then
  echo "Current build record: $(cat "$data/current-windows.json")"
fi
installed=$(ls "$data/versions" 2>/dev/null | tr '\n' ' ' || true)
if [[ -n $installed ]]; then
  echo "Installed versions: $installed"
  echo "A second run starts the installed build; tools/run-launcher.sh --fresh shows the update again."
else
  echo "Installed versions: none"
fi

if [[ -n ${ZARVO2_RUN_UNDER_XVFB:-} ]]; then
  sleep 1
  if pgrep -f "$data/versions/.*/zarvo2.exe" >/dev/null; then
    echo "The demo game is running; closing it with the virtual X server."
    pkill -f "$data/versions/.*/zarvo2.exe" || true
  fi
fi
exit "$status"
