/*
 * Reports the version and processor architecture of the running build. The version text is parsed
 * once and kept, but a version set for tests takes precedence until it is reset; that override
 * sits behind a mutex, while the architecture is settled by the preprocessor.
 */
#include "platform/system/package.h"

#include <mutex>
#include <optional>
#include <string>

namespace platform::system {

namespace {

std::mutex g_version_lock;
std::optional<PackageVersion> g_test_version;

// The version the build stamps in (VELKIN_VERSION on the compiler's command
// line); a build without it reports 0.0.0.
#ifdef VELKIN_VERSION
constexpr const char* kBuiltPackageVersion = VELKIN_VERSION;
#else
constexpr const char* kBuiltPackageVersion = "0.0.0";
#endif

}  // namespace

// The switch has no default, so a value outside the enumeration, say 7, drops through to the
// numeric text "7".
String ToString(ProcessorArchitecture architecture) {
  switch (architecture) {
    case ProcessorArchitecture::X86: return String(u"X86");
    case ProcessorArchitecture::Arm: return String(u"Arm");
    case ProcessorArchitecture::X64: return String(u"X64");
    case ProcessorArchitecture::Neutral: return String(u"Neutral");
    case ProcessorArchitecture::Arm64: return String(u"Arm64");
    case ProcessorArchitecture::X86OnArm64: return String(u"X86OnArm64");
    case ProcessorArchitecture::Unknown: return String(u"Unknown");
  }
  return String::FromUtf8(std::to_string(static_cast<std::int32_t>(architecture)));
}

PackageVersion ParsePackageVersion(const char* text) {
  std::uint16_t parts[4] = {0, 0, 0, 0};
  int index = 0;
  std::uint32_t value = 0;
  bool digits = false;
  for (const char* p = text ? text : "";; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Checked after each digit, so value reaches at most 65535 * 10 + 9 before a refusal and
      // cannot wrap.
      if (value > 65535) return {};
      digits = true;
    } else if (c == '.' || c == 0) {
      if (!digits || index >= 4) return {};
      parts[index++] = static_cast<std::uint16_t>(value);
      value = 0;
      digits = false;
      if (c == 0) break;
    } else {
      return {};
    }
  }
  return PackageVersion{parts[0], parts[1], parts[2], parts[3]};
}

PackageVersion Package::Version() {
  {
    std::lock_guard<std::mutex> g(g_version_lock);
    if (g_test_version) return *g_test_version;
  }
  // Initialised on the first call that finds no override; later calls reuse the parsed value.
  static const PackageVersion built = ParsePackageVersion(kBuiltPackageVersion);
  return built;
}

ProcessorArchitecture Package::Architecture() {
#if defined(__x86_64__)
  return ProcessorArchitecture::X64;
#elif defined(__i386__)
  return ProcessorArchitecture::X86;
#elif defined(__aarch64__)
  return ProcessorArchitecture::Arm64;
#elif defined(__arm__)
  return ProcessorArchitecture::Arm;
#else
  return ProcessorArchitecture::Unknown;
#endif
}

void Package::SetVersionForTest(const PackageVersion& version) {
  std::lock_guard<std::mutex> g(g_version_lock);
  g_test_version = version;
}

void Package::ResetForTest() {
  std::lock_guard<std::mutex> g(g_version_lock);
  g_test_version.reset();
}

}  // namespace platform::system
