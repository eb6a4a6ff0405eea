# The memory guard: an estimate of a tree's size made before it is built.
#
# A suffix tree takes many times the memory of its text (two nodes and two
# edges per byte at worst), and a build that runs the machine out of memory
# takes the whole session down with it.  So every build is checked first
# against a limit: options(zazirezo.max_memory = bytes), or by default half
# of the machine's memory.  Where that is unknown, there is no default limit.

# Total memory of the machine in bytes, or NA when it cannot be read.
machine_memory <- function(meminfo = "/proc/meminfo") {
  lines <- tryCatch(suppressWarnings(readLines(meminfo, warn = FALSE)),
                    error = function(e) character())
  total <- grep("^MemTotal:", lines, value = TRUE)
  if (length(total) != 1L) return(NA_real_)
  kb <- suppressWarnings(as.numeric(sub("^MemTotal:\\s*([0-9]+)\\s*kB.*$", "\\1", total)))
  if (is.na(kb) || kb <= 0) NA_real_ else kb * 1024
}

# The limit in bytes that builds are held to; Inf for none.
tree_memory_limit <- function() search_settings()[["max_memory"]]

format_bytes <- function(bytes) {
  units <- c("bytes", "KiB", "MiB", "GiB", "TiB")
  power <- if (bytes < 1024) 0L else min(length(units) - 1L, floor(log(bytes, 1024)))
  if (power == 0L) sprintf("%.0f bytes", bytes)
  else sprintf("%.1f %s", bytes / 1024^power, units[[power + 1L]])
}

# Stops with the memory-limit error when the tree over the set behind
# `set_ref` would need more memory than the limit allows.
check_tree_memory <- function(set_ref) {
  invisible(.Call(C_R_zzrTreeMemory, set_ref, session_cache))
}

#' The memory limit of tree and suffix-array builds
#'
#' A suffix tree takes many times the memory of its text: up to two nodes and
#' two edges per byte, about 350 bytes per byte of text on a 64-bit machine.
#' The suffix array that searches of text build takes about 6 bytes per
#' character of ASCII text (about 10 while inputs of 4 to 268 million
#' characters are sorted over 4 threads or more), and up to about 25 per item when the items are
#' too many to rank into one byte (a large alphabet of characters or
#' tokens). Before every build, [suffix_tree()] and every search work out a
#' bound from the input and stop with an error when it is more than the
#' limit, rather than running the machine out of memory.
#'
#' An answer is counted the same way before it is made: the texts of the
#' answers, the rows of located answers, passages and matches, and the
#' matrix of [shared_coverage()]. A search whose answer would pass the
#' limit, or whose rows would pass `getOption("zazirezo.max_rows", 1e7)`,
#' stops with an error that gives the size and names what makes it smaller
#' (a larger `min_length`, a smaller `max_length`, fewer strings at once),
#' before a row of it exists.
#'
#' The limit is `getOption("zazirezo.max_memory")`, in bytes; `Inf` turns the
#' check off. When the option is not set, the limit is half of the machine's
#' memory as the system reports it (`/proc/meminfo` on Linux, read once per
#' session); where that cannot be read, there is no limit.
#'
#' @name tree_memory
#' @examples
#' old <- options(zazirezo.max_memory = 1e4)
#' try(suffix_tree(strrep("abc", 100)))
#' options(old)
NULL
