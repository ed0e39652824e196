#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command in a private D-Bus session with an unlocked gnome-keyring (Secret
# Service only) and HOME in a fresh temporary folder, so a test meets a real secret
# store and never the user's own. Everything it started or made is gone when it ends.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/zumrel-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
trap 'exit 130' INT TERM
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
unset GNOME_KEYRING_CONTROL
export ZUMREL_TEST_KEYRING=1
status=0
# The daemon stays in the foreground, as a child that is stopped and reaped at the end:
# a forked one outlives the session bus. The command starts once the Secret Service is
# on the bus, before anything could have the bus start a locked one.
dbus-run-session -- sh -c '
    printf "test" | gnome-keyring-daemon --foreground --unlock --components=secrets \
        >/dev/null 2>&1 &
    daemon=$!
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
            | grep -q "boolean true"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 200 ] || ! kill -0 "$daemon" 2>/dev/null; then
            echo "with_keyring.sh: the keyring did not start" >&2
            kill "$daemon" 2>/dev/null || true
            exit 1
        fi
        sleep 0.05
    done
    status=0
    "$@" || status=$?
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
    exit "$status"' sh "$@" || status=$?
exit "$status"
