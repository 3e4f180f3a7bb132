// XOBRA_CBlowfish: the Blowfish cipher (16 rounds, standard P-array and
// S-boxes) used to encipher the statistics upload and the spam report. Blocks
// are two big-endian 32-bit words; ECB, CBC and 64-bit CFB; every call starts
// again from the chaining value given at construction, so one object can be
// shared between threads. Only encipherment exists.
#pragma once

#include <cstdint>

class XOBRA_CBlowfish {
 public:
  enum Mode { ECB = 0, CBC = 1, CFB = 2 };

  // `key` of `keyLength` bytes (more than 56 are cut to 56; 0, a negative
  // length or a null key throws std::invalid_argument "Incorrect key length");
  // `iv` is the 8-byte chaining value (null: all zero).
  XOBRA_CBlowfish(const void* key, int keyLength, const void* iv);
  virtual ~XOBRA_CBlowfish();

  // Enciphers `length` bytes (a non-zero multiple of 8, else
  // std::invalid_argument "Incorrect buffer length") from `in` to `out`,
  // which may be the same buffer. Mode 1 CBC, 2 CFB, anything else ECB.
  void Encrypt(const void* in, void* out, int length, int mode) const;

  // One block, in place.
  void EncipherBlock(std::uint32_t& left, std::uint32_t& right) const;

 private:
  std::uint32_t p_[18];
  std::uint32_t s_[4][256];
  std::uint32_t iv_left_ = 0;
  std::uint32_t iv_right_ = 0;
};
