#!/usr/bin/env bash
# Builds every library and test with AddressSanitizer and UBSan, runs all tests,
# then the short smoke run of every fuzz target (a clang build of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)
# Paths under the checkout are hashed relative to it, so a clone elsewhere reuses the cache.
export CCACHE_BASEDIR="$PWD"
# Benchmarks are built in Release without sanitizers (README), never here.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIT_SANITIZE=ON -DKIT_BENCH=OFF >/dev/null
cmake --build build/test -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j"$jobs" --timeout 300
bash tools/fuzz.sh smoke
