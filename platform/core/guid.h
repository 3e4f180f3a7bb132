// platform::Guid: a 16-byte GUID with the platform's field layout.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/string.h"

namespace platform {

struct Guid {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  bool operator==(const Guid& o) const noexcept;
  bool operator!=(const Guid& o) const noexcept { return !(*this == o); }
  bool operator<(const Guid& o) const noexcept;
  bool IsEmpty() const noexcept { return *this == Guid(); }

  // A new random (version 4) GUID.
  static Guid NewGuid();
  // Braced upper-case text, 38 units: "{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}".
  String ToString() const;
  std::u16string ToU16String() const;
  // Parses the braced text form (hex digits of either case); nothing on any
  // other text.
  static std::optional<Guid> Parse(std::u16string_view text);

  // The 16 bytes in memory order (Data1..Data3 little-endian, as on the platform).
  std::array<std::uint8_t, 16> ToBytes() const;
  static Guid FromBytes(const std::uint8_t* bytes16);
};

}  // namespace platform

template <>
struct std::hash<platform::Guid> {
  std::size_t operator()(const platform::Guid& g) const noexcept;
};
