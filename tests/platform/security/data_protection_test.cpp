/*
 * Exercises the sealing of text and bytes under a key kept in a private file: round trips, key
 * file handling, damaged input, and the exact stored form checked against OpenSSL directly. A
 * sealed value carries a marker, a 12-byte nonce, the ciphertext and a 16-byte tag; the text form
 * wraps the part after its marker in base64. The process holds a loaded key between calls, so a
 * test that changes the key file or folder must reset that state before the change takes effect.
 * The fixture steers the key location through an environment variable and the data root through a
 * setter.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "platform/core/exception.h"
#include "platform/security/data_protection.h"
#include "platform/storage/data_root.h"
#include "tests/support/hresult_of.h"
#include "tests/support/hex_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

using velkin_test::HResultOf;

namespace fs = std::filesystem;
using platform::String;
using platform::security::DataProtection;
using platform::security::DataProtectionProvider;
using platform::security::KeyStoreKind;
using platform::security::UnprotectResult;
using velkin_test::Bytes;

// EVP_EncodeBlock writes a zero byte after the text, hence the extra 1 in the size, but leaves it
// out of its result. Seven bytes need 4 * 3 + 1 = 13 characters of room and come back as 12.
std::string B64(const Bytes& b) {
  std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(), static_cast<int>(b.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Takes well-formed base64 only, as the decoded count is used directly as a size. A buffer as long
// as the text is more than enough, since four characters give three bytes.
Bytes FromB64(const std::string& s) {
  Bytes out(s.size());
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  out.resize(static_cast<std::size_t>(n));
  // EVP_DecodeBlock keeps the zero bytes that the padding stands for.
  std::size_t pad = (s.size() >= 2 && s[s.size() - 2] == '=') ? 2 : (!s.empty() && s.back() == '=' ? 1 : 0);
  // "Zg==" decodes to three bytes, and the two padding signs take two away, leaving the single
  // byte "f".
  out.resize(out.size() - pad);
  return out;
}

// Every test gets a fresh data root and a fresh key folder beside it (never
// the keyring: there is no session bus in CI and tests must not touch the
// user's own keys).
class DataProtectionTest : public ::testing::Test {
 protected:
  // The key folder is only named here, not created, so the first use has to make it. The empty
  // test override leaves VELKIN_KEY_DIR in charge, which is why the key later turns up under
  // key_dir_.
  void SetUp() override {
    folder_ = std::make_unique<velkin_test::TempFolder>();
    base_ = folder_->Path();
    key_dir_ = base_ / "config" / "velkin";
    platform::storage::SetDataRoot(base_ / "data");
    setenv("VELKIN_KEY_DIR", key_dir_.c_str(), 1);
    DataProtection::SetKeyDirectoryForTest({});
  }
  // The key state and both locations are reset before the folder goes away, so the next test does
  // not start with paths into a deleted tree. The error_code form of remove_all reports trouble
  // without throwing.
  void TearDown() override {
    DataProtection::SetKeyDirectoryForTest({});
    unsetenv("VELKIN_KEY_DIR");
    platform::storage::SetDataRoot({});
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Setting the variable alone is not enough while a key is already loaded; the reset makes the
  // next call look in the new folder. Files in the old folder stay, so a test can switch back.
  void UseKeyDir(const fs::path& dir) {
    setenv("VELKIN_KEY_DIR", dir.c_str(), 1);
    DataProtection::ResetForTest();
  }

  std::unique_ptr<velkin_test::TempFolder> folder_;
  fs::path base_;
  fs::path key_dir_;
};

TEST_F(DataProtectionTest, ProtectsTextAndOpensIt) {
  const String secret(u"p\u00e4ss w\u043ed \U0001F600");
  String sealed = DataProtection::ProtectText(secret);
  EXPECT_TRUE(DataProtection::IsProtectedText(sealed.View()));
  EXPECT_EQ(sealed.View().substr(0, 5), std::u16string_view(u"vkp1:"));
  EXPECT_EQ(sealed.View().find(u"p\u00e4ss"), std::u16string_view::npos);
  // nonce | ciphertext of the UTF-8 text | tag
  Bytes raw = FromB64(sealed.ToUtf8().substr(5));
  // The cipher adds no padding, so the length follows from the text: this secret takes 15 bytes in
  // UTF-8, giving 12 + 15 + 16 = 43.
  EXPECT_EQ(raw.size(), 12 + secret.ToUtf8().size() + 16);
  // A fresh nonce each time.
  EXPECT_NE(DataProtection::ProtectText(secret), sealed);

  String clear;
  EXPECT_EQ(DataProtection::TryUnprotectText(sealed, &clear), UnprotectResult::Unprotected);
  EXPECT_EQ(clear, secret);
  EXPECT_EQ(DataProtection::UnprotectText(sealed), secret);
  // The empty secret is protected too.
  EXPECT_EQ(DataProtection::UnprotectText(DataProtection::ProtectText(String())), String());
  // The key is read once and found again by a later reader (another process).
  DataProtection::ResetForTest();
  EXPECT_EQ(DataProtection::UnprotectText(sealed), secret);
}

TEST_F(DataProtectionTest, ClearValuesPassThroughAsClear) {
  // The marker is matched exactly: "vkp1" lacks the colon and "VKP1:abc" has the wrong case, so
  // both count as clear text. Starting from "junk" proves that the output is overwritten, even by
  // an empty value.
  for (const char16_t* value : {u"", u"plain password", u"vkp1", u"VKP1:abc"}) {
    String clear(u"junk");
    EXPECT_EQ(DataProtection::TryUnprotectText(value, &clear), UnprotectResult::Clear);
    EXPECT_EQ(clear, String(value));
    EXPECT_EQ(DataProtection::UnprotectText(value), String(value));
  }
}

TEST_F(DataProtectionTest, KeyFileIsPrivateAndOutsideTheDataRoot) {
  DataProtection::ProtectText(u"x");
  EXPECT_EQ(DataProtection::KeyStore(), KeyStoreKind::File);
  fs::path key = DataProtection::KeyFilePath();
  EXPECT_EQ(key.parent_path(), key_dir_);
  struct stat st {};
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The file holds a 4-byte header and the 32-byte key, nothing more.
  EXPECT_EQ(st.st_size, 36);
  ASSERT_EQ(stat(key_dir_.c_str(), &st), 0);
  // Only the bits of group and others are tested; the owner's bits may be whatever makes the
  // folder usable.
  EXPECT_EQ(st.st_mode & 0077, 0u);
  // The trailing slash keeps a sibling such as "data-old" from counting as inside "data". Both
  // paths are canonical first, so a symbolic link cannot hide that the key lies under the root.
  const std::string root = fs::weakly_canonical(platform::storage::DataRoot()).string() + "/";
  EXPECT_NE(fs::weakly_canonical(key).string().rfind(root, 0), 0u);
  // Nothing of the key lands under the data root.
  for (const auto& e : fs::recursive_directory_iterator(platform::storage::DataRoot())) {
    EXPECT_EQ(e.path().filename().string().find("key"), std::string::npos) << e.path();
  }
}

TEST_F(DataProtectionTest, KeyFolderUnderTheDataRootIsRefused) {
  UseKeyDir(platform::storage::DataRoot() / "keys");
  EXPECT_EQ(HResultOf([] { DataProtection::ProtectText(u"x"); }), platform::E_ACCESSDENIED);
  // The refusal has to come before anything is written: throwing after creating the file would
  // leave a key beside the data it protects.
  EXPECT_FALSE(fs::exists(platform::storage::DataRoot() / "keys" / "data-protection.key"));
}

TEST_F(DataProtectionTest, LooseKeyFileModeIsTightened) {
  DataProtection::ProtectText(u"x");
  fs::path key = DataProtection::KeyFilePath();
  ASSERT_EQ(chmod(key.c_str(), 0644), 0);
  // Without the reset, the next call could go on with the key in memory and not open the file, so
  // its mode would stay 0644.
  DataProtection::ResetForTest();
  DataProtection::ProtectText(u"y");
  struct stat st {};
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DataProtectionTest, ValueOfAnotherKeyFailsDistinctly) {
  const String sealed = DataProtection::ProtectText(u"secret");
  const Bytes sealed_bytes = DataProtection::ProtectBytes({1, 2, 3});
  // This folder does not hold the first key, so values sealed earlier meet a different one.
  UseKeyDir(base_ / "other-device");
  String clear(u"junk");
  EXPECT_EQ(DataProtection::TryUnprotectText(sealed, &clear), UnprotectResult::Failed);
  // Failure empties the output instead of leaving "junk" or handing back the sealed text, and the
  // separate result value lets a caller tell it from a clear value. The throwing form reports the
  // same case as NTE_BAD_DATA.
  EXPECT_EQ(clear, String());
  EXPECT_EQ(HResultOf([&] { DataProtection::UnprotectText(sealed); }), platform::security::NTE_BAD_DATA);
  Bytes out{9};
  EXPECT_EQ(DataProtection::TryUnprotectBytes(sealed_bytes, &out), UnprotectResult::Failed);
  EXPECT_TRUE(out.empty());
  // The first key is still on disk and still opens its values.
  UseKeyDir(key_dir_);
  EXPECT_EQ(DataProtection::UnprotectText(sealed), String(u"secret"));
}

TEST_F(DataProtectionTest, DamagedValuesFail) {
  const std::string sealed = DataProtection::ProtectText(u"secret").ToUtf8();
  Bytes raw = FromB64(sealed.substr(5));
  // Nonce, at least one byte of cipher text past the one flipped, and the tag.
  ASSERT_GT(raw.size(), 28u);
  // Encoding the altered bytes afresh keeps the base64 valid, so these cases get past the decoder
  // and must fail on length or on the tag.
  auto with = [](Bytes b) { return String::FromUtf8("vkp1:" + B64(b)); };
  Bytes flipped_ct = raw;
  // Bytes 0 to 11 are the nonce, so index 12 is the first byte of ciphertext. With six bytes of
  // text, raw holds 12 + 6 + 16 = 34.
  flipped_ct[12] ^= 1;
  Bytes flipped_tag = raw;
  flipped_tag.back() ^= 0x80;
  Bytes flipped_nonce = raw;
  flipped_nonce[0] ^= 1;
  Bytes truncated(raw.begin(), raw.end() - 1);
  // Nonce and tag alone take 28 bytes, so 27 cannot hold even an empty secret.
  Bytes too_short(raw.begin(), raw.begin() + 27);
  // The later entries damage the text form itself: nothing after the marker, foreign characters,
  // and a length that is no longer a multiple of four. As the marker is still there, the result
  // must be Failed and not Clear.
  const String damaged[] = {with(flipped_ct),
                            with(flipped_tag),
                            with(flipped_nonce),
                            with(truncated),
                            with(too_short),
                            String(u"vkp1:"),
                            String(u"vkp1:not base64!"),
                            String::FromUtf8(sealed + "="),
                            String::FromUtf8(sealed.substr(0, sealed.size() - 1)),
                            String::FromUtf8(sealed + " ")};
  for (const String& value : damaged) {
    SCOPED_TRACE(value.ToUtf8());
    String clear;
    EXPECT_EQ(DataProtection::TryUnprotectText(value, &clear), UnprotectResult::Failed);
    EXPECT_TRUE(clear.IsEmpty());
  }
}

// The stored form, sealed here independently with OpenSSL under a key file
// written by hand: "VKK1" + 32 key bytes; "vkp1:" + base64(nonce|ct|tag),
// additional data "vkp1".
TEST_F(DataProtectionTest, ReadsTheDocumentedFormWrittenByHand) {
  // No call has used the key folder yet, so it has to be made here before the file can be written.
  fs::create_directories(key_dir_);
  Bytes key(32);
  for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i);
  {
    // The enclosing block closes the stream, which flushes all 36 bytes to disk before the key is
    // loaded below.
    std::ofstream f(key_dir_ / "data-protection.key", std::ios::binary);
    f.write("VKK1", 4);
    f.write(reinterpret_cast<const char*>(key.data()), 32);
  }
  chmod((key_dir_ / "data-protection.key").c_str(), 0600);
  DataProtection::ResetForTest();

  const std::string clear = "hunter2";
  Bytes nonce = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};
  Bytes ct(clear.size());
  Bytes tag(16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  // No nonce length is set because OpenSSL's default for GCM is 12 bytes, the length used here.
  ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()), 1);
  // A null output buffer marks these four bytes as additional data: the tag covers them, but they
  // are not encrypted. They must go in before the text.
  ASSERT_EQ(EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>("vkp1"), 4), 1);
  ASSERT_EQ(EVP_EncryptUpdate(ctx, ct.data(), &len, reinterpret_cast<const unsigned char*>(clear.data()),
                              static_cast<int>(clear.size())),
            1);
  // GCM produces no further bytes here, but the call completes the tag and so must come before the
  // tag is fetched.
  ASSERT_EQ(EVP_EncryptFinal_ex(ctx, ct.data() + len, &len), 1);
  ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()), 1);
  EVP_CIPHER_CTX_free(ctx);

  Bytes blob = nonce;
  blob.insert(blob.end(), ct.begin(), ct.end());
  blob.insert(blob.end(), tag.begin(), tag.end());
  EXPECT_EQ(DataProtection::UnprotectText(String::FromUtf8("vkp1:" + B64(blob))), String(u"hunter2"));
  // The bytes form starts with the four marker letters without a colon and then holds the raw blob
  // without base64. The same blob opens in both forms, so the additional data is the same too.
  Bytes bytes_form = {'v', 'k', 'p', '1'};
  bytes_form.insert(bytes_form.end(), blob.begin(), blob.end());
  Bytes opened = DataProtection::UnprotectBytes(bytes_form);
  EXPECT_EQ(std::string(opened.begin(), opened.end()), clear);
  // And what we seal opens with the same independent reading.
  Bytes ours = FromB64(DataProtection::ProtectText(u"abc").ToUtf8().substr(5));
  ASSERT_EQ(ours.size(), 12u + 3u + 16u);
  ctx = EVP_CIPHER_CTX_new();
  Bytes out(3);
  ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), ours.data()), 1);
  ASSERT_EQ(EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>("vkp1"), 4), 1);
  ASSERT_EQ(EVP_DecryptUpdate(ctx, out.data(), &len, ours.data() + 12, 3), 1);
  // The tag follows 12 bytes of nonce and 3 of ciphertext, hence offset 15. It has to be set
  // before the final call, which returns 1 only if the tag matches.
  ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, ours.data() + 15), 1);
  EXPECT_EQ(EVP_DecryptFinal_ex(ctx, out.data() + 3, &len), 1);
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
}

TEST_F(DataProtectionTest, DamagedKeyFileIsSetAsideAndReplaced) {
  fs::create_directories(key_dir_);
  {
    std::ofstream f(key_dir_ / "data-protection.key", std::ios::binary);
    f << "short";
  }
  chmod((key_dir_ / "data-protection.key").c_str(), 0600);
  DataProtection::ResetForTest();
  String sealed = DataProtection::ProtectText(u"x");
  EXPECT_EQ(DataProtection::UnprotectText(sealed), String(u"x"));
  // The unreadable file is renamed, not deleted, so its content can still be examined. A complete
  // 36-byte key file takes its place.
  EXPECT_TRUE(fs::exists(key_dir_ / "data-protection.key.damaged"));
  EXPECT_EQ(fs::file_size(key_dir_ / "data-protection.key"), 36u);
}

TEST_F(DataProtectionTest, BytesFormAndProvider) {
  // The letters "vk" at the end check that part of the marker in the wrong place does not make
  // clear bytes look protected.
  const Bytes clear = {0, 1, 2, 0xFF, 'v', 'k'};
  Bytes sealed = DataProtection::ProtectBytes(clear);
  EXPECT_TRUE(DataProtection::IsProtectedBytes(sealed));
  EXPECT_EQ(sealed.size(), 4 + 12 + clear.size() + 16);
  EXPECT_EQ(DataProtection::UnprotectBytes(sealed), clear);
  Bytes out;
  EXPECT_EQ(DataProtection::TryUnprotectBytes(clear, &out), UnprotectResult::Clear);
  EXPECT_EQ(out, clear);

  auto protector = platform::make<DataProtectionProvider>(u"LOCAL=user");
  // Made without a descriptor, a provider can open values but not protect them; Protect then gives
  // E_ILLEGAL_METHOD_CALL. It opens what the other provider sealed, since the key does not belong
  // to either object.
  auto opener = platform::make<DataProtectionProvider>();
  Bytes p = protector->Protect(clear);
  EXPECT_EQ(opener->Unprotect(p), clear);
  // The provider is stricter than TryUnprotectBytes above: bytes without the marker are an error
  // here, not passed through as clear.
  EXPECT_EQ(HResultOf([&] { opener->Unprotect(clear); }), platform::security::NTE_BAD_DATA);
  EXPECT_EQ(HResultOf([&] { opener->Protect(clear); }), platform::E_ILLEGAL_METHOD_CALL);
  EXPECT_EQ(HResultOf([] { DataProtectionProvider(u"LOCAL=machine"); }), platform::E_INVALIDARG);
  // Marker and nonce take bytes 0 to 15, so index 20 lies in the ciphertext, and the change must
  // be caught by the tag.
  p[20] ^= 4;
  EXPECT_EQ(HResultOf([&] { opener->Unprotect(p); }), platform::security::NTE_BAD_DATA);
}

// The first uses from several threads at once load one key.
TEST_F(DataProtectionTest, ConcurrentFirstUseSharesOneKey) {
  // The vector has its full size before the threads start, and each thread writes only its own
  // element, so no lock is needed. The index is captured by value because the loop goes on
  // changing it.
  std::vector<String> sealed(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &sealed] { sealed[t] = DataProtection::ProtectText(String::FromUtf8(std::to_string(t))); });
  }
  for (auto& th : threads) th.join();
  // After the reset the key has to come from storage. Had one thread sealed with a key of its own
  // that another then replaced, its value would not open below.
  DataProtection::ResetForTest();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(DataProtection::UnprotectText(sealed[t]), String::FromUtf8(std::to_string(t)));
}

}  // namespace
