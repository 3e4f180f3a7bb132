// Whole-file reads and writes, and the transacted write that puts a file's new
// content in place at once: it is written to a hidden temporary file beside
// the file, synced, and renamed over the file on Commit, so a crash or a
// failure leaves either the old content or the new, never a mix.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/storage_file.h"

namespace platform::storage {

class StorageStreamTransaction final : public Object {
 public:
  // Made by StorageFile::OpenTransactedWrite. `lock_fd` (owned, closed once
  // the temporary file is renamed or removed) holds the lock that marks the
  // temporary file as a live writer's; -1 for none.
  StorageStreamTransaction(std::filesystem::path target, std::filesystem::path temp, Ref<IRandomAccessStream> stream,
                           int lock_fd = -1);
  // An uncommitted transaction discards what was written.
  ~StorageStreamTransaction() override;

  // The stream to write the new content into (empty at first).
  Ref<IRandomAccessStream> Stream() const { return stream_; }
  // Puts the written content in place of the file. Once only:
  // E_ILLEGAL_METHOD_CALL after a Commit or Close.
  void Commit();
  // Discards the written content; the file keeps its old content.
  void Close();

  String GetRuntimeClassName() const override { return String(u"Windows.Storage.StorageStreamTransaction"); }

 private:
  void ReleaseLock() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temp_;
  Ref<IRandomAccessStream> stream_;
  int lock_fd_ = -1;
  bool done_ = false;
};

class FileIO {
 public:
  // The whole content of a file.
  static std::vector<std::uint8_t> ReadBuffer(const Ref<StorageFile>& file);
  // Replaces the whole content of a file at once (a transacted write).
  static void WriteBytes(const Ref<StorageFile>& file, const std::vector<std::uint8_t>& bytes);
  // Text as UTF-8 without a byte-order mark (a leading UTF-8 mark is skipped
  // when reading).
  static String ReadText(const Ref<StorageFile>& file);
  static void WriteText(const Ref<StorageFile>& file, const String& text);
};

}  // namespace platform::storage
