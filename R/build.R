# Building the native tree behind suffix_tree().

# The native SuffixTree reference for the set behind `set_ref`.  Every tree the
# R functions build goes through here, so that checks made before a build
# (its memory estimate) and the handling of a long build (progress, user
# interrupts) live in one place.
#
# A build of more than about a second draws a progress bar on standard error
# when `getOption("zazirezo.progress")` is TRUE, which is its default in
# interactive sessions only.  Ctrl-C stops the build: the engine takes back the
# string it was inserting and releases the tree, and the interrupt is raised
# here, once nothing native is left.
build_tree_ref <- function(set_ref) {
  check_tree_memory(set_ref)
  shown <- progress_shown()
  before <- .Call(C_R_setBuildProgress, shown)
  on.exit(.Call(C_R_setBuildProgress, before))
  ref <- .Call(C_R_newSuffixTree, set_ref)
  if (is.null(ref)) raise_interrupt()
  ref
}

# Signals an interrupt condition, as Ctrl-C does, so that
# tryCatch(interrupt = ) and withCallingHandlers() see it; left unhandled it
# returns to the top level like any interrupt.
raise_interrupt <- function() {
  cond <- structure(class = c("interrupt", "condition"),
                    list(message = "interrupted", call = NULL))
  signalCondition(cond)
  invokeRestart("abort")
}
