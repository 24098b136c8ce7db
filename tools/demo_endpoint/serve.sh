#!/usr/bin/env bash
# Serves a demo game update over HTTPS on 127.0.0.1, the way the real update endpoint would, so that the
# launcher can be watched checking, downloading, verifying, installing, recording and starting a build.
#
#   serve.sh [--version X.Y.Z] [--game PROGRAM] [--info FILE] [--port N] [--keep FOLDER]
#
#   --version  the version the manifest offers (default 1.0.0); three numbers with dots
#   --game     the program to ship as "zarvo2.exe"; by default tools/demo_game/demo_game.cpp is compiled
#              for this version, so that its window title names the version
#   --info     also write the lines below to FILE (complete once it exists)
#   --port     the port to listen on (default: a free one)
#   --keep     keep the certificate authority, the server's key and the compiled demo game in FOLDER and
#              use them again in later runs: the certificates while they stay valid for another hour, the
#              game until tools/demo_game/demo_game.cpp changes. Without it, every run makes them anew.
#
# Once the server listens, it prints these lines on standard output, each NAME=VALUE with the value quoted
# for the shell where needed:
#
#   ZARVO2_UPDATE_MANIFEST=https://127.0.0.1:PORT/files/windows-x86_64-manifest.json
#   SSL_CERT_FILE=/path/to/ca.pem        the certificate authority the launcher must trust
#   ZARVO2_DEMO_PORT=PORT
#   ZARVO2_DEMO_VERSION=X.Y.Z
#
# so that `set -a; . FILE; set +a` gives a launcher started afterwards all it needs. The server runs until
# this script is killed or its standard input reaches its end (Ctrl-D at a terminal), then everything it
# made is removed. A script that starts it in the background must keep a pipe open on its standard input,
# for example:
#
#   exec {endpoint}> >(tools/demo_endpoint/serve.sh --info "$info")   # ... later: exec {endpoint}>&-
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
version=1.0.0
game=
info=
port=0
keep=

usage() {
  echo "usage: $0 [--version X.Y.Z] [--game PROGRAM] [--info FILE] [--port N] [--keep FOLDER]" >&2
  exit 2
}

while (($# > 0)); do
  case $1 in
    --version) (($# >= 2)) || usage; version=$2; shift 2 ;;
    --game) (($# >= 2)) || usage; game=$2; shift 2 ;;
    --info) (($# >= 2)) || usage; info=$2; shift 2 ;;
    --port) (($# >= 2)) || usage; port=$2; shift 2 ;;
    --keep) (($# >= 2)) || usage; keep=$2; shift 2 ;;
    *) usage ;;
  esac
done

# The launcher refuses any other manifest version, so refuse it here with a clearer word.
if [[ ! $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "$0: the version must be three numbers with dots, like 1.0.0" >&2
  exit 2
fi
if [[ -n $game && ! -f $game ]]; then
  echo "$0: no program at $game" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zarvo2-demo-endpoint-XXXXXX")
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

compile_demo_game() { # OUTPUT
  # shellcheck disable=SC2046 # pkg-config gives several words on purpose
  "${CXX:-c++}" -std=c++20 -O2 -DDEMO_GAME_VERSION="\"$version\"" "$root/tools/demo_game/demo_game.cpp" \
    -o "$1" $(pkg-config --cflags --libs sdl2)
}

# Valid for another hour, so that a server started now keeps working for a while.
certificates_valid() { # FOLDER
  [[ -f $1/ca.pem && -f $1/server.pem && -f $1/server.key ]] &&
    openssl verify -attime $(($(date +%s) + 3600)) -CAfile "$1/ca.pem" "$1/server.pem" >/dev/null 2>&1
}

certificates=$work/certificates
if [[ -n $keep ]]; then
  mkdir -p "$keep"
  # Two runs at once make what is missing once; each new thing appears whole, under its final name.
  exec {lock}>"$keep/.lock"
  flock "$lock"
  certificates=$keep/certificates
  if ! certificates_valid "$certificates"; then
    rm -rf "$certificates" "$certificates.new"
    bash "$root/tools/https_server/make_certificates.sh" "$certificates.new"
    mv "$certificates.new" "$certificates"
  fi
  if [[ -z $game ]]; then
    game=$keep/demo-game-$version
    if [[ ! -f $game || $root/tools/demo_game/demo_game.cpp -nt $game ]]; then
      compile_demo_game "$game.new"
      mv -f "$game.new" "$game"
    fi
  fi
  exec {lock}>&-
else
  bash "$root/tools/https_server/make_certificates.sh" "$certificates"
fi

mkdir "$work/files" "$work/package"
if [[ -n $game ]]; then
  cp "$game" "$work/package/zarvo2.exe"
else
  compile_demo_game "$work/package/zarvo2.exe"
fi
chmod 0755 "$work/package/zarvo2.exe"

archive_name="zarvo2-$version-windows-x86_64.zip"
(cd "$work/package" && zip -q -X "$work/files/$archive_name" zarvo2.exe)
digest=$(sha256sum "$work/files/$archive_name" | cut -d' ' -f1)

# The server's standard input is a pipe from this script: it ends with this script, however that ends.
coproc server {
  exec python3 "$root/tools/https_server/https_server.py" --certificate "$certificates/server.pem" \
    --key "$certificates/server.key" --files "$work/files" --host 127.0.0.1 --port "$port" --exit-with-stdin
}
server_pid=$server_PID
if ! read -r -t 20 -u "${server[0]}" port; then
  echo "$0: the HTTPS server did not start" >&2
  exit 1
fi

base="https://127.0.0.1:$port/files"
cat >"$work/files/windows-x86_64-manifest.json" <<MANIFEST
{"version":"$version","platform":"windows-x86_64","url":"$base/$archive_name","sha256":"$digest","executable":"zarvo2.exe"}
MANIFEST

lines=$(printf '%s=%q\n' \
  ZARVO2_UPDATE_MANIFEST "$base/windows-x86_64-manifest.json" \
  SSL_CERT_FILE "$certificates/ca.pem" \
  ZARVO2_DEMO_PORT "$port" \
  ZARVO2_DEMO_VERSION "$version")
if [[ -n $info ]]; then
  printf '%s\n' "$lines" >"$info.partial"
  mv "$info.partial" "$info"
fi
printf '%s\n' "$lines"
echo "Serving ZARVO 2 $version on port $port; stop with Ctrl-C or Ctrl-D." >&2

# A builtin read with a time-out lets the signal traps run at once and notices a server that ended.
while true; do
  if read -r -t 1 _; then
    continue
  else
    status=$?
  fi
  ((status > 128)) || break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "$0: the HTTPS server ended" >&2
    exit 1
  fi
done
