/*
 * Formats printf-style messages into strings. fatal throws the text as Error, tagged with the
 * stream it was meant for.
 */
#include "base/fatal.h"

#include <cstdarg>
#include <string>

namespace gadrin {
namespace {

// The length is measured first, on a copy made beforehand, because that call uses up the
// arguments. A negative length gives an empty text.
std::string vformatted(const char* format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace

void fatal(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = vformatted(format, args);
  va_end(args);
  const Stream where = stream == stdout ? Stream::out : stream == stderr ? Stream::err : Stream::report;
  throw Error(text, where, 1);
}

std::string formatted(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = vformatted(format, args);
  va_end(args);
  return text;
}

}  // namespace gadrin
