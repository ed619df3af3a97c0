#!/usr/bin/env bash
# Installs the Debian packages Corvane needs to build, test and run, only when missing.
set -euo pipefail
pkgs=(cmake g++ make pkg-config libwxgtk3.2-dev libloki-dev freeglut3-dev libglu1-mesa-dev
      libgl1-mesa-dri googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
      libtoml11-dev libcli11-dev librsvg2-bin)
pkgs+=("$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
