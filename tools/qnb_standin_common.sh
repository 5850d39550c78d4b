# Shared parts of the stand-ins for the outside programs of the translator's
# legs: the CAD reader ("quenby_vwr.cmd"), the JT and 3D PDF writers
# ("vwr_jt.cmd", "vwr_3DPDF.cmd") and the CAD save-as ("catia5_saveas.cmd").
# Sourced by them; POSIX sh.
#
# Every stand-in appends its words, as one JSON list, to the file named by
# QNB_STANDIN_LOG when that is set (tests read it to see exactly what reached
# the program), and writes its messages to the progress file its words name.
# QNB_STANDIN_FAIL holds the names of stand-ins ("reader", "jt", "3dpdf",
# "saveas") that must fail; a failing stand-in writes nothing and exits with 1.

json_text() {
  case $1 in
    *[\\\"]*) printf '"%s"' "$(printf '%s' "$1" | sed 's/[\\"]/\\&/g')" ;;
    *) printf '"%s"' "$1" ;;
  esac
}

standin_log_words() {
  [ -n "${QNB_STANDIN_LOG:-}" ] || return 0
  line="["
  separator=""
  for word in "$@"; do
    line="$line$separator$(json_text "$word")"
    separator=", "
  done
  printf '%s]\n' "$line" >>"$QNB_STANDIN_LOG"
}

asked_to_fail() {
  case ",${QNB_STANDIN_FAIL:-}," in
    *",$1,"*) return 0 ;;
  esac
  return 1
}

# The word after the key $1 among the remaining arguments (empty when none).
value_after() {
  key=$1
  shift
  while [ $# -gt 1 ]; do
    if [ "$1" = "$key" ]; then
      printf '%s' "$2"
      return 0
    fi
    shift
  done
  return 0
}

has_word() {
  key=$1
  shift
  for word in "$@"; do
    [ "$word" = "$key" ] && return 0
  done
  return 1
}

is_entity_file() {
  [ -f "$1" ] || return 1
  magic=$(head -c 8 "$1" 2>/dev/null)
  [ "$magic" = "RKC GCO " ] || [ "$magic" = "rkc gco " ]
}

is_step_file() {
  [ -f "$1" ] || return 1
  magic=$(head -c 13 "$1" 2>/dev/null)
  [ "$magic" = "ISO-10303-21;" ]
}

# The STEP reader program: $QNB_STEP_READER, else the one of a build in the
# checkout that holds the stand-ins (directory $1); empty when none is built.
step_reader_program() {
  if [ -n "${QNB_STEP_READER:-}" ]; then
    [ -x "$QNB_STEP_READER" ] && printf '%s' "$QNB_STEP_READER"
    return 0
  fi
  for build in release test; do
    if [ -x "$1/../build/$build/tools/occt_step_reader" ]; then
      printf '%s' "$1/../build/$build/tools/occt_step_reader"
      return 0
    fi
  done
  return 0
}

# progress_message <progress file> <xml 0|1> <info|error> <text>: appended to
# the progress file as a classified line or an XML element; without a
# progress file on standard output.
progress_message() {
  if [ -z "$1" ]; then
    printf '%s\n' "$4"
  elif [ "$2" = 1 ]; then
    text=$4
    case $text in
      *[\&\<\>]*) text=$(printf '%s' "$4" | sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g') ;;
    esac
    printf '<rk_%s>%s</rk_%s>\n' "$3" "$text" "$3" >>"$1"
  elif [ "$3" = error ]; then
    printf 'ERROR: %s\n' "$4" >>"$1"
  else
    printf 'INFO : %s\n' "$4" >>"$1"
  fi
}
