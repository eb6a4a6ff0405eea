# Writes the benchmark inputs into the directory given as the first argument:
# English text from the Jane Austen novels, DNA from Biostrings' sample of
# Drosophila upstream sequences, the novels split into documents and into
# their lines, short reads cut from the DNA, and the repetitive strings.
# Every file holds raw bytes without a trailing newline; the files of many
# strings hold one string per line, empty lines included.
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) >= 1) args[[1]] else "bench/out"
dir.create(out, showWarnings = FALSE, recursive = TRUE)

write_bytes <- function(text, name) {
  con <- file(file.path(out, name), "wb")
  writeBin(charToRaw(text), con)
  close(con)
}

books <- janeaustenr::austen_books()
english <- paste(books$text, collapse = "\n")
english <- iconv(english, "UTF-8", "ASCII", sub = "?")
write_bytes(substr(english, 1, 100000), "english_100k.txt")
write_bytes(substr(english, 1, 1000000), "english_1m.txt")
write_bytes(english, "english_all.txt")

fasta <- system.file("extdata", "dm3_upstream2000.fa.gz", package = "Biostrings")
if (!nzchar(fasta)) stop("Biostrings' dm3_upstream2000.fa.gz is missing")
con <- gzfile(fasta, "rb")
lines <- readLines(con)
close(con)
dna <- paste(lines[!startsWith(lines, ">")], collapse = "")
# One DNA stream for sizes from 1 MB to 64 MB: the sample (about 53 MB) and
# then a second copy of it with a point mutation every 4 kb or so, at seeded
# positions.  The copy keeps the stream real DNA past the sample's end while
# its repeats stay a few kb long, as in a genome's duplicated regions, rather
# than the whole sample long.
stream_bytes <- 64000000
set.seed(20261221)
copy <- charToRaw(substr(dna, 1, stream_bytes - nchar(dna)))
at <- seq(1L, length(copy), by = 4000L) + sample.int(4000L, length(seq(1L, length(copy), by = 4000L)),
                                                   replace = TRUE) - 1L
at <- at[at <= length(copy)]
bases <- charToRaw("acgt")
for (i in at) copy[i] <- sample(setdiff(bases, copy[i]), 1L)
stream <- paste0(dna, rawToChar(copy))
stopifnot(nchar(stream) == stream_bytes)
write_bytes(substr(stream, 1, 1000000), "dna_1m.txt")
write_bytes(substr(stream, 1, 4000000), "dna_4m.txt")
write_bytes(substr(stream, 1, 16000000), "dna_16m.txt")
write_bytes(stream, "dna_64m.txt")

# 100,000 reads of 36 bases from seeded random places of the sample.
set.seed(36)
starts <- sample.int(nchar(dna) - 35L, 100000L, replace = TRUE)
write_bytes(paste(substring(dna, starts, starts + 35L), collapse = "\n"), "reads_100k.txt")

# The novels as their lines, empty ones included: the same bytes as
# english_all, read as one string per line.
write_bytes(english, "lines_austen.txt")

# The repetitive strings, also built by bench/inputs.cpp, as files for the
# reference's whole-process runs.
fibonacci_word <- function(n) {
  a <- "a"; b <- "ab"
  while (nchar(b) < n) { nb <- paste0(b, a); a <- b; b <- nb }
  substr(b, 1, n)
}
write_bytes(strrep("a", 1e6), "a_1m.txt")
write_bytes(strrep("ab", 5e5), "ab_1m.txt")
write_bytes(fibonacci_word(1e6), "fib_1m.txt")

# Documents: the whole text cut into equal consecutive pieces, one per line
# of the file (the text has its newlines turned into spaces first).
flat <- gsub("\n", " ", english, fixed = TRUE)
for (k in c(8L, 32L, 200L)) {
  size <- nchar(flat) %/% k
  starts <- (seq_len(k) - 1L) * size + 1L
  docs <- substring(flat, starts, starts + size - 1L)
  con <- file(file.path(out, sprintf("docs_%d.txt", k)), "wb")
  writeBin(charToRaw(paste(docs, collapse = "\n")), con)
  close(con)
}
cat("inputs written to", out, "\n")
