#!/bin/sh
# Stand-in for the outside CAD reader behind "quenby_vwr.cmd".
#
# Words: <input> <entity file> [struct_read] [reader option words ...]
#        [append_progress_file <progress file>] noheader nooptions nofooter
#        noscreenprint [progress_xml]
#
# The real reader turns a CATIA V5 file into the entity file. This stand-in
# reads two kinds of input: entity files (they begin with "RKC GCO " or
# "rkc gco "), written unchanged as the requested entity file, and STEP files
# (AP203, AP214, AP242: they begin with "ISO-10303-21;"), read by the STEP
# reader program occt_step_reader (tools/occt_step_reader.cpp), which writes
# the entity file as a reader of another CAD system does (source code 23).
# The program is $QNB_STEP_READER, else the one of a build beside this script
# (build/release, then build/test). Any other input is reported as unreadable
# and no entity file is written.
. "${0%/*}/qnb_standin_common.sh"

standin_log_words "$@"
progress=$(value_after append_progress_file "$@")
[ -n "$progress" ] || progress=$(value_after progress_file "$@")
xml=0
has_word progress_xml "$@" && xml=1
say() { progress_message "$progress" "$xml" "$1" "Quenby reader: $2"; }

if [ $# -lt 2 ]; then
  say error "usage: <input> <entity file> [options]"
  exit 2
fi
source=$1
target=$2
say info "reading [$source]"
if asked_to_fail reader; then
  say error "failing on request"
  exit 1
fi
if [ ! -f "$source" ]; then
  say error "input not found [$source]"
  exit 1
fi
if is_step_file "$source"; then
  reader=$(step_reader_program "${0%/*}")
  if [ -z "$reader" ]; then
    say error "cannot read [$source]: the STEP reader program occt_step_reader is not built"
    exit 1
  fi
  if ! messages=$("$reader" "$source" "$target" 2>&1 >/dev/null); then
    rm -f -- "$target"
    say error "cannot read [$source]: $messages"
    exit 1
  fi
elif ! is_entity_file "$source"; then
  say error "cannot read [$source]: not a model this reader knows"
  exit 1
elif ! cp -- "$source" "$target"; then
  say error "cannot write [$target]"
  exit 1
fi
say info "wrote [$target]"
exit 0
