#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the launcher need.
# Quick when everything is already there: apt is only consulted for missing packages.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libx11-dev libimgui-dev libstb-dev libturbojpeg0-dev
  libcurl4-openssl-dev libssl-dev libzip-dev zlib1g-dev nlohmann-json3-dev
  libvulkan-dev mesa-vulkan-drivers libgl1-mesa-dri libegl1 fonts-dejavu-core
  libgtest-dev libgmock-dev
  clang-19 libclang-rt-19-dev
  xvfb xauth xdotool x11-utils xfonts-base imagemagick openssl python3 zip unzip
  # the zarvo2:// invite links: registering the handler (xdg-mime) and the
  # tests that open a link through the desktop (xdg-open, gio)
  xdg-utils libglib2.0-bin
  # tests that watch the order of a launcher's file system calls
  strace
  # benchmarks (bench/): the peers they are measured against, the window probe's
  # X libraries and the profiler that shows where the time goes
  curl tar gzip libarchive-tools libx11-dev libxdamage-dev linux-perf
)

# One dpkg-query call for all of them: a call per package costs seconds on a busy machine. A package
# that dpkg has never heard of is missing from its answer, and so from `installed`.
declare -A installed=()
while read -r package status; do
  if [[ $status == "install ok installed" ]]; then installed[$package]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  [[ -n ${installed[$package]:-} ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
"${sudo_cmd[@]}" apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
