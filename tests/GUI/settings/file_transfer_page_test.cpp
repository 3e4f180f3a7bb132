// The file-transfer settings page against the real GUI and root dispatchers:
// each download-type entry writes its type, the settings object posts the
// four file-sharing keys and the core stores the type.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "GUI/files/settings_page_file_transfer.h"
#include "GUI/settings/file_sharing_settings.h"
#include "GUI/settings/settings_pages.h"
#include "tests/GUI/settings/screens_fixture.h"

namespace file_transfer_page_test {
namespace {

using platform::Ref;

class FileTransferPageTest : public screens_test::ScreensTest {
 protected:
  FileTransferPageTest() {
    Start();
    RecordPosts();
  }
};

TEST_F(FileTransferPageTest, EachEntryWritesItsTypeWhichTheCoreStores) {
  auto page = platform::as<GUI::SettingsPageFileTransfer>(GUI::CreateSettingsPage(u"file_transfer"));
  ASSERT_TRUE(page && page->mpDownloadTypeSelect);
  Settle();
  // Opening the page shows the stored type and writes nothing.
  EXPECT_EQ(page->mpDownloadTypeSelect->SelectedIndex(), 2);
  EXPECT_TRUE(TakePosts().empty());
  const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 1}, {1, 0}, {2, 2}};
  for (const auto& [position, type] : cases) {
    SCOPED_TRACE(position);
    page->mpDownloadTypeSelect->SelectedIndex(position);
    Settle();
    auto posted = TakePosts();
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(posted, (std::vector<std::string>{"FileSharingAskWhereToSave", "FileSharingFolder",
                                                "FileSharingFolderPath", "FileSharingSaveType"}));
    EXPECT_EQ(platform::try_unbox<std::int32_t>(Stored(u"FileSharingSaveType")), type);
    EXPECT_EQ(Settings().FileSharingSettings()->FileSharingSaveType(), type);
  }
}

}  // namespace
}  // namespace file_transfer_page_test
