#!/usr/bin/env bash
# refused-settings.sh PROGRAM: the program with a settings file that others may read ends at
# once: exit 1, the refusal naming the file on stderr, and no window (on the offscreen
# platform a message box would wait until the deadline). It ends well within a second; the
# bound leaves room for loading the sanitizer build's libraries on a busy machine.
set -u
program=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
conf=$dir/tolvane.conf
printf '[server]\nhost = localhost\n' >"$conf"
chmod 0644 "$conf"
start=$(date +%s%N)
TOLVANE_CONF=$conf QT_QPA_PLATFORM=offscreen timeout 5 "$program" 2>"$dir/stderr"
status=$?
elapsed=$((($(date +%s%N) - start) / 1000000))
fail() { echo "$1"; cat "$dir/stderr"; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
[ "$elapsed" -lt 3000 ] || fail "took $elapsed ms"
grep -qF "$conf" "$dir/stderr" || fail "stderr does not name $conf:"
