# The edges of a tree as a data frame, and pictures of small trees.

edges_of <- function(x) as.data.frame(suffix_tree(x))

# Root-to-node texts of every node of an edge table, by node number.
node_paths <- function(edges) {
  path <- character(nrow(edges) + 1L)
  path[1L] <- ""
  # Rows come in preorder of the child, so a parent's path is always known.
  for (i in seq_len(nrow(edges))) path[edges$child[i]] <- paste0(path[edges$parent[i]], edges$label[i])
  path
}

test_that("worked shapes come out edge by edge", {
  shape <- function(parent, child, label, start, string) {
    data.frame(parent = as.integer(parent), child = as.integer(child), label = label,
               start = as.integer(start), string = as.integer(string),
               length = nchar(label), stringsAsFactors = FALSE)
  }
  cases <- list(
    # Root edges [$], [b$], [ab$].
    list(x = "ab", edges = shape(c(1, 1, 1), 2:4, c("", "b", "ab"), c(3, 2, 1), c(1, 1, 1))),
    # [$], and [a] to a node with [$] and [a$].
    list(x = "aa", edges = shape(c(1, 1, 3, 3), 2:5, c("", "a", "", "a"),
                                 c(3, NA, 2, 1), c(1, NA, 1, 1))),
    # [$], [b] to N{[$], [ab$]}, [ab] to M{[$], [ab$]}.
    list(x = "abab", edges = shape(c(1, 1, 3, 3, 1, 6, 6), 2:8,
                                   c("", "b", "", "ab", "ab", "", "ab"),
                                   c(5, NA, 4, 2, NA, 3, 1), c(1, NA, 1, 1, NA, 1, 1)))
  )
  for (case in cases) expect_identical(edges_of(case$x), case$edges, info = case$x)
})

test_that("every leaf spells its suffix, of the string it names", {
  set.seed(31)
  for (round in 1:60) {
    x <- vapply(seq_len(sample(1:4, 1)), function(i) {
      paste(sample(c("a", "b", "c"), sample(1:10, 1), replace = TRUE), collapse = "")
    }, "")
    info <- paste(x, collapse = "|")
    edges <- edges_of(x)
    path <- node_paths(edges)
    leaf <- !is.na(edges$start)
    expect_identical(is.na(edges$string), !leaf, info = info)
    # One leaf per suffix of every string, the end marker alone included.
    got <- sort(paste(edges$string[leaf], edges$start[leaf]))
    want <- sort(unlist(lapply(seq_along(x), function(k) paste(k, seq_len(nchar(x[k]) + 1L)))))
    expect_identical(got, want, info = info)
    expect_identical(path[edges$child[leaf]],
                     substring(x[edges$string[leaf]], edges$start[leaf]), info = info)
    # Inner nodes branch, and only inner edges may end inside no string.
    children <- tabulate(edges$parent, nrow(edges) + 1L)
    expect_true(all(children[edges$child[!leaf]] >= 2L), info = info)
    expect_true(all(nzchar(edges$label[!leaf])), info = info)
    # Siblings begin with different letters (leaves of bare end markers aside).
    first <- substr(edges$label, 1L, 1L)
    keyed <- nzchar(first)
    expect_false(anyDuplicated(paste(edges$parent, first)[keyed]) > 0L, info = info)
  }
})

test_that("children come newest branch first, by the first occurrence of their text", {
  # "abba": the root's branch "b" first occurs at 2, "a" at 1, the end marker
  # at 5, so the marker comes first and "a" last, although the edge to "a"
  # was split (made again) after the one to "b".
  expect_identical(edges_of("abba")$label, c("", "b", "a", "ba", "a", "", "bba"))
  # Strings count in the order they were inserted, the last given first:
  # "ba" is inserted before "ab", so below "a" the branch "ab" is newer.
  edges <- edges_of(c("ab", "ba"))
  expect_identical(edges$label, c("", "", "a", "b", "", "b", "", "a"))
  expect_identical(edges$string, c(1L, 2L, NA, 1L, 2L, NA, 1L, 2L))

  set.seed(77)
  for (round in 1:80) {
    s <- string_set(vapply(seq_len(sample(1:3, 1)), function(i) {
      paste(sample(c("a", "b", "c"), sample(0:8, 1), replace = TRUE), collapse = "")
    }, ""))
    if (round %% 2L == 0L) add_strings(s, c("", paste(sample(c("a", "b"), 4, TRUE), collapse = "")))
    x <- as.character(Zazirezo:::set_texts(s))
    given <- s$info$origin
    all_given <- character(s$info$given)
    all_given[given] <- x
    info <- paste(all_given, collapse = "|")
    edges <- as.data.frame(suffix_tree(s), max_label = Inf)
    path <- node_paths(edges)
    # Members are inserted newest first; occurrences in string k are counted
    # from its rank in that order.
    inserted <- rev(given)
    first_seen <- vapply(seq_len(nrow(edges)), function(r) {
      parent_path <- path[edges$parent[r]]
      if (!nzchar(edges$label[r])) {
        k <- edges$string[r]
        return(match(k, inserted) * 100 + nchar(all_given[k]) - nchar(parent_path) + 1)
      }
      text <- paste0(parent_path, substr(edges$label[r], 1L, 1L))
      for (k in inserted) {
        at <- regexpr(text, all_given[k], fixed = TRUE)
        if (at > 0) return(match(k, inserted) * 100 + at)
      }
      NA_real_
    }, 0)
    expect_false(anyNA(first_seen), info = info)
    for (p in unique(edges$parent)) {
      expect_false(is.unsorted(rev(first_seen[edges$parent == p]), strictly = TRUE),
                   info = paste(info, "node", p))
    }
  }
})

test_that("strings are numbered in the order they were given", {
  # A set reads newest first; its strings count as given, the empty string
  # (which is not stored) included.
  s <- string_set(c("xy", "", "z"))
  add_strings(s, "w")
  edges <- as.data.frame(suffix_tree(s))
  leaf <- !is.na(edges$start) & edges$start == 1L
  by_string <- setNames(node_paths(edges)[edges$child[leaf]], edges$string[leaf])
  expect_identical(by_string[c("1", "3", "4")], c("1" = "xy", "3" = "z", "4" = "w"))
})

test_that("labels and starts are in the tree's unit", {
  words <- list(c("a", "rose", "is"), c("a", "rose"))
  cases <- list(
    list(x = words, unit = "token", texts = vapply(words, paste, "", collapse = " ")),
    list(x = c("\u00e9t\u00e9", "t\u00e9"), unit = "char", texts = c("\u00e9t\u00e9", "t\u00e9")),
    list(x = c("\u00e9t\u00e9", "t\u00e9"), unit = "byte", texts = c("\u00e9t\u00e9", "t\u00e9"))
  )
  for (case in cases) {
    edges <- as.data.frame(suffix_tree(case$x, unit = case$unit))
    leaf <- !is.na(edges$start)
    size <- if (case$unit == "token") lengths(case$x) else nchar(case$texts, type = case$unit)
    # One leaf per item and one for the end marker, in every string.
    expect_identical(as.vector(table(edges$string[leaf])), size + 1L, info = case$unit)
    # The whole of each string hangs below the root in its labels.
    sep <- if (case$unit == "token") " " else ""
    path <- character(nrow(edges) + 1L)
    for (i in seq_len(nrow(edges))) {
      path[edges$child[i]] <- paste(c(if (nzchar(path[edges$parent[i]])) path[edges$parent[i]],
                                      if (nzchar(edges$label[i])) edges$label[i]), collapse = sep)
    }
    whole <- edges$child[leaf & edges$start == 1L]
    expect_identical(path[whole][order(edges$string[leaf & edges$start == 1L])],
                     enc2utf8(case$texts), info = case$unit)
  }
})

test_that("empty trees have no edges, and restored ones refuse to give theirs", {
  empty <- edges_of(character())
  expect_identical(nrow(empty), 0L)
  expect_identical(vapply(empty, typeof, ""), c(parent = "integer", child = "integer",
                   label = "character", start = "integer", string = "integer",
                   length = "integer"))
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(suffix_tree("abc"), file)
  expect_error(as.data.frame(readRDS(file)), "this suffix tree was read back from a file",
               fixed = TRUE)
})

test_that("labels are cut to max_label items, with their whole length beside", {
  set.seed(5)
  x <- c(paste(sample(c("a", "b", "\u00e9"), 300, replace = TRUE), collapse = ""), "ab\u00e9ab")
  tree <- suffix_tree(x)
  whole <- as.data.frame(tree, max_label = Inf)
  expect_identical(nchar(whole$label), whole$length)
  expect_gt(max(whole$length), 100L)
  for (most in c(0, 1, 5, 100)) {
    cut <- as.data.frame(tree, max_label = most)
    expect_identical(cut[names(cut) != "label"], whole[names(whole) != "label"])
    expect_identical(cut$label, substr(whole$label, 1L, most), info = most)
  }
  for (bad in list(-1, 1.5, NA, "10")) {
    expect_error(as.data.frame(tree, max_label = bad), "max_label", info = deparse(bad))
  }
})

test_that("a tree far deeper than the C stack is listed", {
  n <- 200000L
  edges <- edges_of(strrep("a", n))
  # a^n: inner nodes a .. a^(n-1) on one path, a leaf below each and the root.
  expect_identical(nrow(edges), 2L * n)
  depth <- integer(nrow(edges) + 1L)
  for (i in seq_len(nrow(edges))) depth[edges$child[i]] <- depth[edges$parent[i]] + 1L
  expect_identical(max(depth), n)
  expect_identical(sum(edges$label == "a"), n)
})

test_that("pictures put leaves apart and parents above their children", {
  for (x in list("abab", c("banana", "bandana"), c("xabc", "yabd", "abz"))) {
    info <- paste(x, collapse = "|")
    edges <- edges_of(x)
    layout <- Zazirezo:::tree_layout(edges)
    leaf <- edges$child[!is.na(edges$start)]
    expect_false(anyDuplicated(layout$x[leaf]) > 0L, info = info)
    expect_equal(layout$y[edges$child], layout$y[edges$parent] - 1, info = info)
    # Each parent sits over the span of its children, so no edges cross.
    low <- tapply(layout$x[edges$child], edges$parent, min)
    high <- tapply(layout$x[edges$child], edges$parent, max)
    parents <- as.integer(names(low))
    expect_true(all(layout$x[parents] >= low & layout$x[parents] <= high), info = info)
    # Siblings keep the order of the table, left to right.
    for (p in parents) {
      expect_false(is.unsorted(layout$x[edges$child[edges$parent == p]]), info = info)
    }
    # Given gaps between neighbouring leaves, the leaves stand that far apart.
    gaps <- seq_len(length(leaf) - 1L) / 2
    spread <- Zazirezo:::tree_layout(edges, gaps)
    expect_equal(spread$x[sort(leaf)], c(0, cumsum(gaps)), info = info)
    expect_equal(spread$y, layout$y, info = info)
  }
})

test_that("small trees are drawn and large ones refused", {
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file))
  inputs <- list(c("banana", "bandana"), "a", character(),
                 # A cut inside a two-byte letter gives labels that are not text.
                 c("\u00e9t\u00e9", "\u00e9\u00e9"))
  for (x in inputs) {
    grDevices::png(file)
    tree <- suffix_tree(x)
    expect_identical(plot(tree, main = "t"), tree)
    grDevices::dev.off()
    expect_gt(file.size(file), 0)
  }
  expect_error(plot(suffix_tree(strrep("ab", 100))), "too many to draw.*as.data.frame")
  expect_error(plot(suffix_tree("abcabc"), max_nodes = 5), "at most 5")
  for (bad in list(-1, 0, NA, "10", c(5, 6), NULL)) {
    expect_error(plot(suffix_tree("ab"), max_nodes = bad), "`max_nodes` must be a number")
  }
})

test_that("the edge table survives a garbage collection at every allocation", {
  tree <- suffix_tree(c("abab", "bab", "\u00e9t\u00e9"))
  ref <- Zazirezo:::tree_ref(tree)
  want <- .Call("R_streeEdges", ref, 3L, PACKAGE = "Zazirezo")
  gctorture(TRUE)
  got <- .Call("R_streeEdges", ref, 3L, PACKAGE = "Zazirezo")
  gctorture(FALSE)
  expect_identical(got, want)
})

test_that("pictures tell the end marker from a $ of the text", {
  labels_of <- function(x, unit = "char", most = 12L) {
    sort(Zazirezo:::picture_labels(suffix_tree(x, unit = unit), most)$label)
  }
  expect_identical(labels_of("a$"), sort(c("$", "\\$$", "a\\$$")))
  expect_identical(labels_of("\\"), sort(c("$", "\\\\$")))
  expect_identical(labels_of(list(c("$", "a")), "token"), sort(c("$", "\\$ a $", "a $")))
  expect_identical(labels_of("abcd", most = 2L), sort(c("$", "ab...", "bc...", "cd$", "d$")))
  expect_identical(labels_of(list(c("x", "y", "z")), "token", most = 1L),
                   sort(c("$", "x ...", "y ...", "z $")))

  # Any label reads back one way: escapes, then the marker alone at the end
  # of a leaf's label, and nothing else unescaped.
  set.seed(9)
  for (round in 1:40) {
    x <- vapply(1:2, function(i) {
      paste(sample(c("a", "$", "\\"), sample(0:6, 1), replace = TRUE), collapse = "")
    }, "")
    tree <- suffix_tree(x)
    edges <- as.data.frame(tree, max_label = Inf)
    shown <- Zazirezo:::picture_labels(tree, 100L)
    leaf <- !is.na(edges$start)
    marked <- grepl("^(\\\\[\\\\$]|[^\\\\$])*\\$$", shown$label)
    body <- ifelse(marked, substr(shown$label, 1L, nchar(shown$label) - 1L), shown$label)
    expect_identical(marked, leaf, info = paste(x, collapse = "|"))
    expect_true(all(grepl("^(\\\\[\\\\$]|[^\\\\$])*$", body)), info = paste(x, collapse = "|"))
    expect_identical(gsub("\\\\(.)", "\\1", body), edges$label, info = paste(x, collapse = "|"))
  }
})

# Boxes of everything a picture draws, in inches on the open device, for a
# picture laid out by tree_picture().
picture_boxes <- function(picture) {
  graphics::plot.default(0, 0, type = "n", axes = FALSE, ann = FALSE, xlim = picture$xlim,
                         ylim = picture$ylim, xaxs = "i", yaxs = "i")
  usr <- graphics::par("usr")
  pin <- graphics::par("pin")
  to_x <- function(x) (x - usr[1]) / diff(usr[1:2]) * pin[1]
  to_y <- function(y) (y - usr[3]) / diff(usr[3:4]) * pin[2]
  t <- picture$texts
  w <- graphics::strwidth(t$text, units = "inches", cex = t$cex, font = t$font)
  h <- 1.2 * graphics::strheight("M", units = "inches", cex = t$cex)
  centre_y <- ifelse(t$vadj == 1, to_y(t$y) - h / 2, to_y(t$y))
  texts <- data.frame(left = to_x(t$x) - w / 2, right = to_x(t$x) + w / 2,
                      bottom = centre_y - h / 2, top = centre_y + h / 2)
  # A node marker: pch 15 and 19 at size cex span about 0.75 of a line of
  # that size.
  half <- 0.375 * picture$node_cex * graphics::par("cin")[2] / 1.2
  n <- picture$nodes
  markers <- data.frame(left = to_x(n$x) - half, right = to_x(n$x) + half,
                        bottom = to_y(n$y) - half, top = to_y(n$y) + half)
  list(texts = texts, markers = markers, pin = pin)
}

overlapping <- function(a, b) {
  a$left < b$right && b$left < a$right && a$bottom < b$top && b$bottom < a$top
}

test_that("pictures at the default device size keep their texts apart and on the page", {
  # `whole`: labels of up to 12 items are drawn whole at a readable size;
  # the 22 leaves of the words are crowded on a 480-pixel device, where only
  # the texts' room is checked.
  inputs <- list(list(x = c("banana", "bandana"), whole = TRUE),
                 list(x = "mississippi", whole = TRUE),
                 list(x = c("xabc", "yabd", "abz"), whole = TRUE),
                 list(x = c("the cat sat", "the hat"), whole = FALSE),
                 list(x = list(c("to", "be", "or", "not", "to", "be"), c("be", "$")),
                      whole = TRUE),
                 list(x = "ab", whole = TRUE))
  devices <- list(pdf = function() grDevices::pdf(NULL, width = 7, height = 7),
                  png = function() grDevices::png(tempfile(fileext = ".png")))
  for (device in names(devices)) {
    devices[[device]]()
    graphics::par(mar = rep(0.5, 4))
    for (input in inputs) {
      info <- paste(device, paste(unlist(input$x), collapse = "|"))
      unit <- if (is.list(input$x)) "token" else "char"
      picture <- Zazirezo:::tree_picture(suffix_tree(input$x, unit = unit),
                                         graphics::par("pin"), 0.8)
      if (input$whole) {
        expect_true(picture$readable, info = info)
        expect_identical(picture$cut, 12L, info = info)
        expect_gte(min(picture$texts$cex), 0.9 * 0.5)
      }
      boxes <- picture_boxes(picture)
      t <- boxes$texts
      m <- boxes$markers
      for (i in seq_len(nrow(t))) {
        expect_true(t$left[i] >= 0 && t$right[i] <= boxes$pin[1] && t$bottom[i] >= 0 &&
                      t$top[i] <= boxes$pin[2], info = paste(info, picture$texts$text[i]))
        for (j in seq_len(nrow(t))[-seq_len(i)]) {
          if (overlapping(t[i, ], t[j, ])) {
            fail(paste(info, ": texts", picture$texts$text[i], "and", picture$texts$text[j],
                       "overlap"))
          }
        }
        for (j in seq_len(nrow(m))) {
          if (overlapping(t[i, ], m[j, ])) {
            fail(paste(info, ": text", picture$texts$text[i], "covers node", j))
          }
        }
      }
    }
    grDevices::dev.off()
  }
  # The smallest tree keeps the size asked for.
  grDevices::pdf(NULL, width = 7, height = 7)
  on.exit(grDevices::dev.off())
  expect_identical(Zazirezo:::tree_picture(suffix_tree("ab"), graphics::par("pin"), 0.8)$texts$cex[1], 0.8)
})

test_that("a tree too crowded for readable labels is drawn with a warning", {
  grDevices::pdf(NULL, width = 7, height = 7)
  on.exit(grDevices::dev.off())
  expect_warning(plot(suffix_tree(strrep("a", 40))), "too crowded.*larger device")
  expect_no_warning(plot(suffix_tree(c("banana", "bandana"))))
  for (bad in list(0, -1, NA, "1", c(1, 2), Inf)) {
    expect_error(plot(suffix_tree("ab"), cex = bad), "`cex` must be a positive number")
  }
})
