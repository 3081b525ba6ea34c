#!/bin/sh
# Runs the command it is given on a session bus of its own, as dbus-run-session does, and ends only once the
# bus's daemon has ended too: dbus-run-session leaves its daemon to end after it, which the test's reaper
# would take for a program that the test left running.
address_file=$(mktemp) || exit 1
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$address_file" &
daemon=$!
tries=0
while [ ! -s "$address_file" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 500 ] || ! kill -0 "$daemon" 2>/dev/null; then
    echo "OnASessionBus: the session bus did not start" >&2
    rm -f "$address_file"
    exit 1
  fi
  sleep 0.01
done
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$address_file")
export DBUS_SESSION_BUS_ADDRESS
rm -f "$address_file"
"$@"
status=$?
kill "$daemon"
wait "$daemon"
exit "$status"
