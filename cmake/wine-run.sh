#!/usr/bin/env bash
# Runs a Windows program under Wine with no display and no console window:
# the emulator of the cross builds, through which CTest and GoogleTest's
# test discovery start the test programs.
#
#   wine-run.sh LOADER PROGRAM.exe [ARGUMENTS...]
#
# LOADER is /usr/lib/wine/wine for 32-bit programs, /usr/lib/wine/wine64 for
# 64-bit ones. WINEPREFIX defaults to one prefix per user under TMPDIR,
# created at the first run; both builds share it.
set -u
loader=$1
shift
export WINEDEBUG=${WINEDEBUG:--all}
# No debugger on a crash, no prompt to install Mono or Gecko.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winedbg.exe=d;mscoree=d;mshtml=d}
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/rtpentry-wine-$(id -u)}
mkdir -p "$WINEPREFIX"

# The first program under a new server starts Wine's helper processes
# (services, devices, desktop), which keep its standard handles open: a
# test's output pipe would then never close and CTest would wait for ever.
# So the server is started here, and the helpers by a wineboot that has only
# /dev/null. The server stays up for ten minutes after its last program.
{
  flock 9
  # 9>&-: the server and the helpers outlive this block and must not hold
  # its lock.
  if wineserver -p600 </dev/null >/dev/null 2>&1 9>&-; then
    wineboot </dev/null >/dev/null 2>&1 9>&-
  fi
} 9>"$WINEPREFIX/.rtpentry-start.lock"

# Wine cannot cut a standard output that is a redirected Unix file
# (SetEndOfFile there fails with ERROR_INVALID_HANDLE), which the program
# does after its first record to a disk file. Such an output gets a pipe in
# between, so the program sees a pipe; the bytes reach the file unchanged.
if [ -f /dev/stdout ]; then
  "$loader" "$@" | cat
  exit "${PIPESTATUS[0]}"
fi
exec "$loader" "$@"
