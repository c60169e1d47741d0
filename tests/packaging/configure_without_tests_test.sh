#!/usr/bin/env bash
# Configures the project with -DSNA_TESTS=OFF while GoogleTest cannot be
# found: the configuration succeeds and has the application but no tests.
#   configure_without_tests_test.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source="$1" scratch="$2"
rm -rf "$scratch"
if ! cmake -S "$source" -B "$scratch" -G Ninja -DSNA_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
        > "$scratch.log" 2>&1; then
    cat "$scratch.log" >&2
    echo "FAIL: configuring without GoogleTest" >&2
    exit 1
fi
ninja -C "$scratch" -t targets all > "$scratch/targets.txt"
grep -q '^app/sna:' "$scratch/targets.txt" || { echo "FAIL: no sna target" >&2; exit 1; }
if grep -q 'sna_tests' "$scratch/targets.txt"; then echo "FAIL: tests configured" >&2; exit 1; fi
echo "configured without tests"
