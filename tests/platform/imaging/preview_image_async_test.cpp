// The preview and thumbnail operations across threads: many started at once
// from a thread with a UI dispatcher are decoded and scaled on pool threads
// side by side and each completes on that thread with its own answer; one
// started from a thread without a dispatcher completes where its work ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "platform/imaging/image_decoder.h"
#include "platform/imaging/png_encoder.h"
#include "platform/imaging/preview_image.h"
#include "platform/storage/file_io.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/storage_file.h"
#include "platform/ui/core_dispatcher.h"
#include "tests/support/temp_folder.h"

namespace preview_image_async_test {
namespace {

using platform::Ref;
using platform::imaging::DecodedImage;
using Bytes = std::vector<std::uint8_t>;
using Stream = Ref<platform::storage::IRandomAccessStream>;

Bytes Png(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
  DecodedImage image;
  image.width = w;
  image.height = h;
  image.bgra.assign(static_cast<std::size_t>(w) * h * 4, value);
  return *platform::imaging::EncodePng(image);
}

Stream InMemory(const Bytes& bytes) {
  auto stream = platform::make<platform::storage::InMemoryRandomAccessStream>();
  (void)stream->Write(bytes);
  stream->Seek(0);
  return stream;
}

// One operation started on the test thread and what its completion saw.
struct Started {
  Bytes input;
  Stream stream;
  Ref<platform::imaging::StreamOperation> op;
  bool done = false;
  platform::AsyncStatus status = platform::AsyncStatus::Started;
  Stream result;
  std::thread::id thread;
};

class PreviewImageAsyncTest : public ::testing::Test {
 protected:
  PreviewImageAsyncTest()
      : ui_(platform::ui::CoreDispatcher::GetForCurrentThread() ? platform::ui::CoreDispatcher::GetForCurrentThread()
                                                                : platform::ui::CoreDispatcher::Create()) {}

  void Follow(Started& s) {
    s.op->Completed([&s](const Ref<platform::imaging::StreamOperation>& op, platform::AsyncStatus status) {
      s.done = true;
      s.status = status;
      s.thread = std::this_thread::get_id();
      if (status == platform::AsyncStatus::Completed) s.result = op->GetResults();
    });
  }
  // Pumps the test thread's dispatcher until every operation reported (a
  // bound of 20 s, far beyond what the work takes).
  bool PumpUntilDone(const std::vector<Started>& all) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      ui_->RunUntilIdle();
      bool done = true;
      for (const auto& s : all) done = done && s.done;
      if (done) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  Ref<platform::storage::StorageFile> Write(const std::string& name, const Bytes& bytes) {
    const auto path = folder_.Path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return platform::storage::StorageFile::GetFileFromFsPath(path);
  }
  static Bytes Placeholder(const char16_t* uri) {
    return platform::storage::FileIO::ReadBuffer(
        platform::storage::StorageFile::GetFileFromApplicationUri(platform::String(uri)));
  }

  Ref<platform::ui::CoreDispatcher> ui_;
  velkin_test::TempFolder folder_;
};

TEST_F(PreviewImageAsyncTest, PreviewsStartedTogetherEachCompleteOnTheCallersThreadWithTheirOwnAnswer) {
  // Below the limit (its own preview), at the limit and above (a PNG of the
  // preview size), and bytes that are no picture (no preview), mixed.
  std::vector<Started> all(24);
  for (std::size_t i = 0; i < all.size(); ++i) {
    switch (i % 4) {
      case 0: all[i].input = Png(400, 100 + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(i)); break;
      case 1: all[i].input = Png(500, 171, static_cast<std::uint8_t>(i)); break;
      case 2: all[i].input = Png(640 + static_cast<std::uint32_t>(i), 480, static_cast<std::uint8_t>(i)); break;
      default: all[i].input = Bytes{'n', 'o', 't', ' ', 'a', static_cast<std::uint8_t>(i)}; break;
    }
    all[i].stream = InMemory(all[i].input);
  }
  for (auto& s : all) {
    s.op = platform::imaging::MakePhotoPreviewAsync(s.stream, 171, 302, 170);
    Follow(s);
  }
  ASSERT_TRUE(PumpUntilDone(all));
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    const Started& s = all[i];
    EXPECT_EQ(s.thread, std::this_thread::get_id());
    ASSERT_EQ(s.status, platform::AsyncStatus::Completed);
    if (i % 4 == 3) {
      EXPECT_FALSE(s.result);
      continue;
    }
    ASSERT_TRUE(s.result);
    if (i % 4 == 0) {
      // The photo itself, rewound.
      EXPECT_EQ(s.result, s.stream);
      EXPECT_EQ(s.result->Position(), 0u);
      EXPECT_EQ(s.result->ReadAll(), s.input);
      continue;
    }
    const Bytes png = s.result->ReadAll();
    auto decoded = platform::imaging::DecodeImage(png.data(), png.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 302u);
    EXPECT_EQ(decoded->height, 170u);
    // A flat picture stays flat through the scaling: this operation's own
    // colour, not another's.
    EXPECT_EQ(decoded->bgra[0], static_cast<std::uint8_t>(i));
    EXPECT_EQ(decoded->bgra[decoded->bgra.size() - 4], static_cast<std::uint8_t>(i));
  }
}

TEST_F(PreviewImageAsyncTest, ThumbnailsStartedTogetherCompleteOnTheCallersThread) {
  const Bytes video_placeholder = Placeholder(platform::imaging::kVideoPlaceholder);
  const Bytes document_placeholder = Placeholder(platform::imaging::kDocumentPlaceholder);
  ASSERT_FALSE(video_placeholder.empty());
  ASSERT_FALSE(document_placeholder.empty());
  using platform::imaging::ThumbnailMode;
  struct Case {
    ThumbnailMode mode;
    Bytes bytes;
    const Bytes* placeholder;  // null: a picture thumbnail is expected
  };
  std::vector<Case> cases;
  for (int i = 0; i < 6; ++i) {
    cases.push_back({ThumbnailMode::PicturesView, Png(604, 302, static_cast<std::uint8_t>(10 + i)), nullptr});
    cases.push_back({ThumbnailMode::VideosView, {0, 0, 0, 0x18, 'f', 't', 'y', 'p'}, &video_placeholder});
    cases.push_back({ThumbnailMode::DocumentsView, {'t', 'e', 'x', 't'}, &document_placeholder});
    // A picture name over bytes that are no picture: the placeholder.
    cases.push_back({ThumbnailMode::PicturesView, {'b', 'a', 'd'}, &document_placeholder});
  }
  std::vector<Started> all(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto file = Write("f" + std::to_string(i), cases[i].bytes);
    all[i].op = platform::imaging::GetThumbnailAsync(file, cases[i].mode, 302, true);
    Follow(all[i]);
  }
  ASSERT_TRUE(PumpUntilDone(all));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(all[i].thread, std::this_thread::get_id());
    ASSERT_EQ(all[i].status, platform::AsyncStatus::Completed);
    ASSERT_TRUE(all[i].result);
    const Bytes got = all[i].result->ReadAll();
    if (cases[i].placeholder) {
      EXPECT_EQ(got, *cases[i].placeholder);
      continue;
    }
    auto decoded = platform::imaging::DecodeImage(got.data(), got.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 302u);
    EXPECT_EQ(decoded->height, 151u);
    EXPECT_EQ(decoded->bgra[0], static_cast<std::uint8_t>(10 + i / 4));
  }
}

TEST_F(PreviewImageAsyncTest, WithoutADispatcherThePreviewCompletesWhereItsWorkEnds) {
  const Bytes input = Png(400, 300, 77);
  std::promise<std::pair<Stream, std::thread::id>> answer;
  auto got = answer.get_future();
  std::thread caller([&] {
    ASSERT_FALSE(platform::ui::CoreDispatcher::GetForCurrentThread());
    auto op = platform::imaging::MakePhotoPreviewAsync(InMemory(input), 171, 302, 170);
    op->Completed([&answer](const Ref<platform::imaging::StreamOperation>& done, platform::AsyncStatus status) {
      answer.set_value({status == platform::AsyncStatus::Completed ? done->GetResults() : nullptr,
                        std::this_thread::get_id()});
    });
  });
  caller.join();
  ASSERT_EQ(got.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto [stream, thread] = got.get();
  // On the pool thread, or on the caller when it had finished first.
  EXPECT_NE(thread, std::this_thread::get_id());
  ASSERT_TRUE(stream);
  const Bytes png = stream->ReadAll();
  auto decoded = platform::imaging::DecodeImage(png.data(), png.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 302u);
  EXPECT_EQ(decoded->height, 170u);
  EXPECT_EQ(decoded->bgra[0], 77);
}

}  // namespace
}  // namespace preview_image_async_test
