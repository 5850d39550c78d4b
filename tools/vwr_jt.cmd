#!/bin/sh
# Stand-in for the outside JT writer behind "vwr_jt.cmd".
#
# Words: <entity file> -o <JT file> [-z <tessellation config>] [progress_xml]
#        [progress_file <leg progress file>]
#
# Logs its words and writes a small text file as the JT file; with
# QNB_STANDIN_JT_PARTS set to a number it writes a multi-file JT as well, that
# many part files in the directory named as the JT file without ".jt". Fails
# (exit 1, nothing written) when the entity file is missing or
# QNB_STANDIN_FAIL names "jt".
. "${0%/*}/qnb_standin_common.sh"

standin_log_words "$@"
progress=$(value_after progress_file "$@")
xml=0
has_word progress_xml "$@" && xml=1
say() { progress_message "$progress" "$xml" "$1" "JT writer: $2"; }

say info "words $*"
target=$(value_after -o "$@")
if [ $# -lt 1 ] || [ -z "$target" ] || ! is_entity_file "$1"; then
  say error "no entity file or no -o <file>"
  exit 1
fi
if asked_to_fail jt; then
  say error "failing on request"
  exit 1
fi
printf 'JT stand-in output of %s\n' "$1" >"$target" || exit 1
parts=${QNB_STANDIN_JT_PARTS:-0}
if [ "$parts" -gt 0 ] 2>/dev/null; then
  directory=${target%.jt}
  mkdir -p -- "$directory" || exit 1
  n=1
  while [ "$n" -le "$parts" ]; do
    printf 'JT stand-in part %d of %s\n' "$n" "$1" >"$directory/part_$n.jt" || exit 1
    n=$((n + 1))
  done
fi
exit 0
