// Files of the package by application address: resolved under the package
// root only, never above it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/resources/package_root.h"
#include "platform/storage/storage_file.h"
#include "tests/support/hresult_of.h"
#include "tests/support/temp_folder.h"

namespace application_uri_file_test {
namespace {

using platform::String;
using platform::storage::StorageFile;
using velkin_test::HResultOf;

TEST(ApplicationUriFileTest, ResolvesUnderThePackageRootOnly) {
  velkin_test::TempFolder root;
  std::filesystem::create_directories(root.Path() / "Smiles");
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // written and closed before it is looked up.
  std::ofstream(root.Path() / "Smiles" / "a.gif") << "GIF89a";
  platform::resources::SetPackageRoot(root.Path());
  auto f = StorageFile::GetFileFromApplicationUri(u"ms-appx:///Smiles/a.gif");
  EXPECT_EQ(f->FsPath(), root.Path() / "Smiles" / "a.gif");
  // Dot segments never climb above the root.
  EXPECT_EQ(StorageFile::GetFileFromApplicationUri(u"ms-appx:///../Smiles/./a.gif")->FsPath(), f->FsPath());
  // The surplus dot segments are dropped at the root, so this looks for etc/passwd inside the
  // package folder. No such file was made there, hence "not found" and not the system's file.
  EXPECT_EQ(HResultOf([] { StorageFile::GetFileFromApplicationUri(u"ms-appx:///../../etc/passwd"); }),
            platform::E_FILE_NOT_FOUND);
  EXPECT_EQ(HResultOf([] { StorageFile::GetFileFromApplicationUri(u"ms-appx:///Smiles/none.gif"); }),
            platform::E_FILE_NOT_FOUND);
  // Another scheme, an empty text and a bare relative path are not application addresses, which is
  // reported differently from a missing file.
  for (const char16_t* bad : {u"file:///etc/passwd", u"", u"Smiles/a.gif"}) {
    EXPECT_EQ(HResultOf([&] { StorageFile::GetFileFromApplicationUri(String(bad)); }), platform::E_INVALIDARG);
  }
  // The package root outlives this test, so it is cleared before the temporary folder is destroyed
  // at the end of the scope.
  platform::resources::SetPackageRoot({});
}

}  // namespace
}  // namespace application_uri_file_test
