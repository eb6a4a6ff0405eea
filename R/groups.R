# Many groups at once: one search per group of strings.
#
# A search given a list of inputs (or one input and a grouping `by`) answers
# each group on its own and returns the answers as a list named as the groups.
# Groups go through the future framework when future.apply is installed, so
# the plan the user chose (sequential, multisession, a cluster) decides where
# they run; without it they run one after another in this session.  A worker
# searches its own copy of the text: a native reference cannot cross a process.

first_unit <- function(unit) {
  if (is.null(unit) || length(unit) == 0L) "char" else as.character(unit[[1L]])
}

is_plain_list <- function(x) is.list(x) && !is.object(x)

# TRUE when a search input stands for several groups: a grouping `by` is
# given, `x` was marked by as_groups(), or (for tokens, where one input is
# already a list of token vectors) `x` is a list of lists.  Any other plain
# list is not guessed at: a list of word vectors searched as groups of
# single words gives answers that look right and are not.  Checks `by` on
# the way.
is_group_input <- function(x, by = NULL, unit = "char") {
  # The common case first: one search of a character vector or an object.
  if (is.null(by) && !is.list(x)) return(FALSE)
  token <- identical(first_unit(unit), "token")
  if (is_suffix_array(x)) {
    if (!is.null(by)) {
      stop("`by` does not apply to a suffix array: build one suffix array per group",
           call. = FALSE)
    }
    return(FALSE)
  }
  if (!is.null(by)) {
    check_group_by(x, by, token)
    return(TRUE)
  }
  if (is_groups(x)) return(TRUE)
  if (!is_plain_list(x)) return(FALSE)
  if (token) return(length(x) > 0L && all(vapply(x, is_plain_list, logical(1))))
  stop(paste0("`x` is a list: give unit = \"token\" if its elements are token vectors, ",
              "or as_groups(x) to search each element as a group of strings ",
              "(or a character vector with `by =`)"), call. = FALSE)
}

is_groups <- function(x) inherits(x, "zazirezo_groups")

#' @rdname search_groups
#' @param x A list of groups: character vectors, string sets, or for tokens
#'   lists of token vectors.
#' @return `as_groups()`: `x`, marked so that the searches take each element
#'   as a group.
#' @export
as_groups <- function(x) {
  if (!is.list(x) || (is.object(x) && !is_groups(x))) {
    stop("`x` must be a list whose elements are groups of strings", call. = FALSE)
  }
  structure(x, class = "zazirezo_groups")
}

# Groups taken apart or put together stay groups: a subset, a reversal or a
# combination of them is searched as groups too.  `[[` gives one group, as
# it is.

#' @export
`[.zazirezo_groups` <- function(x, i) {
  as_groups(unclass(x)[i])
}

#' @export
c.zazirezo_groups <- function(...) {
  parts <- lapply(list(...), function(p) if (is_groups(p)) unclass(p) else p)
  as_groups(do.call(c, parts))
}

#' @export
rev.zazirezo_groups <- function(x) {
  x[rev(seq_along(x))]
}

check_group_by <- function(x, by, token) {
  if (token) {
    if (!is_plain_list(x) && !is.character(x)) {
      stop("`x` must be a list of token vectors when `by` is given", call. = FALSE)
    }
  } else if (!is.character(x)) {
    stop("`x` must be a character vector when `by` is given", call. = FALSE)
  }
  if (!is.atomic(by) || length(by) != length(x)) {
    stop("`by` must have one value per element of `x`", call. = FALSE)
  }
  if (anyNA(by)) {
    stop("`by` must not contain NA", call. = FALSE)
  }
}

# A group as the worker will see it: text, never a native reference.  A string
# set travels as the strings it was given, in order, its empty ones put back
# where they were (a set does not store them, but counts them in the
# positions it reports), with its unit; the worker rebuilds an equal set from
# them (unpack_group).  A tree keeps no text of its own to send and is
# refused.
group_payload <- function(g, name) {
  if (!is.object(g)) return(g)
  if (is_suffix_tree(g)) {
    stop(sprintf(paste0("group %s is a suffix tree, which cannot be sent to a worker; ",
                        "give its strings as a character vector"), name), call. = FALSE)
  }
  if (is_string_set(g)) {
    info <- set_info(g)
    given <- if (identical(info$unit, "token")) rep(list(character()), info$given) else
      rep("", info$given)
    given[info$origin] <- set_texts(g)
    return(structure(list(members = given, unit = set_unit(g)),
                     class = "zazirezo_packed_set"))
  }
  g
}

unpack_group <- function(g) {
  if (inherits(g, "zazirezo_packed_set")) string_set(g$members, unit = g$unit) else g
}

# Runs `fn(group, <args>, by = NULL)` on every group of `x` (split by `by`
# when given) and returns the answers in a list named as the groups: the
# names of `x`, or the values of `by` in the order of split().  Located rows
# give their id column the name `id_name` (see with_doc_ids()), and their
# `group` column is a factor when `by` is one.
run_groups <- function(fn, x, by, args, id_name = NULL) {
  groups <- if (is.null(by)) unclass(x) else split(x, by, drop = TRUE)
  labels <- names(groups)
  shown <- if (is.null(labels)) as.character(seq_along(groups)) else
    ifelse(nzchar(labels), sprintf("\"%s\"", labels), seq_along(groups))
  groups <- lapply(seq_along(groups), function(i) group_payload(groups[[i]], shown[[i]]))
  names(groups) <- labels
  args <- as.list(args)
  args["by"] <- list(NULL)
  # The function sent to the workers carries only `fn` and `args`, not this
  # frame with every group in it.  A function of this package travels by
  # name and is found in the worker's own copy of the package: a shipped
  # copy runs the small groups of a large run at half the speed.
  name <- package_function_name(fn)
  if (!is.null(name)) fn <- NULL
  # The package's options (its memory limit) hold in the workers as here;
  # in this process (lapply, or the sequential plan) they already do, and
  # setting them for each of many small groups costs more than the search.
  opts <- options()
  opts <- opts[startsWith(names(opts), "zazirezo.")]
  # A worker loads the package from the library this session loaded it
  # from, which need not be on the worker's library path (library(lib.loc =)).
  lib <- dirname(getNamespaceInfo(topenv(), "path"))
  here <- Sys.getpid()
  ns <- NULL
  # One progress step per group, through progressr when it is installed: its
  # conditions travel from future's workers to the caller's handlers
  # (progressr::with_progress(), or handlers(global = TRUE)), and without a
  # handler they are signalled to no one.
  step <- if (requireNamespace("progressr", quietly = TRUE)) {
    progressr::progressor(steps = length(groups))
  }
  one <- function(g) {
    if (Sys.getpid() != here) {
      old <- options(opts)
      on.exit(options(old))
    }
    # The namespace is found once per process, not once per group.
    if (is.null(ns)) {
      ns <<- if (isNamespaceLoaded("Zazirezo")) asNamespace("Zazirezo") else
        loadNamespace("Zazirezo", lib.loc = c(lib, .libPaths()))
    }
    if (is.null(fn)) fn <<- get(name, envir = ns)
    if (is.object(g)) g <- ns$unpack_group(g)
    answer <- do.call(fn, c(list(g), args))
    if (!is.null(step)) step()
    answer
  }
  environment(one) <- list2env(list(fn = fn, name = name, args = args, opts = opts, lib = lib,
                                    here = here, ns = ns, step = step),
                               parent = baseenv())
  # The searches draw no random numbers: no seeds to make for the groups,
  # and the caller's random stream is left as it was.
  answers <- if (use_future()) {
    future.apply::future_lapply(groups, one, future.seed = FALSE)
  } else {
    lapply(groups, one)
  }
  names(answers) <- names(groups)
  # Located rows name strings by their place in the group; with `by`, the
  # place in `x` is what joins them back to the caller's data.
  if (!is.null(by)) {
    places <- split(seq_along(x), by, drop = TRUE)
    answers <- lapply(seq_along(answers), function(i) {
      a <- answers[[i]]
      if (is.data.frame(a) && "string" %in% names(a)) a$string <- places[[i]][a$string]
      a
    })
    names(answers) <- names(groups)
  }
  rows <- bind_groups(answers, shown_labels = labels)
  if (!is.data.frame(rows)) return(rows)
  if (is.factor(by)) rows$group <- factor(rows$group, levels = levels(by))
  named <- match("doc_id", names(rows))
  if (!is.na(named)) names(rows)[named] <- id_column_name(id_name, names(rows))
  rows
}

# Answers that are rows (located answers, passages) as one data frame, with
# the group of each row first: its name, or for unnamed groups its place in
# the list.  Answers of other kinds stay a list named as the groups.
bind_groups <- function(answers, shown_labels) {
  if (length(answers) == 0L || !all(vapply(answers, is.data.frame, logical(1)))) {
    return(answers)
  }
  group <- if (is.null(shown_labels)) seq_along(answers) else
    ifelse(nzchar(shown_labels), shown_labels, as.character(seq_along(answers)))
  rows <- vapply(answers, nrow, integer(1))
  # Groups need not all have ids: rows without one get NA.
  widest <- answers[[which.max(vapply(answers, length, integer(1)))]]
  columns <- union(names(widest), unlist(lapply(answers, names), use.names = FALSE))
  filled <- lapply(answers, function(a) {
    for (name in setdiff(columns, names(a))) a[[name]] <- rep(NA_character_, nrow(a))
    as.data.frame(unclass_rows(a), stringsAsFactors = FALSE)[columns]
  })
  combined <- do.call(rbind, c(unname(filled), list(make.row.names = FALSE)))
  as_rows(c(list(group = rep(group, rows)), as.list(combined)))
}

# The name under which the package's namespace holds `fn`, or NULL.
package_function_name <- function(fn) {
  ns <- topenv()
  if (!is.function(fn) || !identical(environment(fn), ns)) return(NULL)
  for (name in ls(ns, all.names = TRUE)) {
    if (identical(get(name, envir = ns), fn)) return(name)
  }
  NULL
}

# Groups go through future.apply when it is installed and the user has not
# turned it off with options(zazirezo.future = FALSE).
use_future <- function() {
  isTRUE(getOption("zazirezo.future", TRUE)) &&
    requireNamespace("future.apply", quietly = TRUE)
}

#' Searches over many groups
#'
#' [longest_repeated_substrings()], [longest_common_substrings()],
#' [repeated_passages()] and [shared_passages()] answer many groups of
#' strings in one call: given a list of inputs (each a character vector, or a
#' string set) marked with `as_groups()`, or a character vector with a
#' grouping `by`, they search each group on its own and return a list with
#' one answer per group, named like the list or by the values of `by`
#' (sorted, as [split()] orders them). With `unit = "token"`, where one input
#' is already a list of token vectors, groups are a list of such lists (or one
#' list of token vectors with a `by`).
#'
#' A plain list is never taken for groups by a guess: without `as_groups()`
#' or `unit = "token"` it stops with an error that names both readings.
#' Groups marked by `as_groups()` stay groups when subset with `[`,
#' reversed with [rev()] or combined with [c()] (with other groups or plain
#' lists); `[[` gives one group as it is.
#'
#' A data frame grouped by `dplyr::group_by()` is searched one group at a
#' time, as with `by` naming its grouping column (for several columns, one
#' group per combination present, named by their values joined with `/`);
#' giving `by` as well is an error, and the other searches refuse a grouped
#' data frame with the advice to `dplyr::ungroup()` it.
#'
#' Answers that are rows (located answers, passages) come back as one data
#' frame, with the group of each row in a first column `group` (the group's
#' name, or its place in an unnamed list; a factor, with its levels, when
#' `by` is one); other answers as a list named as the groups. `string` is
#' the position in `x` when the groups come from `by` (for a data frame, the
#' place of the document), so that rows join back to the caller's data; for a list of groups,
#' the position within the group, empty strings of a string set included as
#' the set counts them alone.
#'
#' A group with fewer strings than `min_strings` has no answer (nothing can
#' occur in more strings than it has): `character(0)`, or no rows. Given
#' directly, the same call is an error, since it asks for the impossible.
#'
#' When the future.apply package is installed, groups run through the future
#' framework, and the plan the caller chose with `future::plan()` decides where:
#' in this session (`sequential`, the default), spread over local cores
#' (`multisession`), or on the machines of a cluster. Without future.apply, or
#' with `options(zazirezo.future = FALSE)`, they run one after another in this
#' session. The answers do not depend on where they were computed.
#'
#' A worker searches its own copy of the text: groups travel as text, and the package's
#' options set in the calling session (such as its memory limit, see
#' [tree_memory]) hold in the workers too. A string set in a group is sent as
#' its members with its unit and rebuilt in the worker; a suffix tree cannot
#' be sent, and is refused with an error.
#'
#' @name search_groups
#' @examples
#' longest_repeated_substrings(as_groups(list(first = "abcab", second = "xyzxyz")))
#' \donttest{
#' if (requireNamespace("future.apply", quietly = TRUE)) {
#'   old <- future::plan(future::multisession, workers = 2)
#'   print(longest_common_substrings(as_groups(list(c("xabc", "yabd"), c("hello", "yellow")))))
#'   future::plan(old)
#' }
#' }
NULL
