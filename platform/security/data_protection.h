// Per-user data protection: secrets (passwords, tokens, session keys) are
// stored only in protected form, sealed with AES-256-GCM under a key that
// belongs to the current user and lives outside the data root, so a copy of
// the data root alone reveals nothing.
//
// The key is kept in the system keyring (Secret Service through libsecret)
// when one is reachable on the session bus, else in a key file of mode 0600
// in $VELKIN_KEY_DIR, else $XDG_CONFIG_HOME/velkin, else ~/.config/velkin.
// A key file that exists is always preferred, so the program and the
// background-task host find the same key. The key is read once per process.
//
// Protected forms:
//   text:  "vkp1:" + base64(nonce[12] | ciphertext | tag[16]), the clear
//          text sealed as UTF-8;
//   bytes: "vkp1" + nonce[12] | ciphertext | tag[16].
// Both seal with the additional data "vkp1". A value without the prefix is
// clear text: the Try calls report it as Clear and hand it back unchanged,
// and the caller decides whether to accept it. A value with the prefix that
// does not open (another user's or device's key, damaged) is reported as
// Failed and never handed back as if it were the secret.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/core/hresult.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::security {

// A protected value that cannot be opened (the platform's "bad data").
constexpr HRESULT NTE_BAD_DATA = static_cast<HRESULT>(0x80090005u);
// The user's key cannot be read or created.
constexpr HRESULT NTE_BAD_KEYSET = static_cast<HRESULT>(0x80090016u);

enum class UnprotectResult {
  Unprotected,  // the value was protected; here is the secret
  Clear,        // the value was not in protected form; here it is unchanged
  Failed,       // protected, but it does not open under this user's key
};

enum class KeyStoreKind { Keyring, File };

class DataProtection {
 public:
  using Bytes = std::vector<std::uint8_t>;

  static constexpr std::u16string_view kTextPrefix = u"vkp1:";
  static constexpr std::string_view kBytesMagic = "vkp1";

  // The protected text form. Throws NTE_BAD_KEYSET when no key can be had.
  static String ProtectText(const String& clear);
  // Whether the value carries the protected-text prefix.
  static bool IsProtectedText(std::u16string_view value);
  // Opens a protected text; a clear text comes back unchanged as Clear. On
  // Failed, `clear` is set to the empty text. Never throws.
  static UnprotectResult TryUnprotectText(const String& value, String* clear);
  // The secret of a protected text, or a clear text unchanged; throws
  // NTE_BAD_DATA for a protected text that does not open.
  static String UnprotectText(const String& value);

  static Bytes ProtectBytes(const Bytes& clear);
  static bool IsProtectedBytes(const Bytes& value);
  static UnprotectResult TryUnprotectBytes(const Bytes& value, Bytes* clear);
  static Bytes UnprotectBytes(const Bytes& value);

  // Where the key is kept (loading it first if need be).
  static KeyStoreKind KeyStore();
  // The key file this process uses or would use.
  static std::filesystem::path KeyFilePath();

  // Tests: keep the key file in `dir` (never the keyring); an empty path
  // goes back to the environment's choice. Also forgets the cached key.
  static void SetKeyDirectoryForTest(const std::filesystem::path& dir);
  // Tests: forget the cached key, so the next call reads it again.
  static void ResetForTest();
};

// The platform's provider object: a descriptor for protecting ("LOCAL=user",
// the only one supported; any other throws E_INVALIDARG), none for
// unprotecting. Protect gives the protected bytes form; Unprotect accepts
// only that form and throws NTE_BAD_DATA for anything else.
class DataProtectionProvider final : public Object {
 public:
  DataProtectionProvider() = default;
  explicit DataProtectionProvider(const String& protectionDescriptor);

  std::vector<std::uint8_t> Protect(const std::vector<std::uint8_t>& data) const;
  std::vector<std::uint8_t> Unprotect(const std::vector<std::uint8_t>& data) const;
  String GetRuntimeClassName() const override {
    return String(u"Windows.Security.Cryptography.DataProtection.DataProtectionProvider");
  }

 private:
  bool for_protect_ = false;
};

}  // namespace platform::security
