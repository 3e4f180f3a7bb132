/*
 * Converts byte buffers to and from hexadecimal, base64, UTF-8 and UTF-16 text, and wraps OpenSSL
 * for random data and for comparing buffers. The functions keep no state of their own, so calls
 * may come in any order. Both text decoders test the length first, then map characters through a
 * helper that gives -1 for a foreign one, and turn that into an InvalidArgumentException.
 */
#include "platform/security/cryptographic_buffer.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>

#include "platform/core/exception.h"
#include "platform/core/byte_order.h"

namespace platform::security {

namespace {

constexpr char16_t kHex[] = u"0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives 0 to 15, or -1 for anything else, so the caller must test the sign before combining
// digits. For example, 'b' gives 1 + 10 = 11.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Inverse of the kBase64 table. '=' gives -1 like any foreign character, so the decoder has to
// deal with padding before it calls this.
int Base64Value(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

}  // namespace

String CryptographicBuffer::EncodeToHexString(const Bytes& data) {
  std::u16string text;
  text.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    // The high half goes first: 0xA7 becomes 'a', then '7'.
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 0x0F]);
  }
  return String(std::move(text));
}

CryptographicBuffer::Bytes CryptographicBuffer::DecodeFromHexString(std::u16string_view text) {
  // An even length also guarantees that text[i + 1] exists in the loop.
  if (text.size() % 2 != 0) throw InvalidArgumentException();
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = HexValue(text[i]);
    int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) throw InvalidArgumentException();
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return out;
}

String CryptographicBuffer::EncodeToBase64String(const Bytes& data) {
  std::u16string text;
  // Each started group of three bytes takes four characters: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  text.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // Three bytes form a 24-bit number that is cut into four 6-bit indexes from the top. 4D 61 6E
    // gives 19, 22, 5, 46, which is "TWFu".
    unsigned v = (unsigned{data[i]} << 16) | (unsigned{data[i + 1]} << 8) | data[i + 2];
    text.push_back(static_cast<char16_t>(kBase64[(v >> 18) & 63]));
    text.push_back(static_cast<char16_t>(kBase64[(v >> 12) & 63]));
    text.push_back(static_cast<char16_t>(kBase64[(v >> 6) & 63]));
    text.push_back(static_cast<char16_t>(kBase64[v & 63]));
  }
  std::size_t rest = data.size() - i;
  if (rest > 0) {
    // One or two bytes are left, and the missing low bytes stay zero. The single byte 4D gives the
    // indexes 19 and 16 and then two pads: "TQ==".
    unsigned v = unsigned{data[i]} << 16;
    if (rest == 2) v |= unsigned{data[i + 1]} << 8;
    text.push_back(static_cast<char16_t>(kBase64[(v >> 18) & 63]));
    text.push_back(static_cast<char16_t>(kBase64[(v >> 12) & 63]));
    text.push_back(rest == 2 ? static_cast<char16_t>(kBase64[(v >> 6) & 63]) : u'=');
    text.push_back(u'=');
  }
  return String(std::move(text));
}

CryptographicBuffer::Bytes CryptographicBuffer::DecodeFromBase64String(std::u16string_view text) {
  if (text.size() % 4 != 0) throw InvalidArgumentException();
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t g = 0; g < text.size(); g += 4) {
    bool last = g + 4 == text.size();
    int pad = 0;
    // Only the last group may be padded. An '=' anywhere else reaches Base64Value and is rejected.
    if (last && text[g + 3] == u'=') pad = text[g + 2] == u'=' ? 2 : 1;
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      // Padded places count as zero, so the group still fills 24 bits and the shifts below stay
      // the same.
      int value = k >= 4 - pad ? 0 : Base64Value(text[g + static_cast<std::size_t>(k)]);
      if (value < 0) throw InvalidArgumentException();
      v = (v << 6) | static_cast<unsigned>(value);
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

CryptographicBuffer::Bytes CryptographicBuffer::ConvertStringToBinary(std::u16string_view text,
                                                                      BinaryStringEncoding encoding) {
  Bytes out;
  switch (encoding) {
    case BinaryStringEncoding::Utf8: {
      std::string utf8 = Utf16ToUtf8(text);
      out.assign(utf8.begin(), utf8.end());
      break;
    }
    case BinaryStringEncoding::Utf16LE:
    case BinaryStringEncoding::Utf16BE:
      out.reserve(text.size() * 2);
      // Code units are split one by one, so a surrogate pair becomes two units, and no byte order
      // mark is added. U+20AC gives AC 20 in little-endian and 20 AC in big-endian order.
      for (char16_t c : text) {
        auto low = static_cast<std::uint8_t>(c & 0xFF);
        auto high = static_cast<std::uint8_t>(c >> 8);
        if (encoding == BinaryStringEncoding::Utf16LE) {
          out.push_back(low);
          out.push_back(high);
        } else {
          out.push_back(high);
          out.push_back(low);
        }
      }
      break;
  }
  return out;
}

String CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding encoding, const Bytes& data) {
  if (encoding == BinaryStringEncoding::Utf8) {
    return String(Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
  }
  std::u16string text;
  text.reserve(data.size() / 2);
  // Stops when fewer than two bytes remain, so 5 bytes give 2 code units.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto c = static_cast<char16_t>(encoding == BinaryStringEncoding::Utf16LE
                                             ? platform::bytes::LoadLE16(data.data() + i)
                                             : platform::bytes::LoadBE16(data.data() + i));
    text.push_back(c);
  }
  return String(std::move(text));
}

CryptographicBuffer::Bytes CryptographicBuffer::GenerateRandom(std::uint32_t length) {
  Bytes out(length);
  // Only a result of 1 means success; anything else throws instead of returning the zero-filled
  // buffer. A length of zero skips the call and gives an empty buffer.
  if (length > 0 && RAND_bytes(out.data(), static_cast<int>(length)) != 1) {
    throw FailureException("Random generator failed.");
  }
  return out;
}

std::uint32_t CryptographicBuffer::GenerateRandomNumber() {
  unsigned char bytes[4];
  if (RAND_bytes(bytes, 4) != 1) throw FailureException("Random generator failed.");
  return platform::bytes::LoadLE32(bytes);
}

bool CryptographicBuffer::Compare(const Bytes& a, const Bytes& b) {
  // The sizes are compared first because CRYPTO_memcmp takes one length for both buffers. Its
  // running time does not depend on where the contents differ.
  return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace platform::security
