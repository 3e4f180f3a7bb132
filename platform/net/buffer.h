// Buffers handed between the socket classes and their users, in the shape
// of the platform's IBuffer with byte access: a capacity, a length that may
// be set up to the capacity, and the bytes themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/hresult.h"
#include "platform/core/object.h"

namespace platform::net {

class IBuffer : public Object {
 public:
  virtual std::uint32_t Capacity() const = 0;
  virtual std::uint32_t Length() const = 0;
  // S_OK, or E_INVALIDARG for a length the buffer cannot take.
  virtual HRESULT SetLength(std::uint32_t length) = 0;
  // The bytes (byte access); null when the buffer has none to give.
  virtual std::uint8_t* Bytes() = 0;
  String GetRuntimeClassName() const override { return String(u"Windows.Storage.Streams.Buffer"); }
};

// A buffer that owns its bytes.
class ByteBuffer final : public IBuffer {
 public:
  explicit ByteBuffer(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), length_(Size()) {}
  std::uint32_t Capacity() const override { return Size(); }
  std::uint32_t Length() const override { return length_; }
  HRESULT SetLength(std::uint32_t length) override {
    if (length > Size()) return E_INVALIDARG;
    length_ = length;
    return S_OK;
  }
  std::uint8_t* Bytes() override { return bytes_.data(); }

 private:
  std::uint32_t Size() const { return static_cast<std::uint32_t>(bytes_.size()); }
  std::vector<std::uint8_t> bytes_;
  std::uint32_t length_;
};

}  // namespace platform::net
