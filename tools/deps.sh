#!/bin/sh
# Installs, through apt-get, the Debian packages that a fresh machine lacks for
# the given purpose (test, bench, fuzz); packages already present are skipped.
set -eu

purpose="${1:-test}"

case "$purpose" in
    test)
        want="r-base-dev r-cran-testthat r-cran-roxygen2 cmake g++ make googletest libgtest-dev libdivsufsort-dev r-cran-future r-cran-future.apply r-cran-knitr r-cran-rmarkdown pandoc qpdf devscripts mummer r-bioc-biostrings r-cran-tidytext r-cran-tibble r-cran-dplyr r-cran-progressr r-cran-cli r-cran-janeaustenr r-bioc-genomicranges r-cran-matrix r-cran-dbi r-cran-rsqlite r-cran-future.batchtools r-cran-batchtools"
        ;;
    bench)
        want="libbenchmark-dev libdivsufsort-dev r-cran-janeaustenr r-bioc-biostrings r-cran-bench time mummer e-mem vmatch genometools"
        ;;
    fuzz)
        want="clang libclang-rt-14-dev"
        ;;
    memory)
        want="valgrind"
        ;;
    *)
        echo "deps.sh: unknown purpose '$purpose'" >&2
        exit 2
        ;;
esac

missing=""
for pkg in $want; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $pkg"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "deps.sh: need root or sudo to install:$missing" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
