/*
 * Checks the list that remembers files and folders under tokens, from adding and looking up to the
 * size limit and a restart. Add gives out a token that the lookups take; entries keep their order
 * of insertion, and a token stays valid as a key even when its item is gone from the disk. The
 * entries are stored with the data root, so the fixture starts from an empty temporary root, and
 * the restart test lets a child process open the same root and look for them.
 */
#include "platform/storage/future_access_list.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/core/guid.h"
#include "platform/storage/application_data.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_data_root.h"
#include "tests/support/hresult_of.h"

using platform::Ref;
using platform::String;
using namespace platform::storage;

namespace {

using velkin_test::HResultOf;

class FutureAccessListTest : public ::testing::Test {
 protected:
  // The limit is static and would hold for later tests; nullopt takes the test's value away.
  void TearDown() override {
    StorageItemAccessList::SetMaximumItemsAllowedForTest(std::nullopt);
  }
  // Has to come before the two members below, which are looked up under the current data root as
  // they are initialised.
  velkin_test::TempDataRoot root_;
  Ref<StorageFolder> local_ = ApplicationData::Current()->LocalFolder();
  Ref<StorageItemAccessList> list_ = StorageApplicationPermissions::FutureAccessList();
};

}  // namespace

TEST_F(FutureAccessListTest, AddAndGetByToken) {
  auto file = local_->CreateFile(u"upload.jpg");
  auto folder = local_->CreateFolder(u"share");
  String t1 = list_->Add(Ref<IStorageItem>(file), file->Path());
  String t2 = list_->Add(Ref<IStorageItem>(folder), folder->Path());
  // Tokens made by Add parse as GUIDs, whereas AddOrReplace also takes names chosen by the caller.
  EXPECT_TRUE(platform::Guid::Parse(t1.View()).has_value()) << t1.ToUtf8();
  EXPECT_NE(t1, t2);
  EXPECT_TRUE(list_->ContainsItem(t1));
  EXPECT_FALSE(list_->ContainsItem(u"{00000000-0000-0000-0000-000000000000}"));
  EXPECT_EQ(list_->GetFile(t1)->FsPath(), file->FsPath());
  EXPECT_EQ(list_->GetFolder(t2)->FsPath(), folder->FsPath());
  EXPECT_TRUE(list_->GetItem(t2)->IsOfType(StorageItemTypes::Folder));
  // Asking for the wrong kind gives the same error as an unknown token.
  EXPECT_EQ(HResultOf([&] { list_->GetFolder(t1); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([&] { list_->GetFile(t2); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([&] { list_->GetFile(u"unknown"); }), platform::E_INVALIDARG);
  EXPECT_TRUE(list_->CheckAccess(Ref<IStorageItem>(file)));

  auto entries = list_->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Token, t1);
  EXPECT_EQ(entries[0].Metadata, file->Path());
  EXPECT_EQ(entries[1].Token, t2);

  // The file goes away: the token stays, the item is not found.
  file->Delete();
  EXPECT_TRUE(list_->ContainsItem(t1));
  // A different code from that of an unknown token: the entry is known, but the lookup finds that
  // its file is gone.
  EXPECT_EQ(HResultOf([&] { list_->GetFile(t1); }), platform::E_FILE_NOT_FOUND);

  list_->Remove(t1);
  list_->Remove(t1);  // unknown: ignored
  EXPECT_FALSE(list_->ContainsItem(t1));
  // Only the folder's entry is left; the second Remove took nothing more away.
  EXPECT_EQ(list_->Size(), 1u);
  list_->Clear();
  EXPECT_EQ(list_->Size(), 0u);
}

TEST_F(FutureAccessListTest, FullListAndEvictionOfTheFirstEntry) {
  StorageItemAccessList::SetMaximumItemsAllowedForTest(3);
  EXPECT_EQ(list_->MaximumItemsAllowed(), 3u);
  std::vector<String> tokens;
  for (int i = 0; i < 3; ++i) {
    auto f = local_->CreateFile(String::FromUtf8("f" + std::to_string(i)));
    tokens.push_back(list_->Add(Ref<IStorageItem>(f)));
  }
  auto extra = local_->CreateFile(u"extra");
  // A full list refuses the new item and does not drop an old one by itself, so making room is up
  // to the caller.
  EXPECT_EQ(HResultOf([&] { list_->Add(Ref<IStorageItem>(extra)); }), platform::E_BOUNDS);
  EXPECT_EQ(list_->Size(), 3u);
  // As the callers do: remove the first entry, then add.
  list_->Remove(list_->Entries().front().Token);
  // With f0 removed the list holds f1 and f2; the new entry goes to the end, so tokens[1] is now
  // first and t is at index 2.
  String t = list_->Add(Ref<IStorageItem>(extra), u"meta");
  auto entries = list_->Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Token, tokens[1]);
  EXPECT_EQ(entries[2].Token, t);
  EXPECT_EQ(entries[2].Metadata.ToUtf8(), "meta");
}

TEST_F(FutureAccessListTest, AddOrReplaceKeepsThePlace) {
  auto a = local_->CreateFile(u"a");
  auto b = local_->CreateFile(u"b");
  auto c = local_->CreateFolder(u"c");
  String ta = list_->Add(Ref<IStorageItem>(a));
  list_->Add(Ref<IStorageItem>(b));
  // The token named a file and now names a folder: item and metadata change, but the entry stays
  // at index 0, ahead of b.
  list_->AddOrReplace(ta, Ref<IStorageItem>(c), u"now a folder");
  EXPECT_EQ(list_->Entries()[0].Token, ta);
  EXPECT_EQ(list_->Entries()[0].Metadata.ToUtf8(), "now a folder");
  EXPECT_EQ(list_->GetFolder(ta)->FsPath(), c->FsPath());
  // A token not yet in the list is appended, so it is found at the back.
  list_->AddOrReplace(u"FileSharingFolder", Ref<IStorageItem>(c));
  EXPECT_EQ(list_->Entries().back().Token.ToUtf8(), "FileSharingFolder");
  EXPECT_EQ(HResultOf([&] { list_->AddOrReplace(u"", Ref<IStorageItem>(c)); }), platform::E_INVALIDARG);
}

// Another process (a restart of the program) finds the entries.
TEST_F(FutureAccessListTest, SurvivesARestart) {
  auto f = local_->CreateFile(u"kept.txt");
  String token = list_->Add(Ref<IStorageItem>(f), u"kept");
  // Names the test at the end of the file, so the two have to be renamed together. The child has
  // its own memory and gets only the root, the token and the expected path, so the entry it finds
  // must come from disk.
  int rc = velkin_test::RunChild("FutureAccessListChild.Check",
                                 {{"VELKIN_FAL_CHILD_ROOT", root_.Root().string()},
                                  {"VELKIN_FAL_CHILD_TOKEN", token.ToUtf8()},
                                  {"VELKIN_FAL_CHILD_PATH", f->FsPath().string()}});
  EXPECT_EQ(rc, 0);
}

// The child's half of the restart test. In an ordinary run the root variable is not set and the
// test skips itself.
TEST(FutureAccessListChild, Check) {
  const char* root = std::getenv("VELKIN_FAL_CHILD_ROOT");
  if (root == nullptr) GTEST_SKIP() << "run by FutureAccessListTest.SurvivesARestart";
  // Must come before the list is asked for, so that it is opened below the parent's root.
  SetDataRoot(root);
  auto list = StorageApplicationPermissions::FutureAccessList();
  String token = String::FromUtf8(std::getenv("VELKIN_FAL_CHILD_TOKEN"));
  ASSERT_TRUE(list->ContainsItem(token));
  // A std::string cannot be built from a null pointer, so the parent has to pass the path and the
  // token along with the root.
  EXPECT_EQ(list->GetFile(token)->FsPath().string(), std::string(std::getenv("VELKIN_FAL_CHILD_PATH")));
  ASSERT_EQ(list->Entries().size(), 1u);
  EXPECT_EQ(list->Entries()[0].Metadata.ToUtf8(), "kept");
}
