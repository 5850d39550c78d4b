#!/bin/bash
# Stand-in for the viewer product's tools "qxsthumb", "qxsoptimize" and
# "qxschange", which the conversion frame starts as children.
#
# It speaks what the frame expects of the real tools: the structure file and
# "-p <directory>" on the command line (with "-ED", "-r <recipe>" and
# "-Dr<key> <value>" words), and child-protocol lines back: 0x01 'I'
# information, 0x01 'O' an output file, 0x01 'F' 'S' success (another letter
# after 'F' is a failure). With "-CS <host> <port>" it talks over that TCP
# connection instead of its standard output.
#
# What it makes, by the name it was started under:
#   qxsthumb     "<base>_thumb.jpg" in the -p directory;
#   qxsoptimize  with "-Dradapter/enableStrictFailure" (a PeekShot run) one
#                "<base>.ol" in the -p directory; otherwise, like qxschange, a
#                new version of every ".ol" file beside the structure file
#                (carrying the overlay recipe's option lines) and a log file.
#
# QX_STANDIN_MODE changes the run: "fail" reports failure, "hang" waits far
# longer than any test, "lost" ends without its final line, "twool" and
# "nool" leave two or no ".ol" files in a PeekShot run. QX_STANDIN_TRACE
# names a file that gets one line per run: the tool, its words and
# QXLENS_COMPLETE_SLEEP, tab-separated.
tool=$(basename "$0")
tool=${tool%%.*}
words=("$@")
structure= dir=. strict= host= port=
while [ $# -gt 0 ]; do
  case "$1" in
    -p) dir=$2; shift 2 ;;
    -r) shift 2 ;;
    -Dradapter/enableStrictFailure) strict=1; shift 2 ;;
    -Dr*) shift 2 ;;
    -CS) host=$2; port=$3; shift 3 ;;
    -* | @*) shift ;;
    *) [ -z "$structure" ] && structure=$1; shift ;;
  esac
done
if [ -n "$QX_STANDIN_TRACE" ]; then
  (IFS=$'\t'; printf '%s\t%s\tsleep=%s\n' "$tool" "${words[*]}" \
    "${QXLENS_COMPLETE_SLEEP:--}" >>"$QX_STANDIN_TRACE")
fi
out=1
if [ -n "$port" ]; then
  exec 3<>"/dev/tcp/$host/$port" || exit 2
  out=3
fi
send() { printf "$@" >&$out; }
send '\001IStarting %s\n' "$tool"
send 'working on %s\r\n' "$structure"
case "${QX_STANDIN_MODE:-ok}" in
  hang) exec sleep 120 ;;
  lost) exit 3 ;;
  fail) send 'Error: the stand-in was asked to fail\n\001FE\n'; exit 1 ;;
esac
base=$(basename "$structure")
base=${base%.*}
made() { send '\001O%s\n' "$1"; }
if [ "$tool" = qxsthumb ]; then
  echo "thumbnail of $structure" >"$dir/${base}_thumb.jpg" && made "$dir/${base}_thumb.jpg"
elif [ "$tool" = qxsoptimize ] && [ -n "$strict" ]; then
  case "${QX_STANDIN_MODE:-ok}" in twool) count=2 ;; nool) count=0 ;; *) count=1 ;; esac
  for ((n = 0; n < count; n++)); do
    name="$dir/$base${n/#0/}.ol"
    [ "$n" -gt 0 ] && name="$dir/${base}_$n.ol"
    echo "peekshot of $structure" >"$name" && made "$name"
  done
else
  source=$(dirname "$structure")
  overlay="$source/qxlens_${tool}_overlay.rcp"
  for shape in "$source"/*.[oO][lL]; do
    [ -e "$shape" ] || continue
    target="$dir/$(basename "$shape")"
    { cat "$shape"; [ -f "$overlay" ] && grep = "$overlay"; } >"$target" && made "$target"
  done
  echo "log of $tool" >"$dir/$tool.log"
fi
send '\001FS\n'
