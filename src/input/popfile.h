// Population file: a header line "<npop> populations", then one line per
// population: a number, a name and the numbers of its first and last sequence
// (counted from 1, inclusive). Blank lines may stand anywhere; a UTF-8
// byte-order mark at the start of the file is skipped. Read twice, each pass
// from the start of the file.
#pragma once

#include <climits>
#include <cstdio>
#include <string>

#include "storage/storage.h"

namespace gadrin {

// Counting pass. Sets npop from the header (left as the caller set it when
// the header holds no number) and maxpopnm, the longest name of the first
// npop population lines, and checks their sequence numbers against 1..nseq.
// Failures are thrown for standard output; a header whose word is not
// "populations" is only warned about, on `warnings` (none when null).
// Returns 0.
int read_pop_dims(std::FILE* stream, int& npop, int& maxpopnm, int nseq, std::FILE* warnings);

// Content pass. Fills `popnames` (npop x (maxpopnm + 1), zero-filled by the
// caller) and `pops` (npop x 3: first, last, count), repeating the counting
// pass's checks and adding its own. Names are cut to `maxpopnm` characters,
// so a file that changed since the counting pass cannot write past a row;
// callers should pass the counting pass's maxpopnm. Returns 0 or throws.
int read_pops(std::FILE* stream, int npop, CharMatrix& popnames, IntMatrix& pops, int nseq,
              int maxpopnm, std::FILE* warnings);

}  // namespace gadrin
