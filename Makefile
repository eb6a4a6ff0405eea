# Zazirezo: developer entry points.
#   make demo    build, install into ./.rlib (with the vignette) and run the
#                searches on real text
#   make test    engine tests under ASan/UBSan, then the testthat suite
#   make check   R CMD build + R CMD check --as-cran (offline), and the help
#                pages checked against R/ and for Markdown left in them
#   make fuzz    libFuzzer run over the engine for FUZZ_SECONDS (default 300)
#   make check-memory  the testthat suite under valgrind
#   make bench   benchmarks (writes bench/RESULTS.md)

R ?= R
RSCRIPT ?= Rscript
RLIB := $(CURDIR)/.rlib
PKG_VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := Zazirezo_$(PKG_VERSION).tar.gz

.PHONY: all deps test engine-test r-test install install-vignettes demo check check-memory fuzz bench docs clean

all: install

deps:
	@sh tools/deps.sh test

# The test hooks (entry points that arm an allocation failure or fake string
# sizes) are compiled in only for the test suites: `make install` alone, the
# demo and R CMD check build the library without them.  The variable also
# reaches the R session, whose tests check that the library has the hooks
# exactly when it was asked for them.
r-test check-memory: export ZAZIREZO_TEST_HOOKS = 1

# Both install only when the sources (or ZAZIREZO_TEST_HOOKS) changed since
# the last installation into $(RLIB); the demo's has the vignette built, so
# that vignette("zazirezo") finds it.  tools/install.sh says how.
install: deps
	@R=$(R) sh tools/install.sh $(RLIB) source

install-vignettes: deps
	@R=$(R) sh tools/install.sh $(RLIB) vignettes

engine-test: deps
	@sh tools/run_engine_tests.sh build/asan

r-test: install
	@$(RSCRIPT) tools/run_r_tests.R $(RLIB)

# Runs both suites even when the first fails, then prints the summed counts.
test: deps
	@sh tools/run_all_tests.sh

demo: install-vignettes
	@R_LIBS=$(RLIB) $(RSCRIPT) tools/demo.R

docs: deps
	@$(RSCRIPT) -e 'roxygen2::roxygenise(load_code = roxygen2::load_source)'

# Offline: no CRAN incoming checks and no clock lookup over the network;
# --no-manual only where there is no LaTeX to build the PDF manual with.
CHECK_MANUAL := $(shell command -v pdflatex >/dev/null 2>&1 || echo --no-manual)

# Fails too when man/ or NAMESPACE is not what roxygen writes from R/, or
# when a help page, as installed by the check, still shows Markdown syntax.
check: deps
	@$(RSCRIPT) tools/check_docs.R man
	@rm -rf build/check && mkdir -p build/check
	@cd build/check && $(R) CMD build $(CURDIR) && \
		_R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=0 \
		$(R) CMD check --as-cran $(CHECK_MANUAL) $(TARBALL)
	@$(RSCRIPT) tools/check_docs.R help build/check/Zazirezo.Rcheck

# The engine under libFuzzer (clang, ASan, UBSan).  New inputs collect in
# build/fuzz/corpus (seeded from tests/fuzz/corpus); crashes in
# build/fuzz/crashes.  FUZZ_JOBS parallel jobs share the corpus.
FUZZ_SECONDS ?= 300
FUZZ_JOBS ?= 1

fuzz:
	@sh tools/deps.sh fuzz
	@cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DSFA_FUZZ=ON > /dev/null
	@cmake --build build/fuzz -j4 --target sfa_fuzz
	@mkdir -p build/fuzz/corpus build/fuzz/crashes
	@cp -n tests/fuzz/corpus/* build/fuzz/corpus/
	@cd build/fuzz && ./sfa_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=600 \
		-close_fd_mask=1 -print_final_stats=1 -artifact_prefix=crashes/ \
		$(if $(filter-out 1,$(FUZZ_JOBS)),-jobs=$(FUZZ_JOBS) -workers=$(FUZZ_JOBS)) corpus

# The testthat suite under valgrind; fails on any invalid access or on bytes
# definitely or indirectly lost.
check-memory: install
	@sh tools/deps.sh memory
	@sh tools/check_memory.sh $(RLIB)

bench: install
	@sh tools/deps.sh bench
	@sh bench/run.sh

clean:
	rm -rf build $(RLIB) src/*.o src/*.so src/engine/*/*.o src/binding/*.o
