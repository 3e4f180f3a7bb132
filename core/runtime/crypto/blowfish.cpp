/*
 * Encrypts whole 8-byte blocks with Blowfish, chained as CBC or CFB or each on its own. The
 * constructor mixes the key into p_ and s_, running EncipherBlock on the tables while it fills
 * them. Encrypt then only reads that state and keeps its running chain in locals, so one call does
 * not affect the next.
 */
#include "core/runtime/crypto/blowfish.h"

#include <cstring>
#include <stdexcept>

#include "core/runtime/crypto/blowfish_tables.h"
#include "platform/core/byte_order.h"

namespace {

constexpr int kMaxKeyBytes = 56;

std::uint32_t ReadBigEndian(const unsigned char* p) { return platform::bytes::LoadBE32(p); }
void WriteBigEndian(unsigned char* p, std::uint32_t v) { platform::bytes::StoreBE32(p, v); }
std::uint32_t ReadLittleEndian(const unsigned char* p) { return platform::bytes::LoadLE32(p); }

}  // namespace

XOBRA_CBlowfish::XOBRA_CBlowfish(const void* key, int keyLength, const void* iv) {
  if (key == nullptr || keyLength <= 0) throw std::invalid_argument("Incorrect key length");
  // Key bytes past the 56th have no effect.
  if (keyLength > kMaxKeyBytes) keyLength = kMaxKeyBytes;
  // The chaining value's bytes are two little-endian words, the first the left half.
  if (iv != nullptr) {
    const auto* v = static_cast<const unsigned char*>(iv);
    iv_left_ = ReadLittleEndian(v);
    iv_right_ = ReadLittleEndian(v + 4);
  }
  std::memcpy(p_, blowfish_init::kP, sizeof p_);
  std::memcpy(s_, blowfish_init::kS, sizeof s_);
  const auto* k = static_cast<const unsigned char*>(key);
  int j = 0;
  for (int i = 0; i < 18; ++i) {
    std::uint32_t word = 0;
    for (int b = 0; b < 4; ++b) {
      // The key repeats until all 18 words are covered: with a 5-byte key, p_[0] takes bytes 0 to
      // 3 and p_[1] takes bytes 4, 0, 1, 2.
      word = (word << 8) | k[j];
      j = (j + 1) % keyLength;
    }
    p_[i] ^= word;
  }
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  // Each pass enciphers the previous result with the entries replaced so far, and left and right
  // carry on into the s_ loop, so the order of these steps decides the final tables.
  for (int i = 0; i < 18; i += 2) {
    EncipherBlock(left, right);
    p_[i] = left;
    p_[i + 1] = right;
  }
  for (auto& box : s_) {
    for (int i = 0; i < 256; i += 2) {
      EncipherBlock(left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

XOBRA_CBlowfish::~XOBRA_CBlowfish() = default;

void XOBRA_CBlowfish::EncipherBlock(std::uint32_t& left, std::uint32_t& right) const {
  std::uint32_t l = left;
  std::uint32_t r = right;
  for (int i = 0; i < 16; ++i) {
    l ^= p_[i];
    std::uint32_t f = ((s_[0][l >> 24] + s_[1][(l >> 16) & 0xFF]) ^ s_[2][(l >> 8) & 0xFF]) + s_[3][l & 0xFF];
    r ^= f;
    std::swap(l, r);
  }
  // Undoes the swap of the last round, so p_[16] and p_[17] meet the right halves.
  std::swap(l, r);
  r ^= p_[16];
  l ^= p_[17];
  left = l;
  right = r;
}

void XOBRA_CBlowfish::Encrypt(const void* in, void* out, int length, int mode) const {
  // Nothing is padded here: a length of 12 throws, 16 is two blocks.
  if (length <= 0 || length % 8 != 0 || in == nullptr || out == nullptr) {
    throw std::invalid_argument("Incorrect buffer length");
  }
  const auto* src = static_cast<const unsigned char*>(in);
  auto* dst = static_cast<unsigned char*>(out);
  // Every call starts again from the constructor's chaining value.
  std::uint32_t chainLeft = iv_left_;
  std::uint32_t chainRight = iv_right_;
  for (int offset = 0; offset < length; offset += 8) {
    // Both halves are loaded before the block is written, so `in` and `out` may be the same
    // buffer.
    std::uint32_t left = ReadBigEndian(src + offset);
    std::uint32_t right = ReadBigEndian(src + offset + 4);
    switch (mode) {
      case CBC:
        left ^= chainLeft;
        right ^= chainRight;
        EncipherBlock(left, right);
        chainLeft = left;
        chainRight = right;
        break;
      case CFB: {
        std::uint32_t keyLeft = chainLeft;
        std::uint32_t keyRight = chainRight;
        // Enciphers a copy of the chain, not the data; the data is then XORed with it and becomes
        // the next chain.
        EncipherBlock(keyLeft, keyRight);
        left ^= keyLeft;
        right ^= keyRight;
        chainLeft = left;
        chainRight = right;
        break;
      }
      default:
        EncipherBlock(left, right);
        break;
    }
    WriteBigEndian(dst + offset, left);
    WriteBigEndian(dst + offset + 4, right);
  }
}
