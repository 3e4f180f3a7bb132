/*
 * Creates, orders, prints, parses, serialises and hashes GUIDs. The text form writes every field
 * with its highest digit first, while the byte form stores Data1 to Data3 little-endian; Data4
 * keeps its order in both. Parse reverses ToU16String and FromBytes reverses ToBytes, so each pair
 * must change together. The hash is built on the byte form.
 */
#include "platform/core/guid.h"

#include <cstring>
#include <random>
#include <mutex>

#include "platform/core/byte_order.h"

namespace platform {

bool Guid::operator==(const Guid& o) const noexcept {
  return Data1 == o.Data1 && Data2 == o.Data2 && Data3 == o.Data3 && std::memcmp(Data4, o.Data4, 8) == 0;
}

// Orders by field value, then by the Data4 bytes as unsigned. This matches the order of the
// upper-case text but not of ToBytes: Data1 = 1 sorts before 0x100, though its first byte is the
// larger.
bool Guid::operator<(const Guid& o) const noexcept {
  if (Data1 != o.Data1) return Data1 < o.Data1;
  if (Data2 != o.Data2) return Data2 < o.Data2;
  if (Data3 != o.Data3) return Data3 < o.Data3;
  return std::memcmp(Data4, o.Data4, 8) < 0;
}

Guid Guid::NewGuid() {
  static std::mutex lock;
  static std::mt19937_64 gen{std::random_device{}()};
  std::uint64_t a, b;
  {
    // Each draw advances the shared generator, so both are made under the lock; the rest works on
    // locals.
    std::lock_guard<std::mutex> g(lock);
    a = gen();
    b = gen();
  }
  Guid r;
  r.Data1 = static_cast<std::uint32_t>(a >> 32);
  r.Data2 = static_cast<std::uint16_t>(a >> 16);
  // The top digit is fixed to 4, the version: low bits 0xABCD become 0x4BCD.
  r.Data3 = static_cast<std::uint16_t>((a & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) r.Data4[i] = static_cast<std::uint8_t>(b >> (56 - 8 * i));
  // The top two bits are fixed to binary 10, the variant, so 0xFF becomes 0xBF and this group's
  // text starts with 8, 9, A or B.
  r.Data4[0] = static_cast<std::uint8_t>((r.Data4[0] & 0x3F) | 0x80);
  return r;
}

std::u16string Guid::ToU16String() const {
  static const char16_t hex[] = u"0123456789ABCDEF";
  std::u16string s;
  s.reserve(38);
  // Writes exactly `digits` digits, keeping leading zeros: put(0x1F, 4) gives 001F.
  auto put = [&](std::uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) s.push_back(hex[(v >> (4 * i)) & 0xF]);
  };
  s.push_back(u'{');
  put(Data1, 8);
  s.push_back(u'-');
  put(Data2, 4);
  s.push_back(u'-');
  put(Data3, 4);
  s.push_back(u'-');
  put(Data4[0], 2);
  put(Data4[1], 2);
  s.push_back(u'-');
  for (int i = 2; i < 8; ++i) put(Data4[i], 2);
  s.push_back(u'}');
  return s;
}

String Guid::ToString() const { return String(ToU16String()); }

std::optional<Guid> Guid::Parse(std::u16string_view t) {
  // The length is tested first, which keeps every index here and in `read` within the text.
  if (t.size() != 38 || t[0] != u'{' || t[37] != u'}' || t[9] != u'-' || t[14] != u'-' || t[19] != u'-' ||
      t[24] != u'-')
    return std::nullopt;
  auto hexval = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  // A bad digit counts as 0 and clears this flag; the single test at the end then discards the
  // whole result.
  bool ok = true;
  auto read = [&](std::size_t pos, int digits) -> std::uint64_t {
    std::uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
      int h = hexval(t[pos + i]);
      if (h < 0) ok = false;
      v = (v << 4) | static_cast<std::uint64_t>(h < 0 ? 0 : h);
    }
    return v;
  };
  Guid g;
  g.Data1 = static_cast<std::uint32_t>(read(1, 8));
  g.Data2 = static_cast<std::uint16_t>(read(10, 4));
  g.Data3 = static_cast<std::uint16_t>(read(15, 4));
  g.Data4[0] = static_cast<std::uint8_t>(read(20, 2));
  g.Data4[1] = static_cast<std::uint8_t>(read(22, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(read(25 + 2 * i, 2));
  if (!ok) return std::nullopt;
  return g;
}

std::array<std::uint8_t, 16> Guid::ToBytes() const {
  std::array<std::uint8_t, 16> b{};
  bytes::StoreLE32(b.data(), Data1);
  bytes::StoreLE16(b.data() + 4, Data2);
  bytes::StoreLE16(b.data() + 6, Data3);
  std::memcpy(b.data() + 8, Data4, 8);
  return b;
}

Guid Guid::FromBytes(const std::uint8_t* p) {
  Guid g;
  g.Data1 = bytes::LoadLE32(p);
  g.Data2 = bytes::LoadLE16(p + 4);
  g.Data3 = bytes::LoadLE16(p + 6);
  std::memcpy(g.Data4, p + 8, 8);
  return g;
}

}  // namespace platform

std::size_t std::hash<platform::Guid>::operator()(const platform::Guid& g) const noexcept {
  auto b = g.ToBytes();
  std::size_t h = 1469598103934665603ull;
  // Multiplying after each XOR makes a byte's position matter. Equal GUIDs have equal bytes and so
  // equal hashes.
  for (auto c : b) h = (h ^ c) * 1099511628211ull;
  return h;
}
