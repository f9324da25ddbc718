# AMOVA by ade4's amova() on the distances that check_amova_ade4.py writes:
#   Rscript amova_ade4.R DISTANCES POPULATIONS [GROUPS] > OUT
# DISTANCES: a square matrix of Euclidean distances (the square roots of the
# pair distances), one row per line; POPULATIONS: "sequence population" per
# line in the matrix's order; GROUPS: "population group" per line. Prints
# "name value" lines.
suppressMessages(library(ade4))
args <- commandArgs(trailingOnly = TRUE)
d <- as.matrix(read.table(args[1]))
pops <- read.table(args[2], col.names = c("seq", "pop"), stringsAsFactors = TRUE,
                   colClasses = "character")
rownames(d) <- colnames(d) <- pops$seq
samples <- as.data.frame(unclass(table(factor(pops$seq, levels = pops$seq),
                                       factor(pops$pop, levels = unique(pops$pop)))))
if (length(args) >= 3) {
  groups <- read.table(args[3], col.names = c("pop", "group"), colClasses = "character")
  structures <- data.frame(group = factor(groups$group[match(colnames(samples), groups$pop)]))
  rownames(structures) <- colnames(samples)
  a <- amova(samples, as.dist(d), structures)
} else {
  a <- amova(samples, as.dist(d))
}
out <- function(name, value) cat(name, sprintf("%.17g", value), "\n")
r <- a$results
for (i in seq_len(nrow(r))) {
  out(paste0("df", i), r[i, 1])
  out(paste0("ssd", i), r[i, 2])
  out(paste0("msd", i), r[i, 3])
}
s <- a$componentsofcovariance
for (i in seq_len(nrow(s))) {
  out(paste0("sigma", i), s[i, 1])
  out(paste0("percent", i), s[i, 2])
}
p <- a$statphi
for (i in seq_len(nrow(p))) out(paste0("phi", i), p[i, 1])
