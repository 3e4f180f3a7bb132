// Platform helpers: paths taken apart, file kinds, GUIDs, the texts that
// describe the client and the device identifier kept in the settings store.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/helpers/settings_values.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "platform/core/box.h"
#include "platform/security/cryptographic_buffer.h"
#include "platform/security/hash_provider.h"
#include "platform/system/device_token.h"
#include "platform/system/display_properties.h"
#include "platform/system/package.h"
#include "tests/support/temp_data_root.h"

using platform::Guid;

namespace {

// Converts to UTF-8, so that expected values can be plain narrow literals.
std::string U8(const XOBRA_CString& s) { return platform::Utf16ToUtf8(s.View()); }

// One path with the parts expected from it. The folder is a single text that keeps its separators,
// while the folders are the separate names without them.
struct PathCase {
  const char16_t* path;
  const char* name;
  const char* extension;
  const char* baseName;
  const char* folder;
  std::vector<std::string> folders;
  bool image;
  bool media;
};

// Both separators count, and repeated ones leave no empty folder names. The extension is
// lower-cased, while name and base name keep their case. In these rows a name has an extension
// only if its dots leave exactly two non-empty pieces: clip..mp4 splits into clip and mp4, but
// movie.final.mp4 and .mp4 stay whole and are not media.
const PathCase kPathCases[] = {
    {u"C:\\pics\\photo.JPG", "photo.JPG", "jpg", "photo", "C:\\pics\\", {"C:", "pics"}, true, false},
    {u"stat/stat.tlv", "stat.tlv", "tlv", "stat", "stat/", {"stat"}, false, false},
    {u"movie.final.mp4", "movie.final.mp4", "", "movie.final.mp4", "", {}, false, false},
    {u".mp4", ".mp4", "", ".mp4", "", {}, false, false},
    {u"clip..mp4", "clip..mp4", "mp4", "clip", "", {}, false, true},
    {u"a//b\\c.txt", "c.txt", "txt", "c", "a//b\\", {"a", "b"}, false, false},
    {u"a/b/", "b", "", "b", "a/b", {"a"}, false, false},
    {u"README", "README", "", "README", "", {}, false, false},
    {u"/x/Song.WMA", "Song.WMA", "wma", "Song", "/x/", {"x"}, false, true},
    {u"d/pic.jfif", "pic.jfif", "jfif", "pic", "d/", {"d"}, true, false},
    {u"", "", "", "", "", {}, false, false},
    {u"/\\//", "", "", "", "", {}, false, false},
};

TEST(PathPartsTest, TakesPathsApart) {
  for (const auto& c : kPathCases) {
    // Names the row in each failure message, since all rows share the same checks.
    SCOPED_TRACE(platform::Utf16ToUtf8(c.path));
    XOBRA_CPathParts parts{XOBRA_CString(c.path)};
    EXPECT_EQ(U8(parts.m_name), c.name);
    EXPECT_EQ(U8(parts.m_extension), c.extension);
    EXPECT_EQ(U8(parts.m_baseName), c.baseName);
    EXPECT_EQ(U8(parts.m_folder), c.folder);
    std::vector<std::string> folders;
    for (const auto& f : parts.m_folders) folders.push_back(U8(f));
    EXPECT_EQ(folders, c.folders);
    EXPECT_EQ(XOBRA_IsImageFile(parts), c.image);
    EXPECT_EQ(XOBRA_IsMediaFile(parts), c.media);
  }
}

// Each listed extension must belong to its own kind and not to the other, so adding one to either
// list calls for a look at both.
TEST(PathPartsTest, EveryImageAndMediaExtension) {
  for (auto ext : {u"tif", u"tiff", u"gif", u"jpeg", u"jpg", u"jif", u"jfif", u"png"}) {
    XOBRA_CPathParts parts{XOBRA_CString(u"f.") + ext};
    EXPECT_TRUE(XOBRA_IsImageFile(parts)) << platform::Utf16ToUtf8(ext);
    EXPECT_FALSE(XOBRA_IsMediaFile(parts));
  }
  for (auto ext : {u"3g2", u"3gp2", u"3gp", u"3gpp", u"m4a", u"m4v", u"mp4v", u"mp4", u"mov", u"m2ts", u"asf", u"wm",
                   u"wmv", u"wma", u"aac", u"adt", u"adts", u"avi"}) {
    XOBRA_CPathParts parts{XOBRA_CString(u"f.") + ext};
    EXPECT_TRUE(XOBRA_IsMediaFile(parts)) << platform::Utf16ToUtf8(ext);
    EXPECT_FALSE(XOBRA_IsImageFile(parts));
  }
  // Unlisted types and mere beginnings of listed ones: jp and mp must not match jpg or mp4.
  for (auto other : {u"f.bmp", u"f.mkv", u"f.txt", u"f.jp", u"f.mp"}) {
    // The outer braces matter: with parentheses this line would declare a function.
    XOBRA_CPathParts parts{XOBRA_CString(other)};
    EXPECT_FALSE(XOBRA_IsImageFile(parts));
    EXPECT_FALSE(XOBRA_IsMediaFile(parts));
  }
  // The test itself is exact: an extension that was not lower-cased fails.
  XOBRA_CPathParts parts{XOBRA_CString(u"x.png")};
  // Set directly, past the lower-casing that the constructor does.
  parts.m_extension = u"PNG";
  EXPECT_FALSE(XOBRA_IsImageFile(parts));
}

TEST(GuidHelpersTest, NewEmptyAndParsed) {
  const Guid a = XOBRA_NewGuid();
  const Guid b = XOBRA_NewGuid();
  EXPECT_FALSE(XOBRA_IsEmptyGuid(a));
  EXPECT_NE(a, b);
  EXPECT_TRUE(XOBRA_IsEmptyGuid(XOBRA_EmptyGuid()));
  // The text form of a GUID includes the braces that the parser insists on, so the round trip
  // works.
  EXPECT_EQ(XOBRA_GuidFromString(a.ToString()), a);

  // Hexadecimal digits are accepted in either case. The first three groups become numbers, and the
  // last two fill Data4 byte by byte, from B3 to 9C.
  const Guid parsed = XOBRA_GuidFromString(u"{12d5e9b3-412C-4381-b3f4-AA684BD7EC9C}");
  EXPECT_EQ(parsed.Data1, 0x12D5E9B3u);
  EXPECT_EQ(parsed.Data2, 0x412Cu);
  EXPECT_EQ(parsed.Data3, 0x4381u);
  EXPECT_EQ(parsed.Data4[0], 0xB3);
  EXPECT_EQ(parsed.Data4[7], 0x9C);
  Guid oneByte;
  // A single bit in the last byte is enough to make a GUID not empty, so the check must reach the
  // end.
  oneByte.Data4[7] = 1;
  EXPECT_FALSE(XOBRA_IsEmptyGuid(oneByte));
  // Missing braces, a missing pair of digits and the letter G all give the empty GUID rather than
  // an exception. A caller detects failure with XOBRA_IsEmptyGuid.
  for (auto bad : {u"", u"12D5E9B3-412C-4381-B3F4-AA684BD7EC9C", u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9}",
                   u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9G}", u"not a guid"}) {
    EXPECT_TRUE(XOBRA_IsEmptyGuid(XOBRA_GuidFromString(bad))) << platform::Utf16ToUtf8(bad);
  }
}

// The third number is dropped, the fourth moves into its place and a 0 closes the text: 3, 1, 7, 5
// becomes 3.1.5.0. The value 65535 shows that the parts are printed unsigned.
TEST(ClientTextsTest, PackageVersionLeavesTheBuildNumberOut) {
  EXPECT_EQ(XOBRA_FormatPackageVersion(3, 1, 7, 0).ToUtf8(), "3.1.0.0");
  EXPECT_EQ(XOBRA_FormatPackageVersion(3, 1, 7, 5).ToUtf8(), "3.1.5.0");
  EXPECT_EQ(XOBRA_FormatPackageVersion(65535, 0, 1, 65535).ToUtf8(), "65535.0.65535.0");
  platform::system::Package::SetVersionForTest({2, 4, 9, 6});
  EXPECT_EQ(XOBRA_GetPackageVersionText().ToUtf8(), "2.4.6.0");
  // The version set for the test is shared state and must not reach later tests.
  platform::system::Package::ResetForTest();
}

TEST(ClientTextsTest, ProcessorArchitectureNamesTheBuild) {
  const platform::String text = XOBRA_GetProcessorArchitectureText();
  EXPECT_FALSE(text.IsEmpty());
  // Compared with the platform's own answer instead of a literal, so the test holds on whichever
  // processor it is built for.
  EXPECT_EQ(text, platform::system::ToString(platform::system::Package::Architecture()));
}

TEST(ClientTextsTest, DisplayScaleTable) {
  // Only 0, 100, 140 and 180 have a text. Other values give an empty text, even 120, which exists
  // as a resolution scale.
  const std::pair<int, const char*> table[] = {{0, "Invalid"},         {100, "Scale100Percent"}, {140, "Scale140Percent"},
                                               {180, "Scale180Percent"}, {120, ""},                {150, ""},
                                               {-1, ""}};
  for (const auto& [percent, text] : table) EXPECT_EQ(XOBRA_DisplayScaleText(percent).ToUtf8(), text) << percent;
  using platform::system::DisplayProperties;
  using platform::system::ResolutionScale;
  DisplayProperties::SetResolutionScaleForTest(ResolutionScale::Scale140Percent);
  EXPECT_EQ(XOBRA_GetDisplayScaleText().ToUtf8(), "Scale140Percent");
  DisplayProperties::SetResolutionScaleForTest(ResolutionScale::Scale120Percent);
  EXPECT_EQ(XOBRA_GetDisplayScaleText().ToUtf8(), "");
  // Withdraws the forced scale, so that later tests do not inherit it.
  DisplayProperties::SetResolutionScaleForTest(std::nullopt);
}

// --- device identifier ---

// Settings with values in memory (all the runtime asks of the store).
class ValueSettings : public XOBRA_ISettingsValues {
 public:
  // Counting the writes lets a test tell an identifier that was computed and stored from one that
  // was merely read.
  void SetValue(const platform::String& key, const platform::Ref<platform::Object>& value) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    ++sets;
    values[key.Str()] = value;
  }
  // Answers null for a missing key, and counts the call whether or not the key is found.
  platform::Ref<platform::Object> GetValue(const platform::String& key) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    ++gets;
    auto it = values.find(key.Str());
    return it == values.end() ? nullptr : it->second;
  }
  // Public so that a test can plant or clear values directly, without changing the counts.
  std::map<std::u16string, platform::Ref<platform::Object>> values;
  int gets = 0;
  int sets = 0;

 private:
  std::recursive_mutex lock_;
};

class DeviceIdTest : public ::testing::Test {
 protected:
  // Gives each test its own machine id file and an empty settings store. The file is written
  // before the platform is pointed at it, and the store that was in place is kept for the
  // destructor.
  DeviceIdTest() {
    WriteMachineId("0123456789abcdef0123456789abcdef\n");
    platform::system::SetMachineIdPathForTest(root_.Base() / "machine-id");
    previous_ = XOBRA_ExchangeSettingsValues(settings_);
  }
  // Undoes both global replacements. The body runs before root_ is destroyed, so the platform
  // stops using the file before its folder goes.
  ~DeviceIdTest() override {
    XOBRA_ExchangeSettingsValues(previous_);
    platform::system::SetMachineIdPathForTest(std::nullopt);
  }
  // Replaces the whole file. It returns void because ASSERT_TRUE needs that in order to leave the
  // function.
  void WriteMachineId(const std::string& text) {
    FILE* f = std::fopen((root_.Base() / "machine-id").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  // Works out the identifier independently, as the SHA-1 of the current device token in
  // hexadecimal. It follows the machine id file, so its value changes when the file does.
  static std::string ExpectedId() {
    const auto token = platform::system::GetDeviceToken();
    const auto sha1 = platform::security::HashAlgorithmProvider::OpenAlgorithm(u"SHA1");
    return platform::security::CryptographicBuffer::EncodeToHexString(sha1.HashData(token)).ToUtf8();
  }

  velkin_test::TempDataRoot root_;
  std::shared_ptr<ValueSettings> settings_ = std::make_shared<ValueSettings>();
  std::shared_ptr<XOBRA_ISettingsValues> previous_;
};

TEST_F(DeviceIdTest, ComputedOnceThenReadFromTheSettings) {
  const std::string id = XOBRA_GetDeviceId().ToUtf8();
  // SHA-1 gives 20 bytes, which are 40 hexadecimal digits.
  ASSERT_EQ(id.size(), 40u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id, ExpectedId());
  EXPECT_EQ(settings_->sets, 1);
  auto stored = settings_->values[u"system_unique_device_id"];
  ASSERT_TRUE(platform::is_box_of<platform::String>(stored));
  EXPECT_EQ(platform::unbox<platform::String>(stored).ToUtf8(), id);

  // The device's token changes; the stored identifier does not.
  WriteMachineId("fedcba9876543210fedcba9876543210\n");
  // Makes sure that the new file really changes the token. Otherwise the next check would pass
  // without proving that the stored value was used.
  ASSERT_NE(ExpectedId(), id);
  EXPECT_EQ(XOBRA_GetDeviceId().ToUtf8(), id);
  EXPECT_EQ(settings_->sets, 1);
  // One read that found nothing and one that found the stored identifier.
  EXPECT_EQ(settings_->gets, 2);
}

TEST_F(DeviceIdTest, DiffersBetweenDevices) {
  const std::string first = XOBRA_GetDeviceId().ToUtf8();
  // Without this the second call would answer with the stored identifier and never look at the new
  // token.
  settings_->values.clear();
  WriteMachineId("fedcba9876543210fedcba9876543210\n");
  const std::string second = XOBRA_GetDeviceId().ToUtf8();
  EXPECT_NE(first, second);
  EXPECT_EQ(second.size(), 40u);
}

// A stored text is returned without a check of its length or digits, so an identifier of another
// form stays in use and is not overwritten.
TEST_F(DeviceIdTest, StoredTextIsAnsweredAsItIs) {
  settings_->values[u"system_unique_device_id"] = platform::box(platform::String(u"kept-from-before"));
  EXPECT_EQ(XOBRA_GetDeviceId().ToUtf8(), "kept-from-before");
  EXPECT_EQ(settings_->sets, 0);
}

// A stored value of the wrong type is reported to the caller, not replaced by a newly computed
// identifier.
TEST_F(DeviceIdTest, StoredValueThatIsNoTextThrowsInvalidCast) {
  settings_->values[u"system_unique_device_id"] = platform::box(std::int32_t{5});
  EXPECT_THROW(XOBRA_GetDeviceId(), platform::InvalidCastException);
}

}  // namespace
