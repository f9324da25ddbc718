// Fatal conditions: one formatted message, thrown as a gadrin::Error that
// only the program's main turns into output and an exit status.
#pragma once

#include <cstdio>

#include "gadrin/error.h"

namespace gadrin {

// Throws Error with the formatted text, for `stream`: standard output,
// standard error, or (any other stream) the report stream.
[[noreturn]] void fatal(std::FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The text of a printf format, as fatal() and the writers of messages form it.
[[nodiscard]] std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace gadrin
