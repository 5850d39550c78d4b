#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (build/fuzz) and runs them.
#   bash tools/fuzz.sh smoke                    each target, a fixed number of runs over its seeds
#   bash tools/fuzz.sh run <target> [seconds] [libFuzzer flags...]
#                                               one target for longer (default 600 s); what it
#                                               learns is kept in build/fuzz/corpus/<target>,
#                                               crashing inputs in build/fuzz/artifacts/<target>
#   bash tools/fuzz.sh list                     the targets
set -euo pipefail
cd "$(dirname "$0")/.."
command=${1:-smoke}

targets=$(sed -n 's/^kit_add_fuzzer(\([a-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
if [ "$command" = list ]; then
  echo "$targets"
  exit 0
fi

bash tools/setup.sh --fuzz
export CCACHE_BASEDIR="$PWD"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIT_FUZZ=ON >/dev/null
# The build's own lines are kept out of the way, but shown when it fails: a
# compile error must not end the run with nothing said.
mkdir -p build/fuzz
# shellcheck disable=SC2046
if ! cmake --build build/fuzz -j"${KIT_JOBS:-$(nproc)}" --target $(printf 'fuzz_%s ' $targets) \
  >build/fuzz/build.log 2>&1; then
  grep -B2 -A20 -m5 -E 'error|FAILED' build/fuzz/build.log || tail -n 60 build/fuzz/build.log
  echo "fuzz build FAILED (build/fuzz/build.log)"
  exit 1
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The targets work in a scratch directory of their own: every path given is absolute.
root=$PWD
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

case "$command" in
  smoke)
    # Seeds first, then mutations from a fixed seed: the same runs every time.
    for t in $targets; do
      mkdir -p "$scratch/$t"
      start=$SECONDS
      if ! "$root/build/fuzz/fuzz/fuzz_$t" -runs="${KIT_FUZZ_RUNS:-600}" -seed=1 -timeout=30 \
        -artifact_prefix="$scratch/" "$scratch/$t" "$root/fuzz/corpus/$t" >"$scratch/$t.log" 2>&1; then
        tail -n 60 "$scratch/$t.log"
        echo "fuzz smoke: $t FAILED"
        exit 1
      fi
      echo "fuzz smoke: $t passed ($((SECONDS - start)) s)"
    done
    ;;
  run)
    t=${2:?target name}
    seconds=${3:-600}
    shift $(($# < 3 ? $# : 3))
    mkdir -p "build/fuzz/corpus/$t" "build/fuzz/artifacts/$t"
    "$root/build/fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$root/build/fuzz/artifacts/$t/" "$@" "$root/build/fuzz/corpus/$t" \
      "$root/fuzz/corpus/$t"
    ;;
  *)
    echo "usage: $0 smoke | run <target> [seconds] [flags...] | list" >&2
    exit 2
    ;;
esac
