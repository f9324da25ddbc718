// gadrin's one error type. Every failure of the library is thrown as a
// gadrin::Error: its what() is the exact text the program prints (line feeds
// included), stream() says where the program prints it, and status() the
// exit status the program ends with.
#pragma once

#include <stdexcept>
#include <string>

namespace gadrin {

// Where the program writes a message: standard output, standard error, or
// the report stream (the -o file, standard output without it).
enum class Stream { out, err, report };

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, Stream stream = Stream::err, int status = 1)
      : std::runtime_error(message), message_(message), stream_(stream), status_(status) {}

  // The whole text, bytes after a NUL included (what() stops at the first).
  [[nodiscard]] const std::string& message() const noexcept { return message_; }

  [[nodiscard]] Stream stream() const noexcept { return stream_; }
  [[nodiscard]] int status() const noexcept { return status_; }

 private:
  std::string message_;
  Stream stream_;
  int status_;
};

}  // namespace gadrin
