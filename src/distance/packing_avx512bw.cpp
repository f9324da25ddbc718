// The packing for the AVX-512 kernels, 64 sequences per vector of bytes.
// Built with -mavx512f -mavx512bw; packing_for() hands it out only with the
// AVX-512 kernels on a CPU that also has AVX-512BW, which the kernels
// themselves do not need.
#include "distance/packing.h"
#include "distance/packing_impl.h"

namespace gadrin {

constinit const Packing kAvx512bwPacking{pack_planes};

}  // namespace gadrin
