#!/bin/sh
# Stand-in for the CAD system's save-as script "catia5_saveas.cmd" that the
# translator finds in the installation's bin directory.
#
# Words: <input CAD file> <output path without extension> <type> v5_version
#        <release>
#
# Logs its words and writes a small text file "<output>.<type in lower
# case>", as the CAD system names what it saves; fails (exit 1, nothing
# written) when the words or the input file are wrong or QNB_STANDIN_FAIL
# names "saveas".
. "${0%/*}/qnb_standin_common.sh"

standin_log_words "$@"
if [ $# -ne 5 ] || [ "$4" != "v5_version" ] || [ ! -f "$1" ] || [ -z "$2" ] || [ -z "$3" ]; then
  echo "catia5_saveas: expected <input> <output> <type> v5_version <release>" >&2
  exit 1
fi
if asked_to_fail saveas; then
  exit 1
fi
type=$(printf '%s' "$3" | tr 'A-Z' 'a-z')
printf 'Save-as stand-in output of %s as %s (release %s)\n' "$1" "$3" "$5" >"$2.$type" || exit 1
exit 0
