#!/bin/sh
# Fails when an identifier of the R binding (src/binding) is also the name of
# a macro that R's headers define, listing each such name with the files
# that use it.  R's headers define macros with ordinary names (Free, Calloc,
# length, error, ...): such an identifier is silently rewritten by the
# preprocessor wherever the header is in force, and the build may still
# succeed.  Macros are collected as binding.h includes R's headers (with
# R_NO_REMAP, which binding.h makes sure is in force), both with and without
# STRICT_R_HEADERS: the legacy memory macros (Free, Calloc, Realloc) count
# although binding.h hides them today.  R's API names, all capitals or
# starting with R_ or Rf_, are meant to be used and are let through.
#
# Usage: tools/check_macros.sh [C++ compiler] [R include directory]
set -eu

cxx="${1:-${CXX:-c++}}"
rinclude="${2:-}"
if [ -z "$rinclude" ]; then
    rinclude=$(R CMD config --cppflags | sed -n 's/.*-I"\{0,1\}\([^" ]*\)"\{0,1\}.*/\1/p')
fi
root=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d 2>/dev/null || echo "/tmp/zazirezo-macros.$$")
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT INT TERM

# Macros defined in files under R's include directory, as the preprocessor
# reports them with the file each comes from.
r_macros() {
    printf '%s\n' "$1" '#include <R.h>' '#include <Rinternals.h>' \
        '#include <R_ext/Rdynload.h>' '#include <R_ext/Utils.h>' '#include <R_ext/Visibility.h>' |
        "$cxx" -std=c++17 -x c++ -E -dD -I"$rinclude" - |
        awk -v dir="$rinclude/" '
            /^# [0-9]+ "/ { file = $3; gsub(/"/, "", file); next }
            /^#define / && index(file, dir) == 1 {
                name = $2; sub(/\(.*/, "", name); print name
            }'
}

{
    r_macros '#define R_NO_REMAP'
    r_macros '#define R_NO_REMAP
#define STRICT_R_HEADERS'
} | sort -u > "$work/macros"

if [ ! -s "$work/macros" ]; then
    echo "check_macros: found no macros in R's headers under $rinclude" >&2
    exit 1
fi

# Identifiers of each binding file, without comments, string and character
# literals, and R's API names.
for file in "$root"/src/binding/*.cpp "$root"/src/binding/*.h; do
    [ -f "$file" ] || continue
    "$cxx" -std=c++17 -x c++ -fpreprocessed -dD -E -P "$file" 2>/dev/null |
        sed -e 's/"\([^"\\]\|\\.\)*"//g' -e "s/'\\([^'\\\\]\\|\\\\.\\)*'//g" |
        grep -oE '\b[A-Za-z_][A-Za-z0-9_]*' |
        grep -vE '^([A-Z0-9_]+|R_.*|Rf_.*)$' |
        sort -u | sed "s|\$| ${file#"$root"/}|"
done > "$work/identifiers"

clashes=$(awk 'NR == FNR { macro[$1] = 1; next } ($1 in macro) { print }' \
    "$work/macros" "$work/identifiers")
if [ -n "$clashes" ]; then
    echo "check_macros: identifiers of the binding that R's headers define as macros:" >&2
    echo "$clashes" | awk '{ files[$1] = files[$1] " " $2 } END { for (n in files) print "    " n ":" files[n] }' |
        sort >&2
    exit 1
fi
echo "check_macros: no identifier of src/binding is a macro of R's headers ($(wc -l < "$work/macros") macros)"
