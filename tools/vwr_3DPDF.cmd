#!/bin/sh
# Stand-in for the outside 3D PDF writer behind "vwr_3DPDF.cmd".
#
# Words: PUBLISH <template>|VWR_3DPDF <entity file> <PDF file> [noprogress_xml]
#        [info] [debug] [progress_file <leg progress file>]
#
# Logs its words and writes a small text file as the PDF file; fails (exit 1,
# nothing written) when the words or the entity file are wrong or
# QNB_STANDIN_FAIL names "3dpdf".
. "${0%/*}/qnb_standin_common.sh"

standin_log_words "$@"
progress=$(value_after progress_file "$@")
xml=1
has_word noprogress_xml "$@" && xml=0
say() { progress_message "$progress" "$xml" "$1" "3D PDF writer: $2"; }

say info "words $*"
mode=${1:-}
case "$mode" in
  PUBLISH) [ $# -ge 2 ] && shift 2 ;;
  VWR_3DPDF) shift ;;
  *) set -- ;;
esac
if [ $# -lt 2 ] || ! is_entity_file "$1"; then
  say error "expected PUBLISH <template>|VWR_3DPDF <entity file> <PDF file>"
  exit 1
fi
if asked_to_fail 3dpdf; then
  say error "failing on request"
  exit 1
fi
printf '3D PDF stand-in output of %s (%s)\n' "$1" "$mode" >"$2" || exit 1
exit 0
