#!/bin/bash
# Stand-in for an external post-process of the recipe keys
# "externalProcessPost" and "externalProcessFinal".
#
# The frame runs it with one argument, the job's output file, and reads its
# lines; the last one is "EXITSTATUS:<n>". The name it is started under
# decides the status: a name holding "fail<n>" ends with status n, one holding
# "none" prints no status line, any other ends with status 0. QX_POST_TRACE
# names a file that gets "<name> <argument>" per run.
name=$(basename "$0")
target=$1
[ -n "$QX_POST_TRACE" ] && echo "$name $target" >>"$QX_POST_TRACE"
echo "post-processing $target"
[ -f "$target" ] && echo "checked $(wc -c <"$target") bytes"
case "$name" in *none*) exit 0 ;; esac
if [[ $name =~ fail([0-9]+) ]]; then
  echo "EXITSTATUS:${BASH_REMATCH[1]}"
else
  echo "EXITSTATUS:0"
fi
