#!/usr/bin/env bash
# The set-up script ./sna against stand-ins on PATH for cmake, apt-get,
# dpkg-query, id and sleep, in a scratch copy of the tree whose build folder
# holds a stand-in application: nothing is built or installed. Checks that a
# build with nothing to do is silent while real build output and failures are
# shown, and that package installs wait for the package manager's locks.
#   setup_script_test.sh SOURCE_DIR SCRATCH_DIR
set -uo pipefail
source="$1" scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch/root/build/app" "$scratch/bin"
cp "$source/sna" "$scratch/root/sna"
: > "$scratch/root/build/build.ninja"
printf '#!/bin/sh\necho "app $*"\n' > "$scratch/root/build/app/sna"

fake() { printf '#!/usr/bin/env bash\n%s\n' "$2" > "$scratch/bin/$1"; }
fake id 'echo 0'
fake sleep ':'
fake dpkg-query 'for p in $FAKE_MISSING; do [ "${!#}" = "$p" ] && exit 1; done; printf "install ok installed"'
fake cmake '[ "$1" = --build ] && printf "%b" "$FAKE_BUILD_OUTPUT"; exit "${FAKE_BUILD_STATUS:-0}"'
fake apt-get 'echo "$*" >> "$FAKE_APT_LOG"
if [[ " $* " == *" update "* ]]; then
    n=$(grep -c " update" "$FAKE_APT_LOG")
    if [ "$n" -le "$FAKE_LOCKED_UPDATES" ]; then
        echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)"; exit 100
    fi
    exit 0
fi
echo "E: Unable to locate package ${!#}"; exit 100'
chmod +x "$scratch/bin"/* "$scratch/root/sna" "$scratch/root/build/app/sna"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run: ./sna list in the scratch tree; sets status, out, err.
run() {
    : > "$scratch/apt.log"
    PATH="$scratch/bin:$PATH" FAKE_APT_LOG="$scratch/apt.log" "$scratch/root/sna" list \
        > "$scratch/out.txt" 2> "$scratch/err.txt"
    status=$?
    out="$(cat "$scratch/out.txt")" err="$(cat "$scratch/err.txt")"
}

export FAKE_MISSING="" FAKE_LOCKED_UPDATES=0 FAKE_BUILD_STATUS=0

# Build output: dropped when there is nothing to do, shown otherwise.
# case: ninja's output | status | expected stderr
while IFS='|' read -r output build_status expected; do
    FAKE_BUILD_OUTPUT="$output" FAKE_BUILD_STATUS="$build_status" run
    [ "$err" = "$(printf '%b' "$expected")" ] || fail "build output '$output': stderr '$err', expected '$expected'"
    if [ "$build_status" = 0 ]; then
        [ "$status" = 0 ] && [ "$out" = "app list" ] || fail "build output '$output': status $status, out '$out'"
    else
        [ "$status" != 0 ] && [ -z "$out" ] || fail "failed build ran the application (status $status)"
    fi
done <<'CASES'
[0/2] Re-checking globbed directories...\nninja: no work to do.\n|0|
ninja: no work to do.\n|0|
[0/2] Re-checking globbed directories...\n[1/2] Building CXX object a.o\n[2/2] Linking CXX executable app/sna\n|0|[1/2] Building CXX object a.o\n[2/2] Linking CXX executable app/sna
[0/2] Re-checking globbed directories...\nFAILED: a.o\na.cpp:1:1: error: x\n|1|FAILED: a.o\na.cpp:1:1: error: x
CASES
export FAKE_BUILD_OUTPUT="ninja: no work to do.\n"

# Installs wait for the lists lock (retrying) and pass dpkg's lock timeout.
export FAKE_MISSING="help2man" FAKE_LOCKED_UPDATES=2
run
[ "$(grep -c ' update' "$scratch/apt.log")" = 3 ] || fail "update not retried while locked: $(cat "$scratch/apt.log")"
[ "$(grep -c ' install ' "$scratch/apt.log")" = 1 ] || fail "install not run once: $(cat "$scratch/apt.log")"
if grep -v -- '-o DPkg::Lock::Timeout=600 ' "$scratch/apt.log"; then fail "apt-get without the lock timeout"; fi
[ "$(grep -c 'waiting for another package manager' <<<"$err")" = 1 ] || fail "no waiting notice once: $err"
grep -q 'Could not get lock' <<<"$err" && fail "a lock that was released is reported: $err"
grep -q 'Unable to locate package help2man' <<<"$err" || fail "install error not shown: $err"
[ "$status" != 0 ] && [ -z "$out" ] || fail "failed install went on (status $status)"

# A lock that stays held: ./sna gives up and shows apt-get's error.
export FAKE_LOCKED_UPDATES=100000
run
grep -q 'Could not get lock' <<<"$err" || fail "held lock not reported: $err"
[ "$(grep -c ' install ' "$scratch/apt.log")" = 0 ] || fail "install after failed update"
[ "$status" != 0 ] || fail "held lock: status 0"

[ "$failures" -eq 0 ] || exit 1
echo "set-up script cases pass"
