/*
 * Exercises the folder and file objects of the storage layer on a real directory tree, from
 * creation and lookup to copying, renaming and deletion. Each test starts in the local folder of a
 * fresh data root, and many look at the disk through std::filesystem as well, so that the layer is
 * not judged by its own answers alone. Expected failures go through HResultOf, which runs a call
 * and yields its error code. File and folder objects stand for a path: they can outlive the item
 * on disk, and Rename and Move change the path of the file object they are called on.
 */
#include "platform/storage/storage_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/box.h"
#include "platform/storage/application_data.h"
#include "platform/storage/file_io.h"
#include "platform/storage/storage_error.h"
#include "tests/platform/storage/bytes_of_text.h"
#include "tests/support/temp_data_root.h"
#include "tests/support/hresult_of.h"

using platform::Ref;
using platform::String;
using namespace platform::storage;

namespace {

using storage_test::BytesOf;
using velkin_test::HResultOf;

// Built from the full byte range, so the text keeps its real length even if it holds zero bytes.
std::string Content(const Ref<StorageFile>& f) {
  auto b = FileIO::ReadBuffer(f);
  return std::string(b.begin(), b.end());
}

// Keeps the order GetItems returns, so comparing with a list checks the sorting too. Items that
// GetItems hides do not appear here either.
std::vector<std::string> Names(const Ref<StorageFolder>& folder) {
  std::vector<std::string> out;
  for (auto& item : folder->GetItems()) out.push_back(item->Name().ToUtf8());
  return out;
}

// root_ must come before local_: members are constructed in order, and the local folder has to be
// the one under the temporary root.
class StorageFolderTest : public ::testing::Test {
 protected:
  velkin_test::TempDataRoot root_;
  Ref<StorageFolder> local_ = ApplicationData::Current()->LocalFolder();
};

}  // namespace

TEST_F(StorageFolderTest, ApplicationFoldersLiveUnderTheRoot) {
  auto app = ApplicationData::Current();
  EXPECT_EQ(app->LocalFolder()->FsPath(), root_.Root() / "local");
  EXPECT_EQ(app->RoamingFolder()->FsPath(), root_.Root() / "roaming");
  EXPECT_EQ(app->TemporaryFolder()->FsPath(), root_.Root() / "temp");
  // Asking for the folder is enough to have it on disk; the test never creates it.
  EXPECT_TRUE(std::filesystem::is_directory(root_.Root() / "temp"));
  EXPECT_EQ(app->LocalFolder()->Name().ToUtf8(), "local");
  EXPECT_TRUE(app->LocalFolder()->IsOfType(StorageItemTypes::Folder));
}

TEST_F(StorageFolderTest, CreateFileOptions) {
  auto f = local_->CreateFile(u"a.txt");
  EXPECT_EQ(f->Name().ToUtf8(), "a.txt");
  EXPECT_EQ(f->Path().ToUtf8(), (local_->FsPath() / "a.txt").string());
  // The content tells the options apart: OpenIfExists must keep "old", ReplaceExisting must leave
  // an empty file.
  FileIO::WriteBytes(f, BytesOf("old"));

  EXPECT_EQ(HResultOf([&] { local_->CreateFile(u"a.txt", CreationCollisionOption::FailIfExists); }),
            platform::E_ALREADY_EXISTS);
  auto same = local_->CreateFile(u"a.txt", CreationCollisionOption::OpenIfExists);
  EXPECT_EQ(Content(same), "old");
  auto replaced = local_->CreateFile(u"a.txt", CreationCollisionOption::ReplaceExisting);
  EXPECT_EQ(Content(replaced), "");
  // Numbering starts at 2 and takes the first free number, so the second request gets "a (3).txt".
  // A name that is still free, such as "new.bin" below, is used unchanged.
  EXPECT_EQ(local_->CreateFile(u"a.txt", CreationCollisionOption::GenerateUniqueName)->Name().ToUtf8(), "a (2).txt");
  EXPECT_EQ(local_->CreateFile(u"a.txt", CreationCollisionOption::GenerateUniqueName)->Name().ToUtf8(), "a (3).txt");
  EXPECT_EQ(local_->CreateFile(u"new.bin", CreationCollisionOption::GenerateUniqueName)->Name().ToUtf8(), "new.bin");
  local_->CreateFile(u"archive.tar.gz");
  // The number goes before the last extension only, which gives "archive.tar (2).gz"; without an
  // extension it goes at the end.
  EXPECT_EQ(local_->CreateFile(u"archive.tar.gz", CreationCollisionOption::GenerateUniqueName)->Name().ToUtf8(),
            "archive.tar (2).gz");
  local_->CreateFile(u"noext");
  EXPECT_EQ(local_->CreateFile(u"noext", CreationCollisionOption::GenerateUniqueName)->Name().ToUtf8(), "noext (2)");
}

TEST_F(StorageFolderTest, CreateFolderOptions) {
  auto d = local_->CreateFolder(u"History");
  // This file marks the folder: it must still be there after OpenIfExists and be gone after
  // ReplaceExisting.
  d->CreateFile(u"inside");
  EXPECT_EQ(HResultOf([&] { local_->CreateFolder(u"History"); }), platform::E_ALREADY_EXISTS);
  auto same = local_->CreateFolder(u"History", CreationCollisionOption::OpenIfExists);
  EXPECT_EQ(Names(same), std::vector<std::string>{"inside"});
  EXPECT_EQ(local_->CreateFolder(u"History", CreationCollisionOption::GenerateUniqueName)->Name().ToUtf8(),
            "History (2)");
  auto emptied = local_->CreateFolder(u"History", CreationCollisionOption::ReplaceExisting);
  EXPECT_TRUE(Names(emptied).empty());
}

// ReplaceExisting replaces only an item of the same kind. A file never takes the place of a
// folder, nor a folder that of a file, so a mistaken call cannot wipe out a whole tree.
TEST_F(StorageFolderTest, AnItemOfTheOtherKindBlocksTheName) {
  local_->CreateFolder(u"x");
  local_->CreateFile(u"y");
  for (auto opt : {CreationCollisionOption::FailIfExists, CreationCollisionOption::OpenIfExists,
                   CreationCollisionOption::ReplaceExisting}) {
    EXPECT_EQ(HResultOf([&] { local_->CreateFile(u"x", opt); }), platform::E_ALREADY_EXISTS);
    EXPECT_EQ(HResultOf([&] { local_->CreateFolder(u"y", opt); }), platform::E_ALREADY_EXISTS);
  }
  EXPECT_TRUE(std::filesystem::is_directory(local_->FsPath() / "x"));
  EXPECT_TRUE(std::filesystem::is_regular_file(local_->FsPath() / "y"));
}

TEST_F(StorageFolderTest, GetWithoutCreate) {
  EXPECT_EQ(HResultOf([&] { local_->GetFile(u"missing"); }), platform::E_FILE_NOT_FOUND);
  EXPECT_EQ(HResultOf([&] { local_->GetFolder(u"missing"); }), platform::E_FILE_NOT_FOUND);
  EXPECT_EQ(HResultOf([&] { local_->GetItem(u"missing"); }), platform::E_FILE_NOT_FOUND);
  // TryGetItem returns null for a missing item where GetItem throws, but it still throws for a
  // malformed path, as the end of this test shows.
  EXPECT_FALSE(local_->TryGetItem(u"missing"));
  EXPECT_FALSE(std::filesystem::exists(local_->FsPath() / "missing"));

  auto a = local_->CreateFolder(u"a");
  a->CreateFolder(u"b")->CreateFile(u"c.tlv");
  // Lookups accept a relative path of several parts, with either kind of slash between them.
  EXPECT_EQ(local_->GetFolder(u"a/b")->Name().ToUtf8(), "b");
  EXPECT_EQ(local_->GetFile(u"a\\b\\c.tlv")->Name().ToUtf8(), "c.tlv");
  // An item that exists but is of the other kind gives E_INVALIDARG, which keeps it apart from a
  // missing one.
  EXPECT_EQ(HResultOf([&] { local_->GetFile(u"a/b"); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([&] { local_->GetFolder(u"a/b/c.tlv"); }), platform::E_INVALIDARG);
  EXPECT_TRUE(local_->TryGetItem(u"a/b")->IsOfType(StorageItemTypes::Folder));
  EXPECT_TRUE(local_->TryGetItem(u"a/b/c.tlv")->IsOfType(StorageItemTypes::File));
  // Paths are checked part by part before the disk is asked: "a/../a" would lead to an existing
  // folder and is refused all the same. An empty part, as in "a//b" or after a trailing slash, is
  // refused too.
  for (const char16_t* bad : {u"a/../a", u"../local", u"a//b", u"", u"/a", u"a/b/"})
    EXPECT_EQ(HResultOf([&] { local_->TryGetItem(bad); }), E_INVALID_NAME) << String(bad).ToUtf8();
}

TEST_F(StorageFolderTest, ListingIsSortedAndHidesTemporaryFiles) {
  // The items are created out of order and of mixed kinds, so the list shows that files and
  // folders are sorted together by name.
  local_->CreateFile(u"b");
  local_->CreateFolder(u"a");
  local_->CreateFile(u"c");
  std::ofstream(local_->FsPath() / ".~vkleftover") << "x";
  EXPECT_EQ(Names(local_), (std::vector<std::string>{"a", "b", "c"}));
  // Two files, "b" and "c": the leftover is hidden from this list as well.
  EXPECT_EQ(local_->GetFiles().size(), 2u);
  ASSERT_EQ(local_->GetFolders().size(), 1u);
  EXPECT_EQ(local_->GetFolders()[0]->Name().ToUtf8(), "a");
}

TEST_F(StorageFolderTest, DeleteIsPermanentAndRecursive) {
  auto d = local_->CreateFolder(u"d");
  d->CreateFolder(u"e")->CreateFile(u"f");
  auto g = local_->CreateFile(u"g");
  g->Delete(StorageDeleteOption::PermanentDelete);
  EXPECT_FALSE(std::filesystem::exists(g->FsPath()));
  d->Delete();
  EXPECT_FALSE(std::filesystem::exists(d->FsPath()));
  // The objects still hold their paths after the deletion, so a second Delete is an error and not
  // a silent success.
  EXPECT_EQ(HResultOf([&] { g->Delete(); }), platform::E_FILE_NOT_FOUND);
  EXPECT_EQ(HResultOf([&] { d->Delete(); }), platform::E_FILE_NOT_FOUND);
  EXPECT_TRUE(std::filesystem::exists(local_->FsPath()));
}

TEST_F(StorageFolderTest, Rename) {
  auto f = local_->CreateFile(u"one");
  local_->CreateFile(u"two");
  // By default a taken name makes Rename fail, and f keeps its old name for the next attempt.
  EXPECT_EQ(HResultOf([&] { f->Rename(u"two"); }), platform::E_ALREADY_EXISTS);
  // The object follows its file: from here on f stands for "two (2)", and the write below goes
  // there.
  f->Rename(u"two", NameCollisionOption::GenerateUniqueName);
  EXPECT_EQ(f->Name().ToUtf8(), "two (2)");
  EXPECT_FALSE(std::filesystem::exists(local_->FsPath() / "one"));
  FileIO::WriteBytes(f, BytesOf("2"));
  // The content "2" proves which file survived, since the old "two" was empty.
  f->Rename(u"two", NameCollisionOption::ReplaceExisting);
  EXPECT_EQ(Content(local_->GetFile(u"two")), "2");
  // Unlike a lookup, Rename takes a single name and not a path, so it cannot be used to move a
  // file.
  EXPECT_EQ(HResultOf([&] { f->Rename(u"a/b"); }), E_INVALID_NAME);
  auto d = local_->CreateFolder(u"dir");
  d->Rename(u"dir2");
  EXPECT_TRUE(std::filesystem::is_directory(local_->FsPath() / "dir2"));
}

TEST_F(StorageFolderTest, CopyWithOptions) {
  auto src = local_->CreateFile(u"photo.jpg");
  FileIO::WriteBytes(src, BytesOf("pixels"));
  auto camera = local_->CreateFolder(u"CameraFiles", CreationCollisionOption::OpenIfExists);

  // Without further arguments the copy keeps the source's name and fails if that name is taken, as
  // the second attempt shows.
  auto c1 = src->Copy(camera);
  EXPECT_EQ(c1->Name().ToUtf8(), "photo.jpg");
  EXPECT_EQ(Content(c1), "pixels");
  EXPECT_EQ(HResultOf([&] { src->Copy(camera); }), platform::E_ALREADY_EXISTS);
  auto c2 = src->Copy(camera, u"photo.jpg", NameCollisionOption::GenerateUniqueName);
  EXPECT_EQ(c2->Name().ToUtf8(), "photo (2).jpg");
  EXPECT_EQ(Content(c2), "pixels");

  // The source is changed first, so that a replaced copy can be told from the earlier one.
  FileIO::WriteBytes(src, BytesOf("new pixels"));
  auto c3 = src->Copy(camera, u"photo.jpg", NameCollisionOption::ReplaceExisting);
  EXPECT_EQ(Content(c3), "new pixels");
  // "photo (2).jpg" comes first because a space sorts before a dot.
  EXPECT_EQ(Names(camera), (std::vector<std::string>{"photo (2).jpg", "photo.jpg"}));
  // No temporary file is left behind.
  int entries = 0;
  // The raw directory is counted because GetItems would hide a leftover temporary file. The cast
  // to void only keeps the unused variable from causing a warning.
  for (auto& e : std::filesystem::directory_iterator(camera->FsPath())) (void)e, ++entries;
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(HResultOf([&] { local_->GetFile(u"missing"); }), platform::E_FILE_NOT_FOUND);
  // A StorageFile can be made for a path where nothing exists; the error comes only when it is
  // used.
  auto ghost = platform::make<StorageFile>(local_->FsPath() / "ghost");
  EXPECT_EQ(HResultOf([&] { ghost->Copy(camera); }), platform::E_FILE_NOT_FOUND);
}

TEST_F(StorageFolderTest, CopyAndReplaceAndMove) {
  auto a = local_->CreateFile(u"a");
  auto b = local_->CreateFile(u"b");
  FileIO::WriteBytes(a, BytesOf("A"));
  FileIO::WriteBytes(b, BytesOf("B"));
  // Only the content is taken over: b keeps its own name and path.
  a->CopyAndReplace(b);
  EXPECT_EQ(Content(b), "A");
  auto sub = local_->CreateFolder(u"sub");
  // Move updates the object itself, so a can go on being used at the new place under the new name.
  a->Move(sub, u"moved");
  EXPECT_EQ(a->FsPath(), sub->FsPath() / "moved");
  EXPECT_EQ(Content(a), "A");
  EXPECT_FALSE(std::filesystem::exists(local_->FsPath() / "a"));
}

TEST_F(StorageFolderTest, FromPathAndProperties) {
  auto f = local_->CreateFile(u"clip.final.mp4");
  FileIO::WriteBytes(f, BytesOf("12345"));
  auto again = StorageFile::GetFileFromPath(f->Path());
  EXPECT_EQ(again->FsPath(), f->FsPath());
  // The name is split at its last dot: the type keeps the dot, and the display name is all that
  // stands before it, "clip.final".
  EXPECT_EQ(again->FileType().ToUtf8(), ".mp4");
  EXPECT_EQ(again->DisplayName().ToUtf8(), "clip.final");
  EXPECT_EQ(again->GetBasicProperties().Size, 5u);
  // The time depends on when the test runs, so only a lower bound can be checked.
  EXPECT_GT(again->GetBasicProperties().DateModified, 116444736000000000LL);
  EXPECT_EQ(StorageFolder::GetFolderFromPath(local_->Path())->FsPath(), local_->FsPath());
  // A relative path is refused as a bad argument and not looked up from the working directory,
  // which would make the result depend on where the program was started.
  EXPECT_EQ(HResultOf([&] { StorageFile::GetFileFromPath(u"relative/path"); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([&] { StorageFile::GetFileFromPath(local_->Path()); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([&] { StorageFolder::GetFolderFromPath(f->Path()); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([&] { StorageFile::GetFileFromPath(local_->Path() + String(u"/none")); }),
            platform::E_FILE_NOT_FOUND);
}

TEST_F(StorageFolderTest, NonAsciiNames) {
  const char16_t* name = u"\u0418\u0441\u0442\u043e\u0440\u0438\u044f.txt";
  auto f = local_->CreateFile(name);
  // The name has gone from UTF-16 to the path on disk and back, and must come out unchanged.
  EXPECT_EQ(f->Name().Str(), std::u16string(name));
  EXPECT_EQ(local_->GetFile(name)->FsPath(), f->FsPath());
  // Looks for the file by its UTF-8 bytes, which fixes the encoding used on disk.
  EXPECT_TRUE(std::filesystem::exists(local_->FsPath() / String(name).ToUtf8()));
}
