// Reads big-endian dwords from a circular area of guest memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rex::memory {

class RingBuffer {
 public:
  // size is a multiple of 4; offsets wrap from size - 4 to 0.
  RingBuffer(const uint8_t* buffer, size_t size) : buffer_(buffer), size_(size) {}

  size_t capacity() const { return size_; }
  size_t read_offset() const { return read_offset_; }
  void set_read_offset(size_t offset) { read_offset_ = size_ ? offset % size_ : 0; }
  // The big-endian dword at the read offset; the offset advances by 4 with wrap.
  uint32_t ReadBE32() {
    uint32_t v;
    std::memcpy(&v, buffer_ + read_offset_, 4);
    read_offset_ = (read_offset_ + 4) % size_;
    return __builtin_bswap32(v);
  }
  void Skip(size_t bytes) { read_offset_ = (read_offset_ + bytes) % size_; }

 private:
  const uint8_t* buffer_;
  size_t size_;
  size_t read_offset_ = 0;
};

}  // namespace rex::memory
