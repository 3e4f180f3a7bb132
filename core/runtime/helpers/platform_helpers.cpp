/*
 * Takes paths apart, classifies files by extension, and produces GUIDs and short texts that
 * describe the client. The file-kind tests rely on the path constructor having lower-cased the
 * extension. The device identifier is the one value that outlives a call: it is looked up in the
 * settings store first, and derived from the device token and stored there if absent.
 */
#include "core/runtime/helpers/platform_helpers.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/runtime/helpers/settings_values.h"
#include "platform/core/box.h"
#include "platform/security/cryptographic_buffer.h"
#include "platform/security/hash_provider.h"
#include "platform/system/device_token.h"
#include "platform/system/display_properties.h"
#include "platform/system/package.h"

namespace {

// Splits `text` at the units of `set` the way Tokenize does: runs of
// delimiters count as one and no empty piece results.
std::vector<XOBRA_CString> Split(const XOBRA_CString& text, const char16_t* set) {
  std::vector<XOBRA_CString> pieces;
  // Tokenize carries the position from one call to the next; a negative position or an empty piece
  // ends the loop.
  int position = 0;
  while (position >= 0) {
    XOBRA_CString piece = text.Tokenize(set, position);
    if (piece.IsEmpty()) break;
    pieces.push_back(piece);
  }
  return pieces;
}

// Entries must be lower case and without a dot, because they are compared exactly with
// m_extension.
constexpr std::array<std::u16string_view, 8> kImageExtensions = {u"tif", u"tiff", u"gif", u"jpeg",
                                                                  u"jpg", u"jif",  u"jfif", u"png"};

constexpr std::array<std::u16string_view, 18> kMediaExtensions = {
    u"3g2", u"3gp2", u"3gp", u"3gpp", u"m4a", u"m4v", u"mp4v", u"mp4", u"mov",
    u"m2ts", u"asf", u"wm",  u"wmv",  u"wma", u"aac", u"adt",  u"adts", u"avi"};

template <std::size_t N>
bool HasExtension(const XOBRA_CPathParts& parts, const std::array<std::u16string_view, N>& set) {
  if (parts.m_extension.IsEmpty()) return false;
  return std::find(set.begin(), set.end(), parts.m_extension.View()) != set.end();
}

struct ScaleText {
  std::int32_t percent;
  const char16_t* text;
};
constexpr ScaleText kScaleTexts[] = {
    {0, u"Invalid"},
    {100, u"Scale100Percent"},
    {140, u"Scale140Percent"},
    {180, u"Scale180Percent"},
};

}  // namespace

// --- path parts ---

XOBRA_CPathParts::XOBRA_CPathParts(const XOBRA_CString& path) {
  // For "C:\pics\photo.JPG" the components are "C:", "pics" and "photo.JPG". The name has 9 of the
  // 17 units, so m_folder is the first 8, "C:\pics\".
  std::vector<XOBRA_CString> components = Split(path, u"/\\");
  if (components.empty()) return;

  m_name = components.back();
  m_baseName = m_name;

  std::vector<XOBRA_CString> pieces = Split(m_name, u".");
  // Only a name with exactly two pieces has an extension. "archive.tar.gz" has three and
  // ".profile" one, so both keep the whole name as m_baseName.
  if (pieces.size() == 2) {
    m_baseName = pieces[0];
    m_extension = pieces[1];
    m_extension.MakeLower();
  }

  m_folder = path.Left(path.GetLength() - m_name.GetLength());
  // The name has already been copied out, so dropping the last component leaves just the folders.
  components.pop_back();
  m_folders = std::move(components);
}

XOBRA_CPathParts::~XOBRA_CPathParts() = default;

bool XOBRA_IsImageFile(const XOBRA_CPathParts& parts) { return HasExtension(parts, kImageExtensions); }

bool XOBRA_IsMediaFile(const XOBRA_CPathParts& parts) { return HasExtension(parts, kMediaExtensions); }

// --- GUIDs ---

platform::Guid XOBRA_NewGuid() { return platform::Guid::NewGuid(); }

platform::Guid XOBRA_EmptyGuid() { return platform::Guid(); }

bool XOBRA_IsEmptyGuid(const platform::Guid& guid) {
  const auto bytes = guid.ToBytes();
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

platform::Guid XOBRA_GuidFromString(const platform::String& text) {
  // A text that fails to parse and the text of the all-zero GUID give the same result, so callers
  // cannot tell them apart.
  return platform::Guid::Parse(text.View()).value_or(platform::Guid());
}

// --- texts that describe the client ---

platform::String XOBRA_FormatPackageVersion(std::uint16_t major, std::uint16_t minor, std::uint16_t /*build*/,
                                            std::uint16_t revision) {
  XOBRA_CString text;
  // The casts match the %u specifiers, since a variadic call does not check argument types.
  text.Format(u"%u.%u.%u.0", static_cast<unsigned>(major), static_cast<unsigned>(minor),
              static_cast<unsigned>(revision));
  return text.ToPlatformString();
}

platform::String XOBRA_GetPackageVersionText() {
  const platform::system::PackageVersion v = platform::system::Package::Version();
  return XOBRA_FormatPackageVersion(v.Major, v.Minor, v.Build, v.Revision);
}

platform::String XOBRA_GetProcessorArchitectureText() {
  return platform::system::ToString(platform::system::Package::Architecture());
}

platform::String XOBRA_DisplayScaleText(std::int32_t percent) {
  for (const auto& entry : kScaleTexts) {
    // Only an exact percentage matches; 150, for example, gives the empty text and not the nearest
    // scale.
    if (entry.percent == percent) return platform::String(entry.text);
  }
  return platform::String();
}

platform::String XOBRA_GetDisplayScaleText() {
  return XOBRA_DisplayScaleText(static_cast<std::int32_t>(platform::system::DisplayProperties::GetResolutionScale()));
}

// --- device identifier ---

platform::String XOBRA_GetDeviceId() {
  const std::shared_ptr<XOBRA_ISettingsValues> settings = XOBRA_GetSettingsValues();
  if (settings) {
    platform::Ref<platform::Object> stored = settings->GetValue(XOBRA_DeviceIdKey);
    // A stored value wins without being compared with the current token, so the identifier stays
    // the same even if the token later changes.
    if (stored) return platform::safe_cast<platform::String>(stored);
  }

  const std::vector<std::uint8_t> token = platform::system::GetDeviceToken();
  const auto sha1 = platform::security::HashAlgorithmProvider::OpenAlgorithm(u"SHA1");
  const platform::String id = platform::security::CryptographicBuffer::EncodeToHexString(sha1.HashData(token));

  // Without a settings store the identifier is still returned, but it is derived again on each
  // call.
  if (settings) settings->SetValue(XOBRA_DeviceIdKey, platform::box(id));
  return id;
}
