#!/usr/bin/env bash
# Runs a test program on an X server of its own, so that what it reads back from the screen holds only
# its own windows while the other display tests run beside it. Listing the tests needs no display.
set -u
case " $* " in
*" --gtest_list_tests "*) exec "$@" ;;
esac
if ! command -v Xvfb >/dev/null 2>&1; then
    exec "$@"
fi

# No session bus (as in every test program): none is started on demand for the new display.
if [ -z "${GENORRA_TEST_KEYRING:-}" ]; then
    export DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus
fi

dir=$(mktemp -d) || exit 1
# Xvfb picks a free display itself and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
for _ in $(seq 200); do
    [ -s "$dir/display" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
number=$(head -n 1 "$dir/display" 2>/dev/null)
if [ -z "$number" ]; then
    echo "own-display: the X server did not start:" >&2
    cat "$dir/log" >&2
    kill "$server" 2>/dev/null
    rm -rf "$dir"
    exit 1
fi

DISPLAY=":$number" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit "$status"
