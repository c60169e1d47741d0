#!/usr/bin/env bash
# The bash completion (packaging/sna.bash) against the built sna: each case
# is a command line with the word being completed last, and the replies
# expected, in order.
#   completion_test.sh SNA SOURCE_DIR
set -uo pipefail
sna="$1" source="$2"
unset SNA_PLUGIN
# shellcheck source=../../packaging/sna.bash
. "$source/packaging/sna.bash"

failures=0
# check "EXPECTED REPLIES" WORD...  (the last word is the one completed)
check() {
    local expected="$1"
    shift
    COMP_WORDS=("$sna" "$@")
    COMP_CWORD=$(($# ))
    COMPREPLY=()
    _sna
    local got="${COMPREPLY[*]}"
    if [ "$got" != "$expected" ]; then
        echo "FAIL: sna $* -> '$got', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
}

check "describe"                           des
check "list"                               l
check "--help --version --plugin --log-format" --
check "--plugin"                           --p
check "NodeAnalysis"                       run node
check "Leadership"                         describe LEAD
check "NodeAnalysis SignificanceLevel Leadership" save ""
check "algo1= algo2= algo3= algo4= algo5= algo6=" run Leadership --set al
check "ncut= ncpu="                        run --arcs a.csv NodeAnalysis --set nc
check "maxNodeIdx="                        --plugin "$(dirname "$sna")/../plugins/libMorvelinSNA.so" save SignificanceLevel --set m
check "--quiet"                            run NodeAnalysis --qu
check "--doc"                              save NodeAnalysis --d
check "--communities"                      run Leadership --set algo1=1 --c
check ""                                   run NodeAnalysis --arcs a.csv ""
check "$source/examples/lesmis.csv"        run SignificanceLevel --arcs "$source/examples/les"

[ "$failures" -eq 0 ] || exit 1
echo "completion cases pass"
