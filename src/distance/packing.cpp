// The portable packing, for the portable and popcnt kernels. Built without
// instruction-set flags.
#include "distance/packing.h"

#include "distance/packing_impl.h"

namespace gadrin {

constinit const Packing kPortablePacking{pack_planes};

}  // namespace gadrin
