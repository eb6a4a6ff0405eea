# Corpora searched in blocks: all the matches of a corpus, or of a corpus
# against a reference, cut into tasks of two blocks of documents each.
#
# The matches between two documents depend on those two documents alone, so
# the matches within a corpus are exactly the matches within each block and
# the matches across each pair of blocks.  A task searches one block (its
# own matches) or two (only the matches across them); the tasks run on the
# caller's future plan, and their rows, renumbered to the documents' places
# in the corpus and sorted as one call sorts them, are the rows of one call.
# Only the caller holds the answer (or writes it to a database): a worker
# holds the index and rows of one task.

# Bytes of memory a task adds to its worker per byte of the text of its two
# blocks: the suffix array, its LCP array and ranks (about 9), the text in R
# and in the engine, and the R heap the search leaves behind.  A worker of
# 2,000 DNA records measured 17 (a task of 17 MB of text, 284 MB above the
# worker's start).
task_bytes_per_byte <- 20

# TRUE when a search is to be cut into tasks.  A memory budget set as an
# option cuts every corpus search that does not say otherwise.
is_blocked <- function(blocks, series, to) {
  !is.null(blocks) || !is.null(series) || !is.null(to) ||
    !is.null(getOption("zazirezo.block_memory"))
}

# The documents of one side of a blocked search, as plain text the workers
# can search again: character strings (or token vectors) in the order given,
# empty ones included, unnamed, with their ids, unit and lengths in items.
block_documents <- function(x, unit, text, doc_id, arg) {
  items <- as_items(x, unit, NULL, text, doc_id, arg, tree = not_on_tree)
  if (!is.null(items$index)) items["index"] <- list(NULL)
  given <- items$data
  if (identical(items$unit, "token")) given <- lapply(given, function(d) items$tokens[d])
  if (!is.null(items$origin)) {
    full <- if (identical(items$unit, "token")) rep(list(character()), items$count) else
      rep("", items$count)
    full[items$origin] <- given
    given <- full
  }
  given <- unname(given)
  bytes <- if (identical(items$unit, "token")) 4 * lengths(given) else
    as.numeric(nchar(given, type = "bytes"))
  list(docs = given, ids = items$ids, unit = items$unit, bytes = bytes,
       alphabet = items$alphabet,
       lengths = if (items$count > 0L) coverage_lengths(items) else integer(),
       source = x)
}

# The series of each document: a column of a data frame of documents named
# by `series`, or a vector of one value per document.
document_series <- function(series, x, n) {
  if (is.null(series)) return(NULL)
  if (is.character(series) && length(series) == 1L && is.data.frame(x) && n != 1L) {
    if (!series %in% names(x)) {
      stop(sprintf("`series` names no column of the documents: \"%s\"", series), call. = FALSE)
    }
    series <- x[[series]]
  }
  if (!is.atomic(series) || length(series) != n) {
    stop("`series` must be a column name or a vector of one value per document", call. = FALSE)
  }
  if (anyNA(series)) stop("`series` must not contain NA", call. = FALSE)
  as.character(series)
}

# The text bytes each block may hold: a number of blocks cuts the corpus
# into that many of about equal size, a budget of memory per worker into
# blocks of which two fit in it.
block_target <- function(blocks, bytes) {
  total <- sum(bytes)
  if (!is.null(blocks)) {
    if (!is.numeric(blocks) || length(blocks) != 1L || is.na(blocks) || blocks < 1 ||
        blocks != round(blocks)) {
      stop("`blocks` must be a whole number, at least 1", call. = FALSE)
    }
    return(total / blocks)
  }
  budget <- getOption("zazirezo.block_memory")
  if (is.null(budget)) return(Inf)
  if (!is.numeric(budget) || length(budget) != 1L || is.na(budget) || budget <= 0) {
    stop("option zazirezo.block_memory must be a number of bytes above 0", call. = FALSE)
  }
  budget / (2 * task_bytes_per_byte)
}

# The blocks of documents: a list of document places, each block in the
# order given.  Documents of one series stay together when they fit in a
# block, so that the blocks of one series alone need no task; a series
# larger than a block is cut like any run of documents.
cut_blocks <- function(bytes, target, series = NULL, count = NULL) {
  n <- length(bytes)
  if (n == 0L) return(list())
  if (!is.null(count)) {
    # So many blocks of about equal text, none empty: each document goes to
    # the block its middle byte falls in.  Blocks of whole series may be a
    # half larger than that, which is the cost of a series not cut.
    target <- 1.5 * target
    total <- sum(bytes)
    at <- if (total > 0) (cumsum(bytes) - bytes / 2) / total else (seq_len(n) - 0.5) / n
    if (is.null(series)) {
      block <- pmin(count, floor(at * count) + 1)
      return(unname(split(seq_len(n), block)))
    }
  }
  runs <- if (is.null(series)) as.list(seq_len(n)) else
    unname(split(seq_len(n), factor(series, levels = unique(series))))
  out <- list()
  current <- integer()
  held <- 0
  for (run in runs) {
    size <- sum(bytes[run])
    if (length(current) && held + size > target) {
      out[[length(out) + 1L]] <- current
      current <- integer()
      held <- 0
    }
    if (size > target && length(run) > 1L) {
      # Cut the run itself; its last piece opens the next block.
      piece <- cumsum(bytes[run]) %/% max(target, 1)
      parts <- unname(split(run, piece))
      out <- c(out, parts[-length(parts)])
      run <- parts[[length(parts)]]
      size <- sum(bytes[run])
    }
    current <- c(current, run)
    held <- held + size
  }
  if (length(current)) out[[length(out) + 1L]] <- current
  lapply(out, sort)
}

# The series a block holds when it holds one only, else NA.
block_series <- function(blocks, series) {
  vapply(blocks, function(b) {
    s <- unique(series[b])
    if (length(s) == 1L) s else NA_character_
  }, "")
}

# The tasks: pairs of blocks (i, j), i <= j, within one corpus; every query
# block with every reference block against a reference.  A pair whose two
# blocks hold one and the same series alone has no match to give.
block_tasks <- function(nq, nr = NULL, pure = NULL) {
  if (!is.null(nr)) {
    g <- expand.grid(j = seq_len(nr), i = seq_len(nq))
    return(data.frame(i = g$i, j = g$j))
  }
  if (nq == 0L) return(data.frame(i = integer(), j = integer()))
  i <- rep(seq_len(nq), rev(seq_len(nq)))
  j <- unlist(lapply(seq_len(nq), function(k) k:nq))
  keep <- if (is.null(pure)) TRUE else is.na(pure[i]) | is.na(pure[j]) | pure[i] != pure[j]
  data.frame(i = i, j = j)[keep, , drop = FALSE]
}

# One task, in whichever process runs it: the matches of block `q` alone
# (no `r`) or those across blocks `q` and `r`, numbered as the corpus
# numbers its documents, the matches within a series left out.  A coverage
# task gives the cells of its matches.
run_block_task <- function(job) {
  if (job$attempt <= job$fail) {
    stop(sprintf("failure injected in the task of blocks %d and %d", job$i, job$j),
         call. = FALSE)
  }
  # A task is one search: it is not cut again.
  old <- options(zazirezo.block_memory = NULL)
  on.exit(options(old))
  started <- proc.time()[["elapsed"]]
  args <- job$args
  # Bioconductor documents are searched as their class again, so that what
  # the class reads (gaps that match nothing) is read alike.
  as_class <- function(docs, class) {
    if (is.null(docs) || !class %in% c("DNA", "RNA")) return(docs)
    getExportedValue("Biostrings", paste0(class, "StringSet"))(docs)
  }
  job$q <- as_class(job$q, job$classes[[1L]])
  if (!is.null(job$r)) job$r <- as_class(job$r, job$classes[[2L]])
  rows <- do.call(matching_passages, c(list(query = job$q, reference = job$r), args))
  rows <- as.list(rows)
  qmap <- job$qmap
  rmap <- if (is.null(job$r)) qmap else job$rmap
  rows$query_string <- qmap[rows$query_string]
  rows$reference_string <- rmap[rows$reference_string]
  if (job$within) {
    # Within one corpus the earlier place is the query, as one call gives
    # it; blocks cut along series need not keep the corpus's order.
    swap <- rows$query_string > rows$reference_string
    if (any(swap)) {
      for (pair in list(c("query_string", "reference_string"),
                        c("query_start", "reference_start"))) {
        a <- rows[[pair[[1L]]]]
        rows[[pair[[1L]]]][swap] <- rows[[pair[[2L]]]][swap]
        rows[[pair[[2L]]]][swap] <- a[swap]
      }
    }
  }
  if (!is.null(job$series)) {
    other <- job$series[rows$query_string] != job$series[rows$reference_string]
    rows <- lapply(rows, `[`, other)
  }
  if (identical(job$kind, "coverage")) rows <- match_cells(list2env(list(m = rows)))
  list(rows = rows, seconds = proc.time()[["elapsed"]] - started, peak = process_peak(),
       pid = Sys.getpid())
}

# The coverage cells of a task's matches (query_string, query_start,
# reference_string, reference_start, length): each match covers items of
# both of its strings, in s along t and in t along s, and a cell is the size
# of the union of its intervals, as one call's cells are.  The matches come
# in an environment, `held$m`, so that they can be let go of here.
match_cells <- function(held) {
  m <- held$m
  rm("m", envir = held)
  k <- 2 * length(m$length)
  if (k == 0) return(list(of = integer(), with = integer(), shared = integer()))
  o <- order(c(m$query_string, m$reference_string), c(m$reference_string, m$query_string),
             c(m$query_start, m$reference_start), method = "radix")
  of <- c(m$query_string, m$reference_string)[o]
  with <- c(m$reference_string, m$query_string)[o]
  start <- c(m$query_start, m$reference_start)[o]
  end <- start + c(m$length, m$length)[o] - 1L
  # The matches are the largest thing held: let them go before the runs.
  rm(m, o)
  first <- c(TRUE, of[-1L] != of[-k] | with[-1L] != with[-k])
  # The furthest end so far within each pair: one cumulative maximum over
  # all pairs, each pair lifted above the ends of the pairs before it, while
  # the lifted ends stay exact doubles.
  pair <- cumsum(first)
  top <- max(end) + 1
  if (pair[k] * top < 2^52) {
    furthest <- cummax((pair - 1) * top + end) - (pair - 1) * top
  } else {
    furthest <- unlist(lapply(split(end, pair), cummax), use.names = FALSE)
  }
  rm(end)
  # An interval opens a new run of covered items when it starts past the
  # furthest end of its pair so far; a run ends at its last interval's
  # furthest end.
  opens <- c(TRUE, start[-1L] > furthest[-k]) | first
  size <- furthest[c(opens[-1L], TRUE)] - start[opens] + 1
  shared <- rowsum(size, pair[opens], reorder = FALSE)[, 1L]
  list(of = of[first], with = with[first], shared = as.integer(shared))
}

# The peak resident memory of this process in bytes, NA where unknown.
process_peak <- function() {
  status <- tryCatch(readLines("/proc/self/status"), error = function(e) character())
  line <- grep("^VmHWM:", status, value = TRUE)
  if (!length(line)) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}

# The task the test suites make fail, with how many of its attempts:
# read only from a library built with the test hooks, so that an option
# of that name set in a user's session means nothing.
injected_failure <- function(hooks = is.loaded("R_testFailAllocation", PACKAGE = "Zazirezo")) {
  if (!hooks) return(NULL)
  getOption("zazirezo.fail_task")
}

# What the last blocked call of this session measured of its tasks.
blocked_record <- new.env(parent = emptyenv())

# Runs the tasks on the caller's future plan (in this session without the
# future package, or with options(zazirezo.future = FALSE)), at most as many
# at once as the plan has workers, and hands each answer to `done(k,
# answer)` in the caller as it comes.  A task that fails is run once more;
# one that fails again stops the call with its blocks named.
run_block_tasks <- function(tasks, job_of, done) {
  n <- nrow(tasks)
  step <- if (requireNamespace("progressr", quietly = TRUE)) progressr::progressor(steps = n)
  fail <- injected_failure()
  fails <- function(k) {
    if (is.null(fail) || !all(c(tasks$i[[k]], tasks$j[[k]]) == fail[1:2])) 0L else
      as.integer(if (length(fail) > 2L) fail[[3L]] else 1L)
  }
  attempts <- integer(n)
  failed <- function(k, e) {
    attempts[[k]] <<- attempts[[k]] + 1L
    if (attempts[[k]] < 2L) return(TRUE)
    stop(sprintf("the task of blocks %d and %d failed twice: %s", tasks$i[[k]], tasks$j[[k]],
                 conditionMessage(e)), call. = FALSE)
  }
  finish <- function(k, answer) {
    done(k, answer$rows)
    blocked_record$tasks[[k]] <- list(i = tasks$i[[k]], j = tasks$j[[k]],
                                      seconds = answer$seconds, peak = answer$peak,
                                      pid = answer$pid)
    if (!is.null(step)) step()
  }
  blocked_record$tasks <- vector("list", n)
  job <- function(k) {
    s <- job_of(k)
    s$i <- tasks$i[[k]]
    s$j <- tasks$j[[k]]
    s$attempt <- attempts[[k]] + 1L
    s$fail <- fails(k)
    s
  }
  if (!(isTRUE(getOption("zazirezo.future", TRUE)) &&
        requireNamespace("future", quietly = TRUE))) {
    for (k in seq_len(n)) {
      repeat {
        answer <- tryCatch(run_block_task(job(k)), error = function(e) e)
        if (!inherits(answer, "error")) break
        failed(k, answer)
      }
      finish(k, answer)
    }
    return(invisible())
  }
  one <- block_task_runner()
  old <- options(future.globals.maxSize = +Inf)
  on.exit(options(old))
  workers <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
  if (!is.finite(workers)) workers <- n
  workers <- max(1, workers)
  # The tasks of two blocks first, those of one (half the text) last, so
  # that the last tasks to finish are the short ones.
  pending <- order(tasks$i == tasks$j)
  running <- list()
  while (length(pending) || length(running)) {
    while (length(pending) && length(running) < workers) {
      k <- pending[[1L]]
      pending <- pending[-1L]
      s <- job(k)
      # The globals are found in a frame of their own, not this one with
      # every block in it; given as a list, future would strip `one` of its
      # environment.
      frame <- list2env(list(one = one, s = s), parent = baseenv())
      running[[as.character(k)]] <- future::future(one(s), envir = frame, seed = FALSE)
    }
    ready <- names(running)[vapply(running, future::resolved, logical(1))]
    if (!length(ready)) {
      Sys.sleep(0.01)
      next
    }
    for (key in ready) {
      k <- as.integer(key)
      answer <- tryCatch(future::value(running[[key]]), error = function(e) e)
      running[[key]] <- NULL
      if (inherits(answer, "error")) {
        failed(k, answer)
        pending <- c(k, pending)
      } else {
        finish(k, answer)
      }
    }
  }
  invisible()
}

# The function a worker runs for a task: it carries no more than the
# package's options and library, and finds run_block_task() in the worker's
# own copy of the package (see run_groups()).
block_task_runner <- function() {
  opts <- options()
  opts <- opts[startsWith(names(opts), "zazirezo.")]
  opts["zazirezo.block_memory"] <- list(NULL)
  # Workers are the parallelism: each runs its engine on one thread unless
  # the caller chose a number, not the half of the machine each would take.
  if (is.null(opts[["zazirezo.threads"]])) opts[["zazirezo.threads"]] <- 1L
  lib <- dirname(getNamespaceInfo(topenv(), "path"))
  here <- Sys.getpid()
  one <- function(s) {
    if (Sys.getpid() != here) {
      old <- options(opts)
      on.exit(options(old))
    }
    ns <- if (isNamespaceLoaded("Zazirezo")) asNamespace("Zazirezo") else
      loadNamespace("Zazirezo", lib.loc = c(lib, .libPaths()))
    ns$run_block_task(s)
  }
  environment(one) <- list2env(list(opts = opts, lib = lib, here = here), parent = baseenv())
  one
}

# Columns of rows from many tasks joined into one list of columns.
join_columns <- function(parts, names) {
  out <- lapply(names, function(nm) do.call(c, lapply(parts, `[[`, nm)))
  stats::setNames(out, names)
}

# The order one call gives matches: by query string, strand, query start,
# reference string and reference start.
match_order <- function(rows) {
  minus <- if (is.null(rows$strand)) integer(length(rows$query_string)) else
    as.integer(rows$strand == "-")
  order(rows$query_string, minus, rows$query_start, rows$reference_string,
        rows$reference_start, method = "radix")
}

# The name of the table of a call's rows: the same for the same search of
# the same documents, so that a repeated call finds the tasks it wrote.
blocked_table_name <- function(what) {
  file <- tempfile()
  on.exit(unlink(file))
  saveRDS(what, file, compress = FALSE)
  paste0("zazirezo_", substr(unname(tools::md5sum(file)), 1L, 16L))
}

# The rows of the tasks as they finish, written to table `name` of `con`
# with the task recorded in the same transaction; the tasks already written
# are left out.  Returns the function that writes a task, and the tasks to do.
table_writer <- function(con, name, tasks, frame_of) {
  if (!requireNamespace("DBI", quietly = TRUE)) {
    stop("`to` needs the DBI package (and a driver such as RSQLite)", call. = FALSE)
  }
  if (!methods::is(con, "DBIConnection")) {
    stop("`to` must be a DBI connection", call. = FALSE)
  }
  done_name <- paste0(name, "_tasks")
  key <- paste(tasks$i, tasks$j)
  done <- if (DBI::dbExistsTable(con, done_name)) {
    DBI::dbReadTable(con, done_name)$task
  } else character()
  todo <- which(!key %in% done)
  write <- function(k, rows) {
    frame <- as.data.frame(frame_of(rows))
    DBI::dbWithTransaction(con, {
      DBI::dbWriteTable(con, name, frame, append = TRUE)
      DBI::dbWriteTable(con, done_name, data.frame(task = key[[k]], rows = nrow(frame)),
                        append = TRUE)
    })
  }
  list(todo = todo, write = write)
}

written_answer <- function(con, name) {
  count <- if (DBI::dbExistsTable(con, name)) {
    DBI::dbGetQuery(con, sprintf("SELECT COUNT(*) AS n FROM \"%s\"", name))$n
  } else 0
  list(table = name, rows = as.numeric(count))
}

# A blocked search.  `kind` is "matches" or "coverage"; `args` the
# arguments of the call as the search function was given them.
blocked_search <- function(kind, args) {
  to <- args$to
  series <- args$series
  blocks <- args$blocks
  extra <- c("blocks", "series", "to")
  if (kind == "matches") {
    q <- block_documents(args$query, args$unit, args$text, args$doc_id, "query")
    r <- if (!is.null(args$reference)) {
      block_documents(args$reference, q$unit, args$text, args$doc_id, "reference")
    }
    if (!identical(args$unique, FALSE)) {
      stop("`unique` counts occurrences in the whole corpus: a search in blocks takes ",
           "`unique = FALSE` only", call. = FALSE)
    }
  } else {
    q <- block_documents(args$x, args$unit, args$text, args$doc_id, "x")
    r <- NULL
  }
  if (!is.null(series) && !is.null(r)) {
    stop("`series` applies to the matches within one corpus, not to a reference",
         call. = FALSE)
  }
  series <- document_series(series, q$source, length(q$docs))
  qblocks <- cut_blocks(q$bytes, block_target(blocks, q$bytes), series, blocks)
  rblocks <- if (!is.null(r)) cut_blocks(r$bytes, block_target(blocks, r$bytes), NULL, blocks)
  pure <- if (!is.null(series)) block_series(qblocks, series)
  tasks <- block_tasks(length(qblocks), if (!is.null(r)) length(rblocks), pure)
  # What a task searches with: the call's own arguments, but for the
  # documents, which the task gives as plain text.
  search_args <- if (kind == "matches") {
    args[setdiff(names(args), c("query", "reference", "text", "doc_id", extra))]
  } else {
    args[intersect(names(args), c("min_length", "alphabet", "ignore_case", "acgt_only"))]
  }
  search_args$unit <- q$unit
  # Bioconductor sequences travel as their letters: the task is told what
  # their class said.
  said <- class_alphabet(q, r)
  if (is.null(search_args$alphabet) && said != "auto") search_args$alphabet <- said
  class_of <- function(side) if (length(side$alphabet) == 1L) side$alphabet else ""
  job_of <- function(k) {
    i <- tasks$i[[k]]
    j <- tasks$j[[k]]
    s <- list(kind = kind, args = search_args, series = series, within = is.null(r),
              classes = c(class_of(q), class_of(if (is.null(r)) q else r)))
    s$qmap <- qblocks[[i]]
    s$q <- q$docs[s$qmap]
    if (!is.null(r)) {
      s$rmap <- rblocks[[j]]
      s$r <- r$docs[s$rmap]
    } else if (i != j) {
      s$rmap <- qblocks[[j]]
      s$r <- q$docs[s$rmap]
    }
    s
  }
  rids <- if (is.null(r)) q$ids else r$ids
  if (kind == "matches") {
    frame_of <- function(rows) {
      o <- match_order(rows)
      match_frame(lapply(rows, `[`, o), q$ids, rids)
    }
  } else {
    if (!is.null(to) && !identical(args$as, "pairs")) {
      stop('`to` takes the coverage as pairs: give `as = "pairs"`', call. = FALSE)
    }
    # A task's answer is its rows, here the coverage's cells.
    frame_of <- function(rows) {
      coverage_pairs(rows, q$ids, q$lengths, keep_places = TRUE)
    }
  }
  if (!is.null(to)) {
    name <- blocked_table_name(list(kind, search_args, q$docs, q$ids, r$docs, r$ids, series,
                                    qblocks, rblocks))
    writer <- table_writer(to, name, tasks, frame_of)
    run_block_tasks(tasks[writer$todo, , drop = FALSE], function(k) job_of(writer$todo[[k]]),
                    function(k, rows) writer$write(writer$todo[[k]], rows))
    return(written_answer(to, name))
  }
  parts <- vector("list", nrow(tasks))
  run_block_tasks(tasks, job_of, function(k, rows) parts[[k]] <<- rows)
  if (kind == "matches") {
    # A task of no rows still says which columns the call gives.
    if (!length(parts)) {
      parts <- list(as.list(do.call(matching_passages,
                                    c(list(query = q$docs[0], reference = r$docs[0]),
                                      search_args))))
    }
    rows <- join_columns(parts, names(parts[[1L]]))
    return(frame_of(rows))
  }
  cells <- join_columns(parts, c("of", "with", "shared"))
  o <- order(cells$of, cells$with, method = "radix")
  cells <- lapply(cells, `[`, o)
  coverage_answer(cells, length(q$docs), q$ids, q$lengths, args$as, args$value)
}

# The pairs frame of coverage cells; `keep_places` adds the places of the
# two documents, by which a table of pairs read back is put in order.
coverage_pairs <- function(cells, ids, lengths, keep_places = FALSE) {
  name <- function(s) if (is.null(ids)) s else unname(as.character(ids))[s]
  share <- cells$shared / pmax(lengths[cells$of], 1)
  out <- list(doc_a = name(cells$of), doc_b = name(cells$with), shared = cells$shared,
              share = share)
  if (keep_places) out <- c(out, list(string_a = cells$of, string_b = cells$with))
  as_rows(out)
}

# The coverage in the shape asked for, from its cells: one call's and a
# blocked search's alike.
coverage_answer <- function(cells, n, ids, lengths, as, value) {
  as <- match.arg(as, c("matrix", "sparse", "pairs"))
  value <- match.arg(value, c("count", "share"))
  if (as == "pairs") return(coverage_pairs(cells, ids, lengths))
  share <- cells$shared / pmax(lengths[cells$of], 1)
  cell <- if (value == "share") share else as.numeric(cells$shared)
  if (as == "sparse") {
    return(Matrix::sparseMatrix(i = cells$of, j = cells$with, x = cell, dims = c(n, n),
                                dimnames = list(ids, ids)))
  }
  cover <- matrix(0, n, n, dimnames = list(ids, ids))
  cover[cbind(cells$of, cells$with)] <- cell
  cover
}

#' The rows a blocked search wrote to a database
#'
#' A search given `to =` writes its rows to a table task by task, in the
#' order the tasks finish. `written_rows()` reads the table back in the order
#' the search gives its rows in memory: the same data frame as the call
#' without `to`.
#'
#' @param to The DBI connection the search wrote to.
#' @param answer What the search returned (a list of `table` and `rows`), or
#'   the name of the table.
#' @return The rows, as the search would have returned them.
#' @examples
#' if (requireNamespace("RSQLite", quietly = TRUE)) {
#'   con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
#'   x <- c("the cat sat on the mat", "a cat sat on a hat", "the mat")
#'   written <- matching_passages(x, min_length = 4, blocks = 2, to = con)
#'   written
#'   written_rows(con, written)
#'   DBI::dbDisconnect(con)
#' }
#' @export
written_rows <- function(to, answer) {
  name <- if (is.list(answer)) answer$table else answer
  if (!is.character(name) || length(name) != 1L || !DBI::dbExistsTable(to, name)) {
    stop("`answer` names no table of `to`", call. = FALSE)
  }
  quoted <- function(cols) paste(sprintf("\"%s\"", cols), collapse = ", ")
  fields <- DBI::dbListFields(to, name)
  keys <- if ("string_a" %in% fields) c("string_a", "string_b") else
    intersect(c("query_string", "strand", "query_start", "reference_string", "reference_start"),
              fields)
  rows <- DBI::dbGetQuery(to, sprintf("SELECT * FROM \"%s\" ORDER BY %s", name, quoted(keys)))
  rows <- rows[setdiff(names(rows), c("string_a", "string_b"))]
  if ("passage" %in% names(rows)) Encoding(rows$passage) <- "UTF-8"
  as_rows(rows)
}
