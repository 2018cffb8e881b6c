#!/bin/sh
# Starts Wine's services for the Windows tests and the release, within a
# limit. A start that does not end in time fails, and ends with all that it
# started: its process group, by timeout, and Wine's server and programs,
# which leave that group, by run-wine --stop. So does one that SIGINT
# (Ctrl-C), SIGTERM or SIGHUP stops, at once: the start runs behind the
# script, for the reason given at `behind` in packaging/release.sh.
#   start_wine_services.sh <run-wine>
set -u
run_wine=$1
# A start in a new prefix sets the prefix up first, which takes tens of
# seconds on a loaded machine: two minutes leave room.
limit=120
status=0
# Whether a wait has reaped the start. Until then its ID, $! from its fork
# on, and its group's are the start's alone; after, they may be another's.
reaped=""
# stop: ends the start and all that it started.
stop() {
  if [ -z "$reaped" ] && [ -n "${!-}" ]; then
    kill -KILL "-$!" "$!" 2>/dev/null
  fi
  timeout -k 5 30 "$run_wine" --stop
}
# Set before the start, so that no signal finds it running untrapped.
for signal in INT TERM HUP; do
  # Ended by the signal, as the caller expects.
  # shellcheck disable=SC2064 # the signal's name, set now
  trap "stop; trap - $signal; kill -s $signal \$\$" "$signal"
done
began=$(date +%s)
timeout -k 5 "$limit" "$run_wine" --start &
wait "$!" || status=$?
reaped=yes
if [ "$status" = 0 ]; then
  exit 0
fi
stop
took=$(($(date +%s) - began))
if [ "$took" -ge "$limit" ]; then
  echo "Wine's services did not start within $limit s"
elif [ "$status" -gt 128 ]; then
  echo "run-wine --start was ended by signal $((status - 128)) after $took s"
else
  echo "run-wine --start ended with status $status"
fi
exit 1
