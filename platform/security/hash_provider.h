// Hash and MAC algorithm providers (in place of the platform's
// HashAlgorithmProvider, MacAlgorithmProvider and CryptographicEngine),
// opened by the platform's algorithm names. Failures throw platform
// exceptions: an unknown name E_INVALIDARG, a library failure E_FAIL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/string.h"

namespace platform::security {

using Bytes = std::vector<std::uint8_t>;

// "MD5", "SHA1", "SHA256", "SHA384", "SHA512".
class HashAlgorithmProvider {
 public:
  static HashAlgorithmProvider OpenAlgorithm(std::u16string_view name);

  const String& AlgorithmName() const { return name_; }
  std::uint32_t HashLength() const { return length_; }
  Bytes HashData(const Bytes& data) const;
  Bytes HashData(const void* data, std::size_t length) const;

 private:
  HashAlgorithmProvider(String name, int kind, std::uint32_t length) : name_(std::move(name)), kind_(kind), length_(length) {}
  String name_;
  int kind_;
  std::uint32_t length_;
};

class MacAlgorithmProvider;

// A MAC key made by MacAlgorithmProvider::CreateKey.
class CryptographicKey {
 public:
  const String& AlgorithmName() const { return algorithm_; }
  std::uint32_t MacLength() const { return length_; }

 private:
  friend class MacAlgorithmProvider;
  friend class CryptographicEngine;
  CryptographicKey(String algorithm, int kind, std::uint32_t length, Bytes material)
      : algorithm_(std::move(algorithm)), kind_(kind), length_(length), material_(std::move(material)) {}
  String algorithm_;
  int kind_;
  std::uint32_t length_;
  Bytes material_;
};

// "HMAC_MD5", "HMAC_SHA1", "HMAC_SHA256", "HMAC_SHA384", "HMAC_SHA512".
class MacAlgorithmProvider {
 public:
  static MacAlgorithmProvider OpenAlgorithm(std::u16string_view name);

  const String& AlgorithmName() const { return name_; }
  std::uint32_t MacLength() const { return length_; }
  CryptographicKey CreateKey(const Bytes& keyMaterial) const;

 private:
  MacAlgorithmProvider(String name, int kind, std::uint32_t length) : name_(std::move(name)), kind_(kind), length_(length) {}
  String name_;
  int kind_;
  std::uint32_t length_;
};

class CryptographicEngine {
 public:
  // The MAC of `data` under `key`.
  static Bytes Sign(const CryptographicKey& key, const Bytes& data);
  // Constant-time check of a MAC.
  static bool VerifySignature(const CryptographicKey& key, const Bytes& data, const Bytes& signature);
};

}  // namespace platform::security
