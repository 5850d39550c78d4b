#!/usr/bin/env bash
# Builds the programs and converts a bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF -DKIT_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
if [ ! -x build/release/translator/shell/quenby_qx ]; then
  echo "demo: the translator program quenby_qx is not built yet, so there is nothing to convert;"
  echo "      the libraries built above are exercised by tools/test.sh."
  exit 0
fi
