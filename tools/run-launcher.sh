#!/usr/bin/env bash
# Builds the launcher and runs it against the demo update endpoint on this
# machine, so that the whole road shows: check, download, verify, install,
# record, start.
#
#   tools/run-launcher.sh [LAUNCHER ARGUMENTS...]
#
# The demo keeps its data folder under build/demo-data, apart from a real
# installation. Without a display the launcher runs inside a virtual X server
# and, since nobody can press Play there, is given an invite link so that it
# starts the update at once; the script then shows what it installed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [[ -z ${ZARVO2_RUN_UNDER_XVFB:-} ]]; then
  tools/setup.sh
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build --target zarvo2-launcher
fi

if [[ -z ${DISPLAY:-} && -z ${ZARVO2_RUN_UNDER_XVFB:-} ]]; then
  echo "No display found: running the launcher inside a virtual X server (Xvfb)."
  ZARVO2_RUN_UNDER_XVFB=1 exec xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zarvo2-run-XXXXXX")
trap 'exec {endpoint}>&- 2>/dev/null || true; sleep 0.2; rm -rf "$work"' EXIT
info=$work/endpoint.env

# The endpoint runs until its standard input closes, which happens when this
# script ends.
exec {endpoint}> >(tools/demo_endpoint/serve.sh --info "$info")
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
export XDG_DATA_HOME=$root/build/demo-data
mkdir -p "$XDG_DATA_HOME"
echo "Demo update endpoint: $ZARVO2_UPDATE_MANIFEST (offering version $ZARVO2_DEMO_VERSION)"
echo "Launcher data folder: $XDG_DATA_HOME/Zarvo2/launcher"

arguments=("$@")
if [[ -n ${ZARVO2_RUN_UNDER_XVFB:-} && ${#arguments[@]} -eq 0 ]]; then
  arguments=("zarvo2://demo")
  echo "Starting the launcher with the invite link zarvo2://demo so that it updates and starts the game by itself."
fi

status=0
build/zarvo2-launcher "${arguments[@]}" || status=$?
echo "The launcher ended with exit status $status."

data=$XDG_DATA_HOME/Zarvo2/launcher
if [[ -f $data/current-windows.json ]]; then
  echo "Current build record: $(cat "$data/current-windows.json")"
fi
if [[ -d $data/versions ]]; then
  echo "Installed versions: $(ls "$data/versions" | tr '\n' ' ')"
fi
if [[ -n ${ZARVO2_RUN_UNDER_XVFB:-} ]]; then
  sleep 1
  if pgrep -f "$data/versions/.*/zarvo2.exe" >/dev/null; then
    echo "The demo game is running; closing it with the virtual X server."
    pkill -f "$data/versions/.*/zarvo2.exe" || true
  fi
fi
exit "$status"
