#!/usr/bin/env bash
# Runs one test process on a desktop of its own: a fresh X server (Xvfb), a private D-Bus session bus,
# a system tray (trayer, XEmbed) and a notification daemon (dunst). With --no-tray the tray is left out.
# Listing the tests needs no desktop.
set -u
if [ "${1:-}" = "--inner" ]; then
    shift
    with_tray=$1
    shift
    pids=()
    dunst >/dev/null 2>&1 &
    pids+=($!)
    if [ "$with_tray" = 1 ]; then
        trayer --edge top --align right --widthtype request --height 32 --SetDockType true >/dev/null 2>&1 &
        pids+=($!)
    fi
    export NORVANE_TEST_DUNST_PID=${pids[0]}
    timeout "${NORVANE_DESKTOP_TIMEOUT:-150}" "$@"
    rc=$?
    kill "${pids[@]}" 2>/dev/null
    wait 2>/dev/null
    exit $rc
fi

with_tray=1
if [ "${1:-}" = "--no-tray" ]; then
    with_tray=0
    shift
fi
for arg in "$@"; do
    [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
export HOME=$runtime  # dunst and Qt keep their state here, not in the real home
export QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS
# Xvfb picks a free display itself (-displayfd): tests run in parallel, each with its own server.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$runtime/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do
    [ -s "$runtime/display" ] && break
    sleep 0.05
done
if [ ! -s "$runtime/display" ]; then
    echo "desktop-session: Xvfb did not start" >&2
    kill $xvfb 2>/dev/null
    rm -rf "$runtime"
    exit 1
fi
export DISPLAY=":$(head -n1 "$runtime/display")"
dbus-run-session -- "$0" --inner "$with_tray" "$@"
rc=$?
kill $xvfb 2>/dev/null
wait $xvfb 2>/dev/null
rm -rf "$runtime"
exit $rc
