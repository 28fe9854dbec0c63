#!/bin/sh
# Eight runs of scripts/lib/with-xvfb started at once, all alive together:
# each reaches a server of its own, no two share a display or a cookie, a
# client without the cookie is refused, and a command's status comes back
# through the wrapper.
#   with-xvfb-together.sh <path of with-xvfb>
set -u
wrapper=$1
runs=8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each run writes its display, waits (up to 60 s) until every run has, then
# asks its server again and ends with a status of its own.
client='
echo "$DISPLAY" >"$1/display.$2"
xauth -f "$XAUTHORITY" list | awk "{ print \$3 }" >"$1/cookie.$2"
xwininfo -root >/dev/null || exit 1
XAUTHORITY=/dev/null xwininfo -root >/dev/null 2>&1 && exit 4
deadline=$(($(date +%s) + 60))
while [ "$(ls "$1" | grep -c "^display\.")" -lt "$3" ]; do
  [ "$(date +%s)" -lt "$deadline" ] || exit 2
  sleep 0.1
done
xwininfo -root >/dev/null || exit 3
exit $((40 + $2))
'
pids=
i=0
while [ $i -lt $runs ]; do
  "$wrapper" 320x240x24 sh -c "$client" client "$work" $i $runs >"$work/out.$i" 2>&1 &
  pids="$pids $!"
  i=$((i + 1))
done
failed=0
i=0
for pid in $pids; do
  wait "$pid"
  status=$?
  if [ $status -ne $((40 + i)) ]; then
    echo "run $i ended with $status, not $((40 + i)):"
    cat "$work/out.$i"
    failed=1
  fi
  i=$((i + 1))
done
displays=$(cat "$work"/display.* | sort)
distinct=$(echo "$displays" | sort -u | wc -l)
if [ "$distinct" -ne $runs ]; then
  echo "$runs runs, $distinct displays:" $displays
  failed=1
fi
cookies=$(cat "$work"/cookie.* | grep -c .)
distinct=$(cat "$work"/cookie.* | grep . | sort -u | wc -l)
if [ "$cookies" -ne $runs ] || [ "$distinct" -ne $runs ]; then
  echo "$runs runs, $cookies cookies, $distinct distinct"
  failed=1
fi
exit $failed
