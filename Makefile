# Zazirezo: developer entry points.
#   make demo    build, install into ./.rlib and run the searches on real text
#   make test    engine tests under ASan/UBSan, then the testthat suite
#   make check   R CMD build + R CMD check
#   make bench   benchmarks (writes bench/RESULTS.md)

R ?= R
RSCRIPT ?= Rscript
RLIB := $(CURDIR)/.rlib
PKG_VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := Zazirezo_$(PKG_VERSION).tar.gz

.PHONY: all deps test engine-test r-test install demo check bench docs clean

all: install

deps:
	@sh tools/deps.sh test

install: deps
	@mkdir -p $(RLIB)
	@$(R) CMD INSTALL --preclean --clean --no-multiarch -l $(RLIB) . > $(RLIB)/install.log 2>&1 || \
		{ tail -40 $(RLIB)/install.log; exit 1; }
	@echo "Installed Zazirezo into $(RLIB)"

engine-test: deps
	@sh tools/run_engine_tests.sh build/asan

r-test: install
	@$(RSCRIPT) tools/run_r_tests.R $(RLIB)

# Runs both suites even when the first fails, then prints the summed counts.
test: deps
	@sh tools/run_all_tests.sh

demo: install
	@R_LIBS=$(RLIB) $(RSCRIPT) tools/demo.R

docs: deps
	@$(RSCRIPT) -e 'roxygen2::roxygenise()'

check: deps
	@rm -rf build/check && mkdir -p build/check
	@cd build/check && $(R) CMD build --no-build-vignettes $(CURDIR) && \
		_R_CHECK_CRAN_INCOMING_REMOTE_=false $(R) CMD check --no-manual $(TARBALL)

bench: install
	@sh tools/deps.sh bench
	@sh bench/run.sh

clean:
	rm -rf build $(RLIB) src/*.o src/*.so src/engine/*/*.o src/binding/*.o
