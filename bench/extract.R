# Writes the benchmark inputs into the directory given as the first argument:
# English text from the Jane Austen novels, DNA from Biostrings' sample of
# Drosophila upstream sequences, and the novels split into documents.  Every
# file holds raw bytes without a trailing newline.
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
write_bytes(substr(dna, 1, 1000000), "dna_1m.txt")
write_bytes(substr(dna, 1, 4000000), "dna_4m.txt")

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
