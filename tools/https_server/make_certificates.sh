#!/usr/bin/env bash
# Makes a throw-away certificate authority and a server certificate signed by it,
# for the local HTTPS test server.
#
#   make_certificates.sh FOLDER
#
# Writes into FOLDER (created when missing):
#   ca.pem       the authority's certificate: trust it with SSL_CERT_FILE=FOLDER/ca.pem
#   server.pem   the server's certificate for localhost and 127.0.0.1, valid for two days
#   server.key   the server's private key
# The authority's own key is deleted once it has signed, so nothing else can be signed with it.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 FOLDER" >&2
  exit 2
fi
folder=$1
mkdir -p "$folder"
cd "$folder"

work=$(mktemp -d ./.certificates-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Elliptic-curve keys: quick to make and to use.
openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
  -keyout "$work/ca.key" -out "$work/ca.pem" -days 2 -subj "/CN=Launcher test authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

openssl req -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
  -keyout "$work/server.key" -out "$work/server.csr" -subj "/CN=localhost" 2>/dev/null

cat >"$work/server.ext" <<'EXTENSIONS'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXTENSIONS

openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/server.pem" -days 2 -extfile "$work/server.ext" 2>/dev/null

mv "$work/ca.pem" "$work/server.pem" "$work/server.key" .
