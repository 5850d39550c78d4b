#!/usr/bin/env bash
# Builds the programs and converts the bundled assembly sample into out/ inside
# the checkout (ignored by git), then shows the summary line and the files the
# conversion wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF -DKIT_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)"

program=$root/build/release/bin/quenby_qx
if [ ! -x "$program" ]; then
  echo "demo: the translator program quenby_qx was not built, so there is nothing to convert."
  exit 1
fi
# The samples: an assembly as a structure read leaves it (its parts' geometry
# in their own files, written as empty parts), a B-rep part (a block with a
# hole) whose faces, meshes and mass properties go into its geometry file, and
# a part built by a geometry kernel (an L bracket with a fillet and two holes),
# and a STEP assembly (a plate, its mirror image and two pins) that the reader
# stand-in reads with OpenCASCADE's STEP reader, as from another CAD system.
samples=("$root/samples/axle_pair.catproduct.vwr" "$root/samples/block_with_hole.catpart.vwr"
         "$root/samples/filleted_bracket.catpart.vwr")
if [ -x "$root/build/release/tools/occt_step_reader" ]; then
  samples+=("$root/samples/pin_assembly.stp")
else
  echo "demo: OpenCASCADE's STEP reader is not installed (tools/setup.sh installs it): the"
  echo "      STEP sample is left out."
fi
for sample in "${samples[@]}"; do
  if [ ! -f "$sample" ]; then
    echo "demo: the bundled sample ${sample#"$root"/} is missing."
    exit 1
  fi
done

out=$root/out
mkdir -p "$out/recipe"
# The adapter's default recipe: outputs into out/, CAD and STEP extensions cut
# from the names, parts without geometry written as empty parts, a structure file for
# the viewer, and geometry files with the parts' mass properties.
cat >"$out/recipe/quenby_qx.qxr" <<EOF
file=quenby_qx-qxr
ver=5
adapter/outPath=$out
adapter/outputAssembly=1
adapter/outputShape=1
adapter/outputMassProps=1
adapter/outputAnalytical=1
adapter/rmext/r0=[.][Cc][Aa][Tt].*\$
adapter/rmext/r1=[.][Ss][Tt][Ee]?[Pp]\$
adapter/additionalOptions=create_empty_parts write_mass_props info
EOF
rm -f "$out/summary.csv"

status=0
# Converts a sample with the recipe of the directory, into it; the summary line
# goes to out/summary.csv and is shown.
convert() {
  local dir=$1 sample=$2
  (
    cd "$dir"
    # The outside CAD reader and writer scripts are the stand-ins in tools/.
    env QXLENS_QUENBY_QX_RECIPE="$dir/recipe" RKC_LOAD_LIB="$root/tools" \
      RKC_PROG_FILE="$dir/quenby_qx_progress.log" RKC_SUMMARY_FILE="$out/summary.csv" \
      TEMP="$dir" "$program" "$sample"
  ) || status=$?
  echo
  echo "demo: summary line (input,completion code,text,progress file):"
  tail -n 1 "$out/summary.csv" 2>/dev/null || echo "  (no summary line was written)"
  echo
}
for sample in "${samples[@]}"; do
  echo "demo: converting $(basename "$sample") into out/"
  convert "$out" "$sample"
  [ "$status" -eq 0 ] || break
done
# The PMI sample (a block with dimensions, notes, datums, geometric tolerances and surface
# finish symbols, and two saved views) with its annotations checked and stroked
# ("write_stroked_pmi") into out/pmi/: the geometry file holds every annotation as stroked
# markups, the annotation files (.qxa) the views with the annotations each shows.
pmi_sample=$root/samples/pmi_block.catpart.vwr
if [ "$status" -eq 0 ] && [ -f "$pmi_sample" ]; then
  mkdir -p "$out/pmi/recipe"
  cat >"$out/pmi/recipe/quenby_qx.qxr" <<EOF
file=quenby_qx-qxr
ver=5
adapter/outPath=$out/pmi
adapter/outputAssembly=1
adapter/outputShape=1
adapter/outputAuthorState=1
adapter/outputAnnotPlanar=1
adapter/outputAnnotFloat=1
adapter/rmext/r0=[.][Cc][Aa][Tt].*\$
adapter/additionalOptions=write_stroked_pmi info
EOF
  echo "demo: converting $(basename "$pmi_sample") with stroked annotations into out/pmi/"
  convert "$out/pmi" "$pmi_sample"
  echo "demo: the PMI sample's files in out/pmi:"
  (cd "$out/pmi" && find . -path ./recipe -prune -o -type f -print | sed 's|^\./|  |' | sort)
fi
echo
echo "demo: files in $out:"
(cd "$out" && find . -path ./recipe -prune -o -type f -print | sed 's|^\./|  |' | sort)
echo
if [ "$status" -eq 0 ]; then
  if ls "$out"/*.qxs >/dev/null 2>&1 && ls "$out"/*.ol >/dev/null 2>&1; then
    echo "demo: the viewer files are in $out"
  else
    echo "demo: the conversions completed without a structure or a geometry file; the"
    echo "      progress file $out/quenby_qx_progress.log says why."
  fi
else
  echo "demo: quenby_qx ended with status $status; the progress file"
  echo "      $out/quenby_qx_progress.log says what happened."
fi
exit "$status"
