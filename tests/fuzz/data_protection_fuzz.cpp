// libFuzzer target: stored secrets in their protected text and bytes forms,
// read from arbitrary input as the settings store reads them. The first byte
// picks the form and whether the protected prefix is put in front; nothing
// forged opens (the fuzzer cannot make a valid seal), and a value the target
// seals itself opens back to the same secret (text with every surrogate
// paired: the seal holds UTF-8). The key is kept in a scratch
// folder of its own, never in the user's keyring.
// links: platform_security
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/security/data_protection.h"

using platform::String;
using platform::security::DataProtection;
using platform::security::UnprotectResult;

namespace {

std::filesystem::path g_keyDir;

// Whether every surrogate is paired: only such text survives the UTF-8 the
// seal is made of unchanged (an unpaired one comes back as U+FFFD).
bool WellFormed(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

void RemoveKeyDir() {
  std::error_code ignored;
  std::filesystem::remove_all(g_keyDir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_keyDir = std::filesystem::temp_directory_path() / ("velkin-fuzz-key-" + std::to_string(::getpid()));
  std::filesystem::create_directories(g_keyDir);
  DataProtection::SetKeyDirectoryForTest(g_keyDir);
  std::atexit(RemoveKeyDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t* rest = data + 1;
  const std::size_t n = size - 1;
  if ((mode & 1) == 0) {
    std::u16string units;
    if (mode & 2) units.assign(DataProtection::kTextPrefix);
    for (std::size_t i = 0; i + 1 < n; i += 2) units.push_back(static_cast<char16_t>(rest[i] | (rest[i + 1] << 8)));
    const String value(units);
    String clear;
    const UnprotectResult result = DataProtection::TryUnprotectText(value, &clear);
    if (result == UnprotectResult::Unprotected) __builtin_trap();  // a forged seal opened
    if (result == UnprotectResult::Clear && clear.View() != value.View()) __builtin_trap();
    if ((mode & 4) && WellFormed(units)) {
      String back;
      if (DataProtection::TryUnprotectText(DataProtection::ProtectText(value), &back) != UnprotectResult::Unprotected ||
          back.View() != value.View())
        __builtin_trap();
    }
  } else {
    DataProtection::Bytes value;
    if (mode & 2) value.assign(DataProtection::kBytesMagic.begin(), DataProtection::kBytesMagic.end());
    value.insert(value.end(), rest, rest + n);
    DataProtection::Bytes clear;
    const UnprotectResult result = DataProtection::TryUnprotectBytes(value, &clear);
    if (result == UnprotectResult::Unprotected) __builtin_trap();
    if (mode & 4) {
      DataProtection::Bytes back;
      if (DataProtection::TryUnprotectBytes(DataProtection::ProtectBytes(value), &back) !=
              UnprotectResult::Unprotected ||
          back != value)
        __builtin_trap();
    }
  }
  return 0;
}
