# Raw entry points, called the way the package's own functions call them.
raw_new_set <- function(x) .Call("R_newStringSet", x, PACKAGE = "Zazirezo")
raw_add <- function(ref, x) .Call("R_stringSetAdd", ref, x, PACKAGE = "Zazirezo")
raw_length <- function(ref) .Call("R_stringGetLength", ref, PACKAGE = "Zazirezo")
raw_apply <- function(ref, fn, extras = NULL) {
  .Call("R_lapplyStringSet", ref, fn, extras, PACKAGE = "Zazirezo")
}
raw_new_tree <- function(ref) .Call("R_newSuffixTree", ref, PACKAGE = "Zazirezo")
raw_search <- function(tree, bounds, flag) {
  .Call("R_streeLongestSubstring", tree, bounds, flag, PACKAGE = "Zazirezo")
}
raw_prefix <- function(x, count = length(x)) {
  .C("R_getLongestPrefix", x, as.integer(count), result = integer(1),
     PACKAGE = "Zazirezo")$result
}

# Rows as the searches return them: a data frame that prints long texts short.
as_rows <- function(frame) Zazirezo:::as_rows(frame)

element_routine <- function() {
  getNativeSymbolInfo("R_SFA_elementAsRString", "Zazirezo")$address
}

# Members' texts in walk order, read through the native element routine.
raw_texts <- function(ref) {
  as.character(unlist(raw_apply(ref, element_routine()), use.names = FALSE))
}

# A copy of a reference that went through serialization: same tag, null
# address (the same as a search that found nothing).
null_address_copy <- function(ref) unserialize(serialize(ref, NULL))

# The test hooks are compiled into the library only when it was installed
# with ZAZIREZO_TEST_HOOKS=1, as `make test` installs it.
skip_without_test_hook <- function(name) {
  skip_if_not(is.loaded(name, PACKAGE = "Zazirezo"),
              paste(name, "is only in a library installed with ZAZIREZO_TEST_HOOKS=1"))
}

# A small native library that looks at Zazirezo the way other native code
# does: which names its shared object exports (dlsym), and the set functions
# that R_GetCCallable hands out.  Built once per session; the tests that use
# it skip where it cannot be built.
native_probe_source <- '
#include <dlfcn.h>
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

SEXP probe_exported(SEXP path, SEXP names)
{
    void *lib = dlopen(CHAR(STRING_ELT(path, 0)), RTLD_NOW | RTLD_NOLOAD);
    if (lib == NULL) Rf_error("the library is not loaded");
    SEXP found = PROTECT(Rf_allocVector(LGLSXP, XLENGTH(names)));
    for (R_xlen_t i = 0; i < XLENGTH(names); ++i)
        LOGICAL(found)[i] = dlsym(lib, CHAR(STRING_ELT(names, i))) != NULL;
    dlclose(lib);
    UNPROTECT(1);
    return found;
}

SEXP probe_callables(SEXP set_ref)
{
    SEXP (*make_ref)(void *) = (SEXP (*)(void *)) R_GetCCallable("Zazirezo", "makeStringSetRef");
    int (*count)(void *) = (int (*)(void *)) R_GetCCallable("Zazirezo", "sfa_stringset_length");
    SEXP made = PROTECT(make_ref(NULL));
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, made);
    SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(count(R_ExternalPtrAddr(set_ref))));
    UNPROTECT(2);
    return out;
}
'

native_probe <- local({
  built <- NULL
  function() {
    skip_on_os("windows")
    if (is.null(built)) {
      dir <- tempfile("zzr_probe")
      dir.create(dir)
      writeLines(native_probe_source, file.path(dir, "zzr_probe.c"))
      r <- file.path(R.home("bin"), "R")
      status <- system2(r, c("CMD", "SHLIB", "-o", shQuote(file.path(dir, "zzr_probe.so")),
                             shQuote(file.path(dir, "zzr_probe.c"))),
                        stdout = FALSE, stderr = FALSE)
      skip_if(status != 0, "cannot compile the native probe")
      built <<- dyn.load(file.path(dir, "zzr_probe.so"))
    }
    built
  }
})

# TRUE for each name that Zazirezo's shared object exports to native code.
native_exports <- function(names) {
  probe <- native_probe()
  .Call(getNativeSymbolInfo("probe_exported", probe), getLoadedDLLs()[["Zazirezo"]][["path"]],
        names)
}
