/*
 * Converts between bytes and Base64 text, three bytes to four characters, using the alphabet and a
 * reverse table derived from it at compile time. The pointer functions fill a buffer the caller
 * has sized and return the length of the result. The container functions size a buffer for the
 * largest result, call those and shrink it to the returned length.
 */
#include "core/runtime/crypto/base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Alphabet position of every byte value; 0 for "=" and for bytes outside the
// alphabet, so no input can index outside a table.
constexpr std::array<unsigned char, 256> MakeDecodeTable() {
  std::array<unsigned char, 256> table{};
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  return table;
}

constexpr std::array<unsigned char, 256> kDecode = MakeDecodeTable();

}  // namespace

int XOBRA_Base64Encode(const void* input, int count, char* output) {
  // The character count must fit the int result.
  if (input == nullptr || output == nullptr || count <= 0 || count > 1610612733) return 0;
  const auto* in = static_cast<const unsigned char*>(input);
  int written = 0;
  int i = 0;
  for (; i + 3 <= count; i += 3) {
    // Bytes 4D 61 6E become 0x4D616E, whose four 6-bit parts are 19, 22, 5 and 46: "TWFu".
    unsigned v = (static_cast<unsigned>(in[i]) << 16) | (static_cast<unsigned>(in[i + 1]) << 8) | in[i + 2];
    output[written++] = kAlphabet[(v >> 18) & 63];
    output[written++] = kAlphabet[(v >> 12) & 63];
    output[written++] = kAlphabet[(v >> 6) & 63];
    output[written++] = kAlphabet[v & 63];
  }
  int rest = count - i;
  if (rest == 1) {
    // The 8 bits fill one character and the top two bits of the next, zeros the rest: 4D gives
    // "TQ==".
    unsigned v = static_cast<unsigned>(in[i]) << 16;
    output[written++] = kAlphabet[(v >> 18) & 63];
    output[written++] = kAlphabet[(v >> 12) & 63];
    output[written++] = '=';
    output[written++] = '=';
  } else if (rest == 2) {
    unsigned v = (static_cast<unsigned>(in[i]) << 16) | (static_cast<unsigned>(in[i + 1]) << 8);
    output[written++] = kAlphabet[(v >> 18) & 63];
    output[written++] = kAlphabet[(v >> 12) & 63];
    output[written++] = kAlphabet[(v >> 6) & 63];
    output[written++] = '=';
  }
  return written;
}

int XOBRA_Base64Decode(const char* input, int count, void* output) {
  if (input == nullptr || output == nullptr || count < 4) return 0;
  auto* out = static_cast<unsigned char*>(output);
  int groups = count / 4;
  int padding = 0;
  for (int g = 0; g < groups; ++g) {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      auto c = static_cast<unsigned char>(input[g * 4 + k]);
      if (c == '=') ++padding;
      v = (v << 6) | kDecode[c];
    }
    // All three bytes are stored even for a padded group, so the buffer needs room for them:
    // "TQ==" stores 4D 00 00 and counts as 1.
    out[g * 3] = static_cast<unsigned char>(v >> 16);
    out[g * 3 + 1] = static_cast<unsigned char>(v >> 8);
    out[g * 3 + 2] = static_cast<unsigned char>(v);
  }
  int produced = groups * 3 - padding;
  // A "=" is counted wherever it stands, so "====" gives 3 - 4 = -1, answered as 0.
  return produced < 0 ? 0 : produced;
}

std::string XOBRA_Base64EncodeToString(const void* input, std::size_t count) {
  std::string out;
  if (count == 0 || count > static_cast<std::size_t>(0x5FFFFFFF)) return out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.resize((count + 2) / 3 * 4);
  out.resize(static_cast<std::size_t>(XOBRA_Base64Encode(input, static_cast<int>(count), out.data())));
  return out;
}

std::vector<unsigned char> XOBRA_Base64DecodeToBytes(const char* input, std::size_t count) {
  std::vector<unsigned char> out;
  if (count < 4 || count > static_cast<std::size_t>(0x7FFFFFFF)) return out;
  out.resize(count / 4 * 3);
  out.resize(static_cast<std::size_t>(XOBRA_Base64Decode(input, static_cast<int>(count), out.data())));
  return out;
}
