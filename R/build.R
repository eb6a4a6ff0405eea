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
  settings <- search_settings()
  shown <- if (settings[["progress"]] == 1) settings[["progress_after"]] else FALSE
  before <- .Call(C_R_setBuildProgress, shown)
  on.exit(.Call(C_R_setBuildProgress, before))
  ref <- .Call(C_R_newSuffixTree, set_ref)
  if (is.null(ref)) raise_interrupt()
  ref
}

# The characters of cli's progress bars, c(complete, incomplete), when cli is
# installed and the session is interactive; NULL for the plain bar.  The
# native bars ask once per bar, from the calling thread, and draw themselves:
# cli gives their look, its options included (cli.progress_bar_style and the
# _unicode and _ascii variants), not the drawing.
progress_look <- function() {
  if (!interactive() || !requireNamespace("cli", quietly = TRUE)) return(NULL)
  utf8 <- cli::is_utf8_output()
  style <- getOption(if (utf8) "cli.progress_bar_style_unicode" else "cli.progress_bar_style_ascii")
  if (is.null(style)) style <- getOption("cli.progress_bar_style")
  if (is.character(style) && length(style) == 1L) style <- cli::cli_progress_styles()[[style]]
  if (!is.list(style)) style <- list()
  complete <- style$complete
  incomplete <- style$incomplete
  if (is.null(complete)) complete <- if (utf8) "\u25a0" else "="
  if (is.null(incomplete)) incomplete <- if (utf8) " " else "-"
  enc2utf8(c(as.character(complete)[1L], as.character(incomplete)[1L]))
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
