#!/usr/bin/env bash
# Installs the build into a scratch folder and runs sna from there, the way a
# user of the installed tree would: with no build folder on its run paths and
# the plug-in found relative to the executable.
#   installed_tree_test.sh install BUILD_DIR SOURCE_DIR SCRATCH_DIR
#       cmake --install into a prefix, then moves the prefix (relocation)
#   installed_tree_test.sh deb BUILD_DIR SOURCE_DIR SCRATCH_DIR
#       builds the Debian package with CPack and extracts it with dpkg -x
# Every output lands under SCRATCH_DIR.
set -euo pipefail
mode="$1" build="$2" source="$3" scratch="$4"
unset SNA_PLUGIN
rm -rf "$scratch"
mkdir -p "$scratch"

fail() { echo "FAIL: $*" >&2; exit 1; }

# check_tree PREFIX: the installed sna answers exactly as the built one.
check_tree() {
    local prefix="$1" sna="$1/bin/sna"
    [ -x "$sna" ] || fail "no $sna"
    for f in "$prefix"/lib/sna/libMorvelinCore.so "$prefix"/lib/sna/plugins/libMorvelinSNA.so; do
        [ -f "$f" ] || fail "no $f"
    done
    # The core library comes from the installed tree, not the build folder.
    ldd "$sna" > "$scratch/ldd.txt"
    grep -q "libMorvelinCore.so => $prefix/bin/../lib/sna/libMorvelinCore.so" "$scratch/ldd.txt" \
        || fail "core library not found through the relative run path: $(grep MorvelinCore "$scratch/ldd.txt")"
    if readelf -d "$sna" "$prefix"/lib/sna/plugins/libMorvelinSNA.so | grep -E 'R(UN)?PATH' | grep -v '\$ORIGIN'; then
        fail "absolute run path in the installed tree"
    fi
    "$sna" --help > "$scratch/help.txt"
    grep -qF "else $prefix/lib/sna/plugins/libMorvelinSNA.so)" "$scratch/help.txt" \
        || fail "the default plug-in is not the installed one: $(grep -- --plugin "$scratch/help.txt")"
    local args
    for args in "list" "--version" "describe Leadership" \
                "run NodeAnalysis --arcs $source/examples/football.csv"; do
        # shellcheck disable=SC2086
        "$build/app/sna" $args > "$scratch/expected.txt"
        # shellcheck disable=SC2086
        "$sna" $args > "$scratch/actual.txt" || fail "installed 'sna $args' failed"
        cmp "$scratch/expected.txt" "$scratch/actual.txt" || fail "installed 'sna $args' differs"
    done
    [ -s "$scratch/actual.txt" ] || fail "empty run output"
    # The man page and the bash completion are installed; the page names no
    # path of the build.
    [ -f "$prefix/share/bash-completion/completions/sna" ] || fail "no bash completion"
    gzip -dc "$prefix/share/man/man1/sna.1.gz" > "$scratch/sna.1" || fail "no man page"
    grep -q '^\.SH COMMANDS' "$scratch/sna.1" || fail "man page without its COMMANDS section"
    if grep -F "$build" "$scratch/sna.1"; then fail "man page names the build folder"; fi
    # The default plug-in path that the page gives holds wherever the tree is.
    relative=$(sed -n 's/.*else \\fI\\,\([^ ]*\) from the directory of sna .*/\1/p' "$scratch/sna.1")
    [ -n "$relative" ] && [ -f "$prefix/bin/$relative" ] || fail "man page's plug-in path '$relative' not found from bin"
}

case "$mode" in
install)
    cmake --install "$build" --prefix "$scratch/staged" > "$scratch/install.log"
    mv "$scratch/staged" "$scratch/moved"
    check_tree "$scratch/moved"
    ;;
deb)
    cpack --config "$build/CPackConfig.cmake" -B "$scratch" > "$scratch/cpack.log" \
        || { cat "$scratch/cpack.log" >&2; fail "cpack"; }
    debs=("$scratch"/sna_*.deb)
    [ -f "${debs[0]}" ] || fail "no sna_*.deb in $scratch"
    depends="$(dpkg-deb -f "${debs[0]}" Depends)"
    for p in libqt6core6 libqt6gui6 libqt6widgets6 libgomp1 zlib1g libc6; do
        grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
    done
    dpkg -x "${debs[0]}" "$scratch/root"
    check_tree "$scratch/root/usr"
    ;;
*) fail "unknown mode $mode" ;;
esac
echo "installed tree ($mode) works"
