#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every subsystem that the udev rules act on must be named in each `udevadm trigger`
# that applies the rules to boards already plugged in (README and tools/run); a missing
# one leaves those boards without that rule until they are plugged in again.
set -euo pipefail
root=$1
rules=$root/packaging/linux/70-zumrel-teensy.rules
subsystems=$(grep -o 'SUBSYSTEM=="[a-z]*"' "$rules" | sed 's/.*=="\(.*\)"/\1/' | sort -u)
[ -n "$subsystems" ] || { echo "no SUBSYSTEM in $rules"; exit 1; }

status=0
for file in README.md tools/run; do
    # Continued lines joined, so a command reads as one line.
    triggers=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$root/$file" | grep 'udevadm trigger' || true)
    if [ -z "$triggers" ]; then
        echo "$file: no udevadm trigger"
        status=1
        continue
    fi
    while read -r trigger; do
        for subsystem in $subsystems; do
            if ! grep -Eq -- "--subsystem-match=$subsystem( |$)" <<<"$trigger"; then
                echo "$file: '$trigger' lacks --subsystem-match=$subsystem"
                status=1
            fi
        done
    done <<<"$triggers"
done
exit $status
