#!/usr/bin/env bash
# sna loads no library from the folder it is run in: every library that sna
# or the plug-in needs is put in a scratch folder as a decoy whose
# constructor leaves a mark, and sna runs from there (a run loads the
# plug-in). A decoy that gets loaded fails the test.
#   working_directory_test.sh SNA PLUGIN CXX SOURCE_DIR SCRATCH_DIR
set -euo pipefail
sna="$1" plugin="$2" cxx="$3" source="$4" scratch="$5"
unset SNA_PLUGIN LD_LIBRARY_PATH
rm -rf "$scratch"
mkdir -p "$scratch"

fail() { echo "FAIL: $*" >&2; exit 1; }

mark="$scratch/decoy-loaded.txt"
cat > "$scratch/decoy.cpp" <<CPP
#include <cstdio>
__attribute__((constructor)) static void leaveMark()
{
    if (std::FILE* f = std::fopen("$mark", "a")) {
        std::fputs("decoy loaded\n", f);
        std::fclose(f);
    }
}
CPP
needed=$(readelf -d "$sna" "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
[ -n "$needed" ] || fail "no NEEDED entries read from $sna and $plugin"
for lib in $needed; do
    "$cxx" -shared -fPIC -o "$scratch/$lib" "$scratch/decoy.cpp"
done
cp "$source/examples/football.csv" "$scratch/football.csv"
cd "$scratch"
"$sna" --version > version.txt || fail "sna --version failed in a folder of decoys"
"$sna" run NodeAnalysis --arcs football.csv --out out.csv --quiet || fail "sna run failed in a folder of decoys"
[ -s out.csv ] || fail "no output"
[ ! -e "$mark" ] || fail "a library was loaded from the working directory ($(echo $needed))"
echo "no library loaded from the working directory"
