// Population file, both passes, against a sequence count taken from the input.
//
// Input: one byte, the number of sequences (0..255), then the file.
#include "harness.h"
#include "input/alignment.h"
#include "input/popfile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gadrin;
  using namespace gadrin::fuzz;
  if (size < 1) return 0;
  const int nseq = data[0];
  const std::string_view file = as_text(data + 1, size - 1);
  try {
    PopulationTable p;
    {
      MemoryStream first(file);
      read_pop_dims(first.get(), p.npop, p.maxpopnm, nseq, stdout);
    }
    // The counting pass returns only after npop population lines, each at
    // least as long as "1a 1 2".
    FUZZ_CHECK(p.npop >= 1 && static_cast<std::size_t>(p.npop) * 6 <= file.size());
    FUZZ_CHECK(p.maxpopnm >= 1 && static_cast<std::size_t>(p.maxpopnm) < file.size());

    allocate_populations(p);
    {
      MemoryStream second(file);
      read_pops(second.get(), p.npop, p.names, p.pops, nseq, p.maxpopnm, stdout);
    }
    for (int k = 0; k < p.npop; ++k) {
      const std::int32_t* row = p.pops[k];
      FUZZ_CHECK(1 <= row[0] && row[0] < row[1] && row[1] <= nseq);
      FUZZ_CHECK(row[2] == row[1] - row[0] + 1);
      // A name may hold NUL bytes; its row ends with one in any case.
      FUZZ_CHECK(p.names[k][p.maxpopnm] == '\0');
    }
  } catch (const FatalExit&) {
  }
  return 0;
}
