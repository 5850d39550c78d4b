#!/bin/sh
# Stand-in for "curl.exe", the download program of packaged-workspace links
# (tests install it under that name in a directory of PATH).
#
# Words: [-v] <url> -o <file>. A "file:" URL ("file://<path>" or
# "file:<path>") is copied to the file; any other URL downloads nothing. With
# CURL_STANDIN_LOG set, every run appends its words to that file, one line a
# run; with CURL_STANDIN_FAILS=<n> as well, the first n runs (counted in the
# log) download nothing.
log=${CURL_STANDIN_LOG:-}
runs=0
if [ -n "$log" ]; then
  [ -f "$log" ] && runs=$(wc -l <"$log")
  printf '%s\n' "$*" >>"$log"
fi
url=
output=
while [ $# -gt 0 ]; do
  case "$1" in
    -v) ;;
    -o) shift; output=$1 ;;
    *) url=$1 ;;
  esac
  shift
done
echo "stand-in download of $url"
if [ "$runs" -lt "${CURL_STANDIN_FAILS:-0}" ]; then
  echo "failing on request"
  exit 6
fi
case "$url" in
  file://*) source=${url#file://} ;;
  file:*) source=${url#file:} ;;
  *) echo "cannot download $url"; exit 1 ;;
esac
cp "$source" "$output"
