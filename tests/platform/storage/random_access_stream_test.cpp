/*
 * Puts the in-memory stream and the file stream through one shared sequence of calls, so that both
 * behave alike, and then checks what is particular to each. Every stream has its own position,
 * while a clone works on the same bytes. A read gives what is left, down to nothing at the end,
 * and does not fail; refused calls are compared by their result code.
 */
#include "platform/storage/random_access_stream.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/storage/application_data.h"
#include "platform/storage/file_io.h"
#include "tests/support/temp_data_root.h"
#include "tests/support/hresult_of.h"
#include "tests/support/hex_bytes.h"

using platform::Ref;
using namespace platform::storage;

namespace {

using velkin_test::HResultOf;

using velkin_test::Bytes;

// The behaviour every stream shares, run on both kinds.
void CheckStreamBasics(const Ref<IRandomAccessStream>& s) {
  // Expects a new, empty stream. A failed ASSERT leaves only this function, and the calling test
  // goes on.
  ASSERT_TRUE(s->CanRead());
  ASSERT_TRUE(s->CanWrite());
  EXPECT_EQ(s->Size(), 0u);
  EXPECT_EQ(s->Write(Bytes{1, 2, 3, 4, 5}), 5u);
  EXPECT_EQ(s->Position(), 5u);
  EXPECT_EQ(s->Size(), 5u);
  EXPECT_TRUE(s->Read(10).empty());  // at the end

  s->Seek(1);
  EXPECT_EQ(s->Read(2), (Bytes{2, 3}));
  EXPECT_EQ(s->Position(), 3u);
  EXPECT_EQ(s->Read(10, InputStreamOptions::Partial), (Bytes{4, 5}));

  // Overwrite in the middle.
  s->Seek(2);
  s->Write(Bytes{9});
  s->Seek(0);
  EXPECT_EQ(s->Read(5), (Bytes{1, 2, 9, 4, 5}));

  // A seek past the end leaves a gap of zeros.
  s->Seek(7);
  // A read beyond the end neither grows the stream nor moves it: the write that follows still
  // lands at offset 7 and makes the size 8.
  EXPECT_TRUE(s->Read(1).empty());
  s->Write(Bytes{7});
  EXPECT_EQ(s->Size(), 8u);
  s->Seek(0);
  EXPECT_EQ(s->Read(100), (Bytes{1, 2, 9, 4, 5, 0, 0, 7}));

  // A clone sees the same bytes with its own position, starting at 0.
  auto c = s->CloneStream();
  EXPECT_EQ(c->Position(), 0u);
  EXPECT_EQ(c->Read(2), (Bytes{1, 2}));
  // The read of the whole content left s at 8, and the clone's reads did not move it.
  EXPECT_EQ(s->Position(), 8u);
  c->Seek(0);
  c->Write(Bytes{42});
  s->Seek(0);
  EXPECT_EQ(s->Read(1), (Bytes{42}));

  // Size truncates and extends.
  s->Size(3);
  EXPECT_EQ(c->Size(), 3u);
  // Growing again gives a zero at index 3, not the old 4 that the cut to three bytes removed.
  s->Size(4);
  EXPECT_EQ(s->ReadAll(), (Bytes{42, 2, 9, 0}));
  EXPECT_EQ(s->GetInputStreamAt(2)->Read(10), (Bytes{9, 0}));
  EXPECT_TRUE(s->Flush());
}

}  // namespace

TEST(InMemoryRandomAccessStreamTest, Basics) { CheckStreamBasics(platform::make<InMemoryRandomAccessStream>()); }

TEST(InMemoryRandomAccessStreamTest, FromBytesAndReadAllKeepsPosition) {
  auto s = platform::make<InMemoryRandomAccessStream>(Bytes{1, 2, 3});
  EXPECT_EQ(s->Position(), 0u);
  s->Seek(2);
  // ReadAll starts at offset 0 wherever the position is, and leaves the position alone.
  EXPECT_EQ(s->ReadAll(), (Bytes{1, 2, 3}));
  EXPECT_EQ(s->Position(), 2u);
  EXPECT_EQ(s->GetRuntimeClassName().ToUtf8(), "Windows.Storage.Streams.InMemoryRandomAccessStream");
}

TEST(InMemoryRandomAccessStreamTest, ClonesOnTwoThreads) {
  auto s = platform::make<InMemoryRandomAccessStream>();
  auto c = s->CloneStream();
  // Writer and reader share the bytes but not the position, so the seeks of s cannot disturb the
  // clone's appends. What the reads return depends on timing and is not checked; the size is read
  // after join, when 1000 one-byte writes are done.
  std::thread t([&] {
    for (int i = 0; i < 1000; ++i) c->Write(Bytes{1});
  });
  for (int i = 0; i < 1000; ++i) {
    s->Seek(0);
    s->Read(4);
  }
  t.join();
  EXPECT_EQ(s->Size(), 1000u);
}

TEST(InMemoryRandomAccessStreamTest, HugeSizeIsRefused) {
  auto s = platform::make<InMemoryRandomAccessStream>();
  EXPECT_EQ(HResultOf([&] { s->Size(~0ull); }), platform::E_OUTOFMEMORY);
  // Position 2^64 - 2 plus three bytes wraps round to 1 in 64 bits, so an unchecked sum would look
  // like a tiny stream that fits. Any error will do here.
  s->Seek(~0ull - 1);
  EXPECT_NE(HResultOf([&] { s->Write(Bytes{1, 2, 3}); }), platform::S_OK);
}

TEST(FileRandomAccessStreamTest, Basics) {
  velkin_test::TempDataRoot root;
  auto f = ApplicationData::Current()->LocalFolder()->CreateFile(u"stream.bin");
  CheckStreamBasics(f->Open(FileAccessMode::ReadWrite));
  // The file must hold just what the shared sequence left in the stream.
  EXPECT_EQ(FileIO::ReadBuffer(f), (Bytes{42, 2, 9, 0}));
}

TEST(FileRandomAccessStreamTest, ReadOnlyRefusesWrites) {
  velkin_test::TempDataRoot root;
  auto f = ApplicationData::Current()->LocalFolder()->CreateFile(u"ro.bin");
  FileIO::WriteBytes(f, Bytes{1, 2});
  auto s = f->Open(FileAccessMode::Read);
  EXPECT_FALSE(s->CanWrite());
  EXPECT_EQ(HResultOf([&] { s->Write(Bytes{3}); }), platform::E_ACCESSDENIED);
  EXPECT_EQ(HResultOf([&] { s->Size(0); }), platform::E_ACCESSDENIED);
  // Refused when the output stream is asked for, not at its first write.
  EXPECT_EQ(HResultOf([&] { s->GetOutputStreamAt(0); }), platform::E_ACCESSDENIED);
  EXPECT_EQ(s->Read(10), (Bytes{1, 2}));
  // The clone starts at 0 although s has been read to its end.
  EXPECT_EQ(s->CloneStream()->Read(1), (Bytes{1}));
}

TEST(FileRandomAccessStreamTest, OpeningAMissingFileFails) {
  velkin_test::TempDataRoot root;
  // Made from a path alone, so there is no file behind it; opening for reading must not create
  // one.
  auto ghost = platform::make<StorageFile>(ApplicationData::Current()->LocalFolder()->FsPath() / "ghost");
  EXPECT_EQ(HResultOf([&] { ghost->Open(FileAccessMode::Read); }), platform::E_FILE_NOT_FOUND);
}
