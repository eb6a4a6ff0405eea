#!/bin/sh
# Installs Zazirezo into LIB unless the same sources are installed there
# already, so that a second `make install` or `make demo` compiles nothing.
#
#   sh tools/install.sh LIB source      R CMD INSTALL of the working tree
#   sh tools/install.sh LIB vignettes   R CMD build, then R CMD INSTALL of the
#                                       tarball: the package as a user gets
#                                       it, with its vignette built
#
# The vignette is built by R CMD build, not by knitting it here and copying
# the result into the library: R CMD build is how R itself makes a
# package's vignettes, so the index that vignette() reads is R's own and the
# installed package is the one users install from a tarball.  It compiles
# the package twice (once to run the vignette, once for the library); the
# stamp below keeps that to the times the sources change.
#
# The stamp LIB/Zazirezo.stamp holds a digest of everything that reaches the
# installed package (R/, src/ without its build products, man/, inst/,
# vignettes/, DESCRIPTION, NAMESPACE, configure, cleanup), of R's version
# and of ZAZIREZO_TEST_HOOKS, which changes what the library is compiled
# with.  An installation with the vignette also serves a plain
# `make install` of the same sources; one without it is redone for the demo.
set -eu

lib="$1"
mode="${2:-source}"
R="${R:-R}"
case "$mode" in
    source|vignettes) ;;
    *) echo "install.sh: unknown mode '$mode'" >&2; exit 2 ;;
esac

root=$(pwd)
stamp="$lib/Zazirezo.stamp"
mkdir -p "$lib"

digest=$(
    {
        echo "hooks=${ZAZIREZO_TEST_HOOKS:-}"
        "$R" --version | head -1
        find DESCRIPTION NAMESPACE configure cleanup R src man inst vignettes \
            -type f ! -name '*.o' ! -name '*.so' ! -name '*.dll' \
            ! -path src/Makevars 2>/dev/null | LC_ALL=C sort | xargs md5sum
    } | md5sum | cut -d' ' -f1
)

if [ -f "$stamp" ] && [ -d "$lib/Zazirezo" ]; then
    have=$(sed -n 's/^sources=//p' "$stamp")
    have_vignettes=$(sed -n 's/^vignettes=//p' "$stamp")
    if [ "$have" = "$digest" ] && { [ "$mode" = source ] || [ "$have_vignettes" = yes ]; }; then
        echo "Zazirezo in $lib is up to date"
        exit 0
    fi
fi

# A failed or interrupted installation must not pass for a finished one.
rm -f "$stamp"
log="$lib/install.log"
# R CMD INSTALL compiles through make: let it use the machine's cores.
jobs=$(nproc 2>/dev/null || echo 2)
export MAKEFLAGS="-j$jobs"

fail() {
    tail -40 "$log"
    exit 1
}

if [ "$mode" = source ]; then
    "$R" CMD INSTALL --preclean --clean --no-multiarch -l "$lib" . > "$log" 2>&1 || fail
    vignettes=no
else
    work="$root/build/install"
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && "$R" CMD build "$root") > "$log" 2>&1 || fail
    tarball=$(ls "$work"/Zazirezo_*.tar.gz)
    "$R" CMD INSTALL --no-multiarch -l "$lib" "$tarball" >> "$log" 2>&1 || fail
    rm -rf "$work"
    vignettes=yes
fi

printf 'sources=%s\nvignettes=%s\n' "$digest" "$vignettes" > "$stamp"
echo "Installed Zazirezo into $lib$( [ "$vignettes" = yes ] && echo ', with its vignette')"
