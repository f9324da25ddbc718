// The version of the program and the library.
#pragma once

namespace gadrin {

inline constexpr const char* kVersion = "0.1.0";

}  // namespace gadrin
