#!/bin/sh
# scripts/lib/with-xvfb against a server that starts but never reports a
# display: the wrapper gives up after its bound (2 s here) with status 125
# and says why, the command never runs and the server does not outlive it.
#   with-xvfb-silent.sh <path of with-xvfb>
set -u
wrapper=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/Xvfb" <<FAKE
#!/bin/sh
echo \$\$ >"$work/server.pid"
exec sleep 600
FAKE
chmod +x "$work/bin/Xvfb"
PATH=$work/bin:$PATH VELQUOR_XVFB_WAIT=2 timeout 30 "$wrapper" 320x240x24 touch "$work/ran" >"$work/out" 2>&1
status=$?
failed=0
if [ $status -ne 125 ]; then
  echo "with-xvfb ended with $status, not 125 (124: still waiting after 30 s):"
  cat "$work/out"
  failed=1
fi
if ! grep -q "reported no display within 2 s" "$work/out"; then
  echo "with-xvfb did not say why it gave up:"
  cat "$work/out"
  failed=1
fi
if [ -e "$work/ran" ]; then
  echo "the command ran without a display"
  failed=1
fi
if [ -s "$work/server.pid" ] && kill -0 "$(cat "$work/server.pid")" 2>/dev/null; then
  echo "the silent server outlived with-xvfb"
  kill "$(cat "$work/server.pid")"
  failed=1
fi
exit $failed
