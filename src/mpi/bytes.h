// Values appended to, and read back from, a buffer as their bytes: the
// contents of gadrin-mpi's messages. Ranks are of one architecture, so
// values travel as they lie in memory.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "base/fatal.h"

namespace gadrin {

class Bytes {
 public:
  template <class T>
  void put(const T& value) {
    put(&value, 1);
  }
  template <class T>
  void put(const T* values, std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    const std::size_t size = n * sizeof(T);
    if (size == 0) return;
    const std::size_t at = bytes_.size();
    bytes_.resize(at + size);
    std::memcpy(bytes_.data() + at, values, size);
  }
  void put_string(const std::string& text) {
    put(text.size());
    put(text.data(), text.size());
  }
  template <class T>
  void put_vector(const std::vector<T>& values) {
    put(values.size());
    put(values.data(), values.size());
  }

  // Reading past the end throws Error: a message is never trusted to be whole.
  template <class T>
  T get() {
    T value;
    get(&value, 1);
    return value;
  }
  template <class T>
  void get(T* values, std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    const std::size_t size = n * sizeof(T);
    if (size > bytes_.size() - at_) fatal(stderr, "gadrin-mpi: a message ends early\n");
    if (size > 0) std::memcpy(values, bytes_.data() + at_, size);
    at_ += size;
  }
  std::string get_string() {
    const auto n = get<std::size_t>();
    if (n > bytes_.size() - at_) fatal(stderr, "gadrin-mpi: a message ends early\n");
    std::string text(n, '\0');
    get(text.data(), n);
    return text;
  }
  template <class T>
  void get_vector(std::vector<T>& values) {
    const auto n = get<std::size_t>();
    if (n > (bytes_.size() - at_) / sizeof(T)) fatal(stderr, "gadrin-mpi: a message ends early\n");
    values.resize(n);
    get(values.data(), n);
  }

  [[nodiscard]] bool at_end() const { return at_ == bytes_.size(); }
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  std::vector<char>& bytes() { return bytes_; }
  [[nodiscard]] const std::vector<char>& bytes() const { return bytes_; }
  void clear() {
    bytes_.clear();
    at_ = 0;
  }
  // Reads from the start again (after the bytes were replaced).
  void rewind() { at_ = 0; }

 private:
  std::vector<char> bytes_;
  std::size_t at_ = 0;
};

}  // namespace gadrin
