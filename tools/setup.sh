#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on a Debian 12 machine.
# Idempotent: quiet and quick when everything is already there. Needs root only
# when something is missing. With --fuzz (or KIT_SETUP_FUZZ=1) it also installs
# clang and libFuzzer's runtime for the fuzz targets (tools/fuzz.sh).
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libminizip-dev libqhull-dev
  tcl8.6-dev tk8.6-dev tix-dev
  # A virtual X server and wish: the configuration program's dialogs are tested
  # headless, worked by a Tk script through Tk's send.
  xvfb tk8.6
  python3 python3-scipy python3-pil
  # Hershey stroke glyphs, read at build time by tools/make_stroke_fonts.py.
  hershey-fonts-data
  libxml2-utils zip unzip gzip locales
  # OpenCASCADE, for tests only: the real-model fixture builder and an independent reference.
  libocct-foundation-dev libocct-modeling-data-dev libocct-modeling-algorithms-dev
  # Its STEP reader and writer (XCAF: names, colours, assemblies), for the reader stand-in.
  libocct-data-exchange-dev libocct-ocaf-dev
  # For the benchmarks only: earcut's C++ build (the triangulation comparison) and
  # meshoptimizer (the decimation comparison).
  python3-mapbox-earcut libmeshoptimizer-dev
)
if [ "${1:-}" = --fuzz ] || [ "${KIT_SETUP_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The numeric-locale tests run under a decimal-comma locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "setup: generating de_DE.UTF-8"
  as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
fi
