#!/bin/sh
# Starts Wine's services for the Windows tests, within a minute (the first
# start sets up the prefix, in some 13 s). A start that does not end in time
# fails, and ends with all that it started: its process group, by timeout,
# and Wine's server and programs, which leave that group, by run-wine --stop.
#   start_wine_services.sh <run-wine>
set -u
status=0
timeout -k 5 60 "$1" --start || status=$?
if [ "$status" = 0 ]; then
  exit 0
fi
timeout -k 5 30 "$1" --stop
case $status in
124 | 137) echo "Wine's services did not start within 60 s" ;;
*) echo "run-wine --start ended with status $status" ;;
esac
exit 1
