// Byte-buffer helpers of the platform (CryptographicBuffer): hexadecimal and
// base64 text, string/byte conversion and random data.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/string.h"

namespace platform::security {

enum class BinaryStringEncoding { Utf8, Utf16LE, Utf16BE };

class CryptographicBuffer {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Lower-case hexadecimal digits, two per byte.
  static String EncodeToHexString(const Bytes& data);
  // Hexadecimal text of either case; E_INVALIDARG for an odd length or a non-digit.
  static Bytes DecodeFromHexString(std::u16string_view text);
  // Standard base64 with "=" padding.
  static String EncodeToBase64String(const Bytes& data);
  // Strict base64; E_INVALIDARG for malformed text.
  static Bytes DecodeFromBase64String(std::u16string_view text);
  static Bytes ConvertStringToBinary(std::u16string_view text, BinaryStringEncoding encoding);
  static String ConvertBinaryToString(BinaryStringEncoding encoding, const Bytes& data);
  // Cryptographically strong random bytes / number (OpenSSL's generator).
  static Bytes GenerateRandom(std::uint32_t length);
  static std::uint32_t GenerateRandomNumber();
  // Equal length and contents.
  static bool Compare(const Bytes& a, const Bytes& b);
};

}  // namespace platform::security
