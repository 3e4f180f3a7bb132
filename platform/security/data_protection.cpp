/*
 * Seals secrets under one per-user key and wraps the result in a marked text or byte form. The
 * Protect calls go through Seal and the Try calls through Open, and both fetch the key from
 * CurrentKey, which loads it on first use from the key file or the keyring and then caches it. The
 * cached key, its kind and the test folder are shared state guarded by g_lock. The Unprotect calls
 * build on the Try calls and turn Failed into an exception.
 */
#include "platform/security/data_protection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#if defined(VELKIN_HAVE_LIBSECRET)
#include <libsecret/secret.h>
#endif

#include "platform/core/exception.h"
#include "platform/storage/data_root.h"

namespace platform::security {

namespace fs = std::filesystem;

namespace {

// Sizes in bytes. They fix the layout of sealed values, so a change here would make values already
// stored unreadable.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Start of the key file, which holds these 4 bytes and the 32 key bytes, 36 in all.
constexpr char kKeyFileMagic[4] = {'V', 'K', 'K', '1'};
constexpr const char* kKeyFileName = "data-protection.key";
// GCM covers these bytes with the tag without storing them in the ciphertext. Seal and Open must
// feed the same ones, or the tag check fails.
constexpr unsigned char kAad[4] = {'v', 'k', 'p', '1'};

using Key = std::array<unsigned char, kKeySize>;

// ---------------------------------------------------------------- base64

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Serves both sealed values and the key's copy in the keyring. A 32-byte key gives 44 characters:
// ten full groups, then a two-byte tail with one '='.
std::string Base64Encode(const unsigned char* p, std::size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    // No mask is needed here: v has at most 24 bits, so the shift leaves six.
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  if (n - i == 1) {
    unsigned v = p[i] << 16;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (n - i == 2) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8);
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

int B64Value(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

// Strict: canonical padding, no stray characters, unused bits zero.
template <class Char>
std::optional<std::vector<std::uint8_t>> Base64Decode(std::basic_string_view<Char> s) {
  // Empty text passes this test and decodes to an empty vector, not to a failure.
  if (s.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(s.size() / 4 * 3);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    const bool last = i + 4 == s.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char16_t c = static_cast<char16_t>(s[i + k]);
      // '=' counts as padding only in the last two places of the last group. Elsewhere it falls
      // through to B64Value, which gives -1, and the decoding fails.
      if (c == u'=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad != 0) return std::nullopt;  // data after padding
      v[k] = B64Value(c);
      if (v[k] < 0) return std::nullopt;
    }
    unsigned bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>((bits >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    // Refuses a last group whose dropped bits are set. "TQ==" gives 0x4D0000 and passes, while
    // "TR==" gives 0x4D1000 and fails, so a byte sequence has just one accepted spelling.
    if ((pad == 1 && (bits & 0xFF) != 0) || (pad == 2 && (bits & 0xFFFF) != 0)) return std::nullopt;
  }
  return out;
}

// ---------------------------------------------------------------- key location

std::mutex g_lock;
// Empty until a load succeeds. CurrentKey fills it, and the two test hooks wipe and reset it.
std::optional<Key> g_key;
// Says where g_key came from, so it means something only once g_key is set.
KeyStoreKind g_kind = KeyStoreKind::File;
// When not empty, it overrides the environment's folders and also switches the keyring off.
fs::path g_test_dir;

// Being noreturn, it can end a function that returns a value, as in KeyDirectory.
[[noreturn]] void KeysetError(const std::string& why) { throw COMException(NTE_BAD_KEYSET, "data-protection key: " + why); }

// A variable set to the empty string counts as unset, so KeyDirectory moves on to its next choice.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != 0) ? v : nullptr;
}

// The first match wins. The caller must hold g_lock because g_test_dir is read here.
// VELKIN_KEY_DIR is used as it stands, while the other two get a subfolder: XDG_CONFIG_HOME=/a/cfg
// gives /a/cfg/velkin.
fs::path KeyDirectory() {
  if (!g_test_dir.empty()) return g_test_dir;
  if (const char* d = Env("VELKIN_KEY_DIR")) return d;
  if (const char* x = Env("XDG_CONFIG_HOME")) return fs::path(x) / "velkin";
  if (const char* h = Env("HOME")) return fs::path(h) / ".config" / "velkin";
  KeysetError("no configuration folder (HOME is not set)");
}

bool KeyringAllowed() {
#if defined(VELKIN_HAVE_LIBSECRET)
  // Tests and explicit key folders use the file; without a session bus no
  // Secret Service can answer (and none is started on our behalf).
  return g_test_dir.empty() && Env("VELKIN_KEY_DIR") == nullptr && Env("VELKIN_NO_KEYRING") == nullptr &&
         Env("DBUS_SESSION_BUS_ADDRESS") != nullptr;
#else
  // Built without libsecret, the key file is the only store.
  return false;
#endif
}

// Compares whole path components, so /data2/k is not inside /data, which a plain text prefix test
// would get wrong. Equal paths count as inside. weakly_canonical resolves links in the part that
// exists, so it also works for a key file not yet created; if it fails, the purely textual normal
// form is used.
bool IsInside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) a = inner.lexically_normal();
  fs::path b = fs::weakly_canonical(outer, ec);
  if (ec) b = outer.lexically_normal();
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// ---------------------------------------------------------------- key file

std::optional<Key> ReadKeyFile(const fs::path& path, bool* damaged) {
  *damaged = false;
  // O_NOFOLLOW makes the call fail when the file itself is a symbolic link. A missing file is no
  // error: an empty result with *damaged still false tells LoadKeyFromFile to create one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    KeysetError("cannot open the key file (" + std::string(std::strerror(errno)) + ")");
  }
  struct stat st {};
  // These tests use the open descriptor and not the path, so they describe the very file that is
  // read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    KeysetError("the key file is not a regular file of this user");
  }
  // Only the owner may read the key.
  if ((st.st_mode & 0077) != 0) (void)::fchmod(fd, 0600);
  // One byte more than a valid file holds. A file that is too long then yields 37 bytes and fails
  // the exact test for 36.
  unsigned char buf[sizeof kKeyFileMagic + kKeySize + 1];
  std::size_t got = 0;
  // read may deliver less than asked, so the loop goes on until the buffer is full or the file
  // ends. A call interrupted by a signal is repeated.
  while (got < sizeof buf) {
    ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != sizeof kKeyFileMagic + kKeySize || std::memcmp(buf, kKeyFileMagic, sizeof kKeyFileMagic) != 0) {
    OPENSSL_cleanse(buf, sizeof buf);
    *damaged = true;
    return std::nullopt;
  }
  Key key;
  std::memcpy(key.data(), buf + sizeof kKeyFileMagic, kKeySize);
  // The stack buffer holds a second copy of the key, so it is wiped before returning.
  OPENSSL_cleanse(buf, sizeof buf);
  return key;
}

// A folder that is already there keeps its mode; one made here gets 0700.
void EnsureDirectory(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return;
  fs::create_directories(dir, ec);
  if (ec) KeysetError("cannot create the key folder (" + ec.message() + ")");
  ::chmod(dir.c_str(), 0700);
}

// Creates the key file, or reads the one that another process created first.
Key CreateKeyFile(const fs::path& path) {
  EnsureDirectory(path.parent_path());
  Key key;
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) KeysetError("no random data");
  // The temporary file sits beside the target because link() works only within one file system.
  // mkstemp writes the real name over the X's in tmpl, which link and unlink use later.
  std::string tmpl = (path.parent_path() / ".data-protection.key.XXXXXX").string();
  int fd = ::mkstemp(tmpl.data());  // mode 0600
  if (fd < 0) KeysetError("cannot write the key file (" + std::string(std::strerror(errno)) + ")");
  unsigned char buf[sizeof kKeyFileMagic + kKeySize];
  std::memcpy(buf, kKeyFileMagic, sizeof kKeyFileMagic);
  std::memcpy(buf + sizeof kKeyFileMagic, key.data(), kKeySize);
  std::size_t put = 0;
  while (put < sizeof buf) {
    ssize_t n = ::write(fd, buf + put, sizeof buf - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  OPENSSL_cleanse(buf, sizeof buf);
  // The content must be complete and flushed before link() gives the file its final name, so
  // another process finds either no key file or a whole one.
  const bool ok = put == sizeof buf && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(tmpl.c_str());
    KeysetError("cannot write the key file");
  }
  // link() never replaces: when another process put its key in place first,
  // that key is the one everybody uses.
  const int linked = ::link(tmpl.c_str(), path.c_str());
  // Saved at once, because the unlink below may change errno.
  const int link_errno = errno;
  ::unlink(tmpl.c_str());
  if (linked != 0) {
    // EEXIST means that another process was first; its key is read and returned in place of this
    // one. Two processes keeping different keys could not open each other's values.
    if (link_errno != EEXIST) KeysetError("cannot put the key file in place (" + std::string(std::strerror(link_errno)) + ")");
    bool damaged = false;
    std::optional<Key> theirs = ReadKeyFile(path, &damaged);
    if (!theirs) KeysetError("the key file written by another process is unreadable");
    OPENSSL_cleanse(key.data(), key.size());
    return *theirs;
  }
  // Flushing the folder makes the new directory entry itself durable. Failure is ignored, as the
  // key file is already in place.
  if (int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return key;
}

// A readable key is returned, a missing file leads straight to CreateKeyFile, and a damaged one is
// moved aside first. The move has to come first because link() in CreateKeyFile refuses a name
// that exists.
Key LoadKeyFromFile(const fs::path& path) {
  bool damaged = false;
  if (std::optional<Key> key = ReadKeyFile(path, &damaged)) return *key;
  if (damaged) {
    // A damaged key opens nothing; keep it aside for inspection and start anew.
    std::error_code ec;
    // An earlier ".damaged" file is replaced by this one.
    fs::rename(path, fs::path(path.string() + ".damaged"), ec);
    if (ec) KeysetError("the key file is damaged and cannot be moved aside");
  }
  return CreateKeyFile(path);
}

// ---------------------------------------------------------------- keyring

#if defined(VELKIN_HAVE_LIBSECRET)

const SecretSchema* KeyringSchema() {
  // Built on the first call and kept for the life of the process, so the returned pointer stays
  // valid. The zero fill leaves the next attribute name null, which ends the attribute list.
  static const SecretSchema schema = [] {
    SecretSchema s;
    std::memset(&s, 0, sizeof s);
    s.name = "org.velkin.DataProtection";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "purpose";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// Lookup and store must pass the same value, or a stored key would not be found again.
constexpr const char* kKeyringPurpose = "data-protection-key";

// The key kept in the keyring: nothing when the keyring cannot be reached or
// holds no key; a new key is stored there when it holds none.
std::optional<Key> LoadKeyFromKeyring() {
  GError* error = nullptr;
  // Two kinds of null result must be told apart: with an error the keyring could not be asked and
  // nothing is stored there, without one it answered that it holds no key.
  gchar* found = secret_password_lookup_sync(KeyringSchema(), nullptr, &error, "purpose", kKeyringPurpose, nullptr);
  if (error != nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  if (found != nullptr) {
    auto bytes = Base64Decode(std::string_view(found));
    secret_password_free(found);
    // Only text that decodes to exactly 32 bytes is taken as the key.
    if (bytes && bytes->size() == kKeySize) {
      Key key;
      std::memcpy(key.data(), bytes->data(), kKeySize);
      OPENSSL_cleanse(bytes->data(), bytes->size());
      return key;
    }
    return std::nullopt;  // not ours to overwrite: fall back to the file
  }
  Key key;
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return std::nullopt;
  // The keyring call takes a null-terminated string, and raw key bytes may contain zeros, so the
  // key is stored as base64.
  std::string text = Base64Encode(key.data(), key.size());
  const gboolean stored = secret_password_store_sync(KeyringSchema(), SECRET_COLLECTION_DEFAULT,
                                                     "Velkin data protection key", text.c_str(), nullptr, &error,
                                                     "purpose", kKeyringPurpose, nullptr);
  OPENSSL_cleanse(text.data(), text.size());
  if (error != nullptr) g_error_free(error);
  // A key that was not stored must not be used: the next process could not find it, and values
  // sealed under it would be lost. The caller falls back to the file.
  if (!stored) return std::nullopt;
  return key;
}

#endif

// The user's key, loaded once.
Key CurrentKey() {
  // Held during the whole load, so two threads cannot each create a key. The result is a copy,
  // which the caller wipes after use.
  std::lock_guard<std::mutex> g(g_lock);
  if (g_key) return *g_key;
  const fs::path dir = KeyDirectory();
  const fs::path path = dir / kKeyFileName;
  // Tested before either store is touched, so a key folder under the data root stops the load even
  // if the keyring would have been used.
  if (IsInside(path, platform::storage::DataRoot())) {
    throw AccessDeniedException("the data-protection key must not be kept under the data root");
  }
  std::error_code ec;
#if defined(VELKIN_HAVE_LIBSECRET)
  // symlink_status does not follow links, so a dangling link counts as present. It then goes to
  // ReadKeyFile, which refuses it, instead of to the keyring.
  if (KeyringAllowed() && !fs::exists(fs::symlink_status(path, ec))) {
    if (std::optional<Key> key = LoadKeyFromKeyring()) {
      g_key = key;
      g_kind = KeyStoreKind::Keyring;
      return *g_key;
    }
  }
#else
  (void)KeyringAllowed;
  (void)ec;
#endif
  // If this throws, g_key stays empty and the next call tries again.
  g_key = LoadKeyFromFile(path);
  g_kind = KeyStoreKind::File;
  return *g_key;
}

// ---------------------------------------------------------------- sealing

struct CipherCtx {
  // Null when the allocation fails, which Seal and Open test before use. The destructor frees the
  // context on every way out of them.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// nonce | ciphertext | tag
std::vector<std::uint8_t> Seal(const std::uint8_t* clear, std::size_t n) {
  Key key = CurrentKey();
  // GCM ciphertext is as long as the clear text: 5 bytes give 12 + 5 + 16 = 33.
  std::vector<std::uint8_t> out(kNonceSize + n + kTagSize);
  // A fresh nonce for each call, since GCM must not use one twice under the same key. Sealing the
  // same secret twice therefore gives different output.
  bool ok = RAND_bytes(out.data(), static_cast<int>(kNonceSize)) == 1;
  CipherCtx c;
  int len = 0;
  // The chain stops at the first failure. Order matters: the cipher comes first, then the nonce
  // length, then key and nonce. The null output pointer marks kAad as additional data.
  ok = ok && c.ctx != nullptr && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
       EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
       EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), out.data()) == 1 &&
       EVP_EncryptUpdate(c.ctx, nullptr, &len, kAad, sizeof kAad) == 1;
  if (ok && n > 0) ok = EVP_EncryptUpdate(c.ctx, out.data() + kNonceSize, &len, clear, static_cast<int>(n)) == 1;
  // The final call adds no bytes in GCM, but it must run before the tag can be fetched. The tag
  // goes right after the ciphertext.
  ok = ok && EVP_EncryptFinal_ex(c.ctx, out.data() + kNonceSize + n, &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), out.data() + kNonceSize + n) == 1;
  // Done before the throw, so the key copy is wiped on failure too.
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) throw FailureException("data protection: sealing failed");
  return out;
}

// Opens nonce | ciphertext | tag; nothing when it does not open.
std::optional<std::vector<std::uint8_t>> Open(const std::uint8_t* sealed, std::size_t n) {
  // Shorter input cannot hold a nonce and a tag, and clear_len below would wrap around. Exactly 28
  // bytes is valid and stands for an empty secret.
  if (n < kNonceSize + kTagSize) return std::nullopt;
  Key key;
  try {
    // An Exception while loading the key is treated like a value that does not open, so the Try
    // calls answer Failed.
    key = CurrentKey();
  } catch (const Exception&) {
    return std::nullopt;
  }
  const std::size_t clear_len = n - kNonceSize - kTagSize;
  std::vector<std::uint8_t> out(clear_len);
  CipherCtx c;
  int len = 0;
  // The control call takes a non-const pointer, so the tag is copied out of the const input.
  std::vector<std::uint8_t> tag(sealed + kNonceSize + clear_len, sealed + n);
  bool ok = c.ctx != nullptr && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), sealed) == 1 &&
            EVP_DecryptUpdate(c.ctx, nullptr, &len, kAad, sizeof kAad) == 1;
  if (ok && clear_len > 0) {
    ok = EVP_DecryptUpdate(c.ctx, out.data(), &len, sealed + kNonceSize, static_cast<int>(clear_len)) == 1;
  }
  // The expected tag must be set before the final call, which does the check. Until that succeeds,
  // out holds unverified data, which is why it is wiped on failure.
  ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
       EVP_DecryptFinal_ex(c.ctx, out.data() + clear_len, &len) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    return std::nullopt;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- text form

String DataProtection::ProtectText(const String& clear) {
  std::string utf8 = clear.ToUtf8();
  std::vector<std::uint8_t> sealed = Seal(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
  OPENSSL_cleanse(utf8.data(), utf8.size());
  // The prefix is plain ASCII, so narrowing it loses nothing. A 5-byte secret is sealed to 33
  // bytes, and the text has 5 + 44 = 49 characters.
  std::string text(kTextPrefix.begin(), kTextPrefix.end());
  text += Base64Encode(sealed.data(), sealed.size());
  return String::FromUtf8(text);
}

// substr stops at the end of a short value, which then compares unequal instead of throwing.
bool DataProtection::IsProtectedText(std::u16string_view value) { return value.substr(0, kTextPrefix.size()) == kTextPrefix; }

UnprotectResult DataProtection::TryUnprotectText(const String& value, String* clear) {
  if (!IsProtectedText(value.View())) {
    if (clear != nullptr) *clear = value;
    return UnprotectResult::Clear;
  }
  // Done before decoding, so the Failed returns below leave the text empty. For the same reason
  // value and clear must be different objects.
  if (clear != nullptr) *clear = String();
  auto sealed = Base64Decode(value.View().substr(kTextPrefix.size()));
  if (!sealed) return UnprotectResult::Failed;
  auto opened = Open(sealed->data(), sealed->size());
  if (!opened) return UnprotectResult::Failed;
  if (clear != nullptr) {
    *clear = String::FromUtf8(std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()));
  }
  // The caller has its own copy by now, so this intermediate one is wiped.
  OPENSSL_cleanse(opened->data(), opened->size());
  return UnprotectResult::Unprotected;
}

String DataProtection::UnprotectText(const String& value) {
  String clear;
  if (TryUnprotectText(value, &clear) == UnprotectResult::Failed) {
    throw COMException(NTE_BAD_DATA, "the protected value cannot be opened with this user's key");
  }
  return clear;
}

// ---------------------------------------------------------------- bytes form

DataProtection::Bytes DataProtection::ProtectBytes(const Bytes& clear) {
  const std::vector<std::uint8_t> sealed = Seal(clear.data(), clear.size());
  // One block of the final size, filled in place (no growth of a vector
  // first sized to the four magic bytes).
  Bytes out(kBytesMagic.size() + sealed.size());
  const auto rest = std::copy(kBytesMagic.begin(), kBytesMagic.end(), out.begin());
  std::copy(sealed.begin(), sealed.end(), rest);
  return out;
}

bool DataProtection::IsProtectedBytes(const Bytes& value) {
  // The size test must come first, as std::equal would read past the end of a shorter value.
  return value.size() >= kBytesMagic.size() && std::equal(kBytesMagic.begin(), kBytesMagic.end(), value.begin());
}

UnprotectResult DataProtection::TryUnprotectBytes(const Bytes& value, Bytes* clear) {
  if (!IsProtectedBytes(value)) {
    if (clear != nullptr) *clear = value;
    return UnprotectResult::Clear;
  }
  // As in the text form, value must not be the same object as clear, because it is still read
  // below.
  if (clear != nullptr) clear->clear();
  auto opened = Open(value.data() + kBytesMagic.size(), value.size() - kBytesMagic.size());
  if (!opened) return UnprotectResult::Failed;
  // Moving hands over the buffer itself, so no second copy of the secret is left to wipe.
  if (clear != nullptr) *clear = std::move(*opened);
  return UnprotectResult::Unprotected;
}

DataProtection::Bytes DataProtection::UnprotectBytes(const Bytes& value) {
  Bytes clear;
  if (TryUnprotectBytes(value, &clear) == UnprotectResult::Failed) {
    throw COMException(NTE_BAD_DATA, "the protected value cannot be opened with this user's key");
  }
  return clear;
}

// ---------------------------------------------------------------- key store

KeyStoreKind DataProtection::KeyStore() {
  // Called only to make sure that g_kind is set. CurrentKey locks g_lock itself and a std::mutex
  // cannot be locked twice by one thread, so the lock below is taken after it returns.
  Key key = CurrentKey();
  OPENSSL_cleanse(key.data(), key.size());
  std::lock_guard<std::mutex> g(g_lock);
  return g_kind;
}

// Only works out the path: it neither loads nor creates a key, and gives the path even when the
// key lives in the keyring. Throws when no folder can be determined.
fs::path DataProtection::KeyFilePath() {
  std::lock_guard<std::mutex> g(g_lock);
  return KeyDirectory() / kKeyFileName;
}

void DataProtection::SetKeyDirectoryForTest(const fs::path& dir) {
  std::lock_guard<std::mutex> g(g_lock);
  g_test_dir = dir;
  // The cached key belongs to the previous folder. It is wiped first because reset() alone does
  // not overwrite the bytes.
  if (g_key) OPENSSL_cleanse(g_key->data(), g_key->size());
  g_key.reset();
}

// Keeps the chosen folder and leaves the stored key alone, so the next load can find the same key.
void DataProtection::ResetForTest() {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_key) OPENSSL_cleanse(g_key->data(), g_key->size());
  g_key.reset();
}

// ---------------------------------------------------------------- provider

DataProtectionProvider::DataProtectionProvider(const String& protectionDescriptor) : for_protect_(true) {
  // Works on an upper-cased copy, so "local=user" matches as well. Only ASCII letters are changed,
  // and spaces are not trimmed.
  std::u16string d(protectionDescriptor.View());
  for (auto& c : d) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  if (d != u"LOCAL=USER") throw InvalidArgumentException("unsupported protection descriptor");
}

std::vector<std::uint8_t> DataProtectionProvider::Protect(const std::vector<std::uint8_t>& data) const {
  if (!for_protect_) throw COMException(E_ILLEGAL_METHOD_CALL, "a provider without a descriptor only unprotects");
  return DataProtection::ProtectBytes(data);
}

std::vector<std::uint8_t> DataProtectionProvider::Unprotect(const std::vector<std::uint8_t>& data) const {
  // Without this test, UnprotectBytes would hand unmarked data back unchanged.
  if (!DataProtection::IsProtectedBytes(data)) throw COMException(NTE_BAD_DATA, "the data is not protected");
  return DataProtection::UnprotectBytes(data);
}

}  // namespace platform::security
