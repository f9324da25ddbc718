// The enumerations that options of the library and the program share.
#pragma once

namespace gadrin {

// Alignment file formats; read_alignment tells them from the content unless
// one is given.
enum class Format { classic, fasta, phylip, nexus, clustal };

// Which sites a pair of sequences is compared on: those where every
// sequence has data (complete), or those where both have data (pairwise).
enum class Deletion { complete, pairwise };

// Which between-population distance the tree is built from.
enum class TreeFrom { da, dxy };

}  // namespace gadrin
