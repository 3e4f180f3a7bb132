// Byte-order loads and stores, and a bounded reader of bytes.
//
// Every reader of a wire or file format takes its integers through these
// functions instead of shifting bytes by hand: LoadLE*/LoadBE* read from a
// pointer the caller has already bounds-checked; StoreLE*/StoreBE* write to
// one; AppendLE*/AppendBE* grow a byte vector. ByteReader is the bounded form
// for untrusted input: every read answers false (and reads nothing) when the
// bytes left are too few, so a short or hostile buffer is refused, never read
// past. None of these throw. Thread-safety: none needed (no shared state);
// one ByteReader is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace platform::bytes {

inline std::uint16_t LoadLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t LoadLE64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(LoadLE32(p)) | (static_cast<std::uint64_t>(LoadLE32(p + 4)) << 32);
}
inline std::uint16_t LoadBE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t LoadBE32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline std::uint64_t LoadBE64(const std::uint8_t* p) {
  return (static_cast<std::uint64_t>(LoadBE32(p)) << 32) | static_cast<std::uint64_t>(LoadBE32(p + 4));
}

inline void StoreLE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void StoreLE64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void StoreBE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void StoreBE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}
inline void StoreBE64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (7 - i)));
}

inline void AppendLE16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  std::uint8_t b[2];
  StoreLE16(b, v);
  out.insert(out.end(), b, b + 2);
}
inline void AppendLE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t b[4];
  StoreLE32(b, v);
  out.insert(out.end(), b, b + 4);
}
inline void AppendLE64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  std::uint8_t b[8];
  StoreLE64(b, v);
  out.insert(out.end(), b, b + 8);
}
inline void AppendBE16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  std::uint8_t b[2];
  StoreBE16(b, v);
  out.insert(out.end(), b, b + 2);
}
inline void AppendBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t b[4];
  StoreBE32(b, v);
  out.insert(out.end(), b, b + 4);
}
inline void AppendBE64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  std::uint8_t b[8];
  StoreBE64(b, v);
  out.insert(out.end(), b, b + 8);
}

// Packs UTF-16 units as little-endian bytes (two bytes a unit), the form the
// stored records and the wire use for wide text.
inline void AppendUtf16LE(std::vector<std::uint8_t>& out, std::u16string_view text) {
  out.reserve(out.size() + text.size() * 2);
  for (char16_t c : text) AppendLE16(out, static_cast<std::uint16_t>(c));
}
// Reads `units` UTF-16 units packed little-endian; the caller checked that
// 2 * units bytes are there.
inline std::u16string LoadUtf16LE(const std::uint8_t* p, std::size_t units) {
  std::u16string s(units, u'\0');
  for (std::size_t i = 0; i < units; ++i) s[i] = static_cast<char16_t>(LoadLE16(p + 2 * i));
  return s;
}

// A cursor over bytes it does not own. Reads past the end fail and leave the
// cursor where it was.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit ByteReader(const std::vector<std::uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}

  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ == size_; }
  const std::uint8_t* Current() const { return data_ + pos_; }

  [[nodiscard]] bool Skip(std::size_t n) {
    if (n > Remaining()) return false;
    pos_ += n;
    return true;
  }
  [[nodiscard]] bool ReadU8(std::uint8_t& v) {
    if (Remaining() < 1) return false;
    v = data_[pos_++];
    return true;
  }
  [[nodiscard]] bool ReadLE16(std::uint16_t& v) { return Take(v, 2, &LoadLE16); }
  [[nodiscard]] bool ReadLE32(std::uint32_t& v) { return Take(v, 4, &LoadLE32); }
  [[nodiscard]] bool ReadLE64(std::uint64_t& v) { return Take(v, 8, &LoadLE64); }
  [[nodiscard]] bool ReadBE16(std::uint16_t& v) { return Take(v, 2, &LoadBE16); }
  [[nodiscard]] bool ReadBE32(std::uint32_t& v) { return Take(v, 4, &LoadBE32); }
  [[nodiscard]] bool ReadBE64(std::uint64_t& v) { return Take(v, 8, &LoadBE64); }
  // n bytes as a pointer into the buffer (valid while the buffer is).
  [[nodiscard]] bool ReadSpan(std::size_t n, const std::uint8_t*& p) {
    if (n > Remaining()) return false;
    p = data_ + pos_;
    pos_ += n;
    return true;
  }
  [[nodiscard]] bool ReadBytes(std::size_t n, std::vector<std::uint8_t>& out) {
    const std::uint8_t* p = nullptr;
    if (!ReadSpan(n, p)) return false;
    out.assign(p, p + n);
    return true;
  }
  [[nodiscard]] bool ReadUtf16LE(std::size_t units, std::u16string& out) {
    if (units > Remaining() / 2) return false;
    out = LoadUtf16LE(data_ + pos_, units);
    pos_ += units * 2;
    return true;
  }

 private:
  template <typename T, typename F>
  bool Take(T& v, std::size_t n, F load) {
    if (Remaining() < n) return false;
    v = load(data_ + pos_);
    pos_ += n;
    return true;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace platform::bytes
