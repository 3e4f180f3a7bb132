// Random-access byte streams: the in-memory stream and the stream over an open
// file (made by StorageFile::Open). Calls are synchronous; failures throw
// platform::Exception with the HRESULT of the failure.
//
// Semantics shared by every stream: Read takes up to `count` bytes from the
// position and moves it (fewer, or none, at the end); Write puts bytes at the
// position and moves it, growing the stream (a gap left by a seek past the end
// reads as zeros); Seek may go past the end. A clone works on the same bytes
// with a position of its own, starting at 0, and may live on another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/core/object.h"

namespace platform::storage {

enum class InputStreamOptions : std::uint32_t { None = 0, Partial = 1, ReadAhead = 2 };

class IRandomAccessStream : public Object {
 public:
  virtual std::uint64_t Size() const = 0;
  // Truncates or extends (with zeros) the stream; E_ACCESSDENIED when read-only.
  virtual void Size(std::uint64_t value) = 0;
  virtual std::uint64_t Position() const = 0;
  virtual void Seek(std::uint64_t position) = 0;
  virtual bool CanRead() const = 0;
  virtual bool CanWrite() const = 0;
  // Reads up to count bytes into buffer; returns how many were read.
  virtual std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count) = 0;
  // Writes count bytes; returns count. E_ACCESSDENIED when read-only.
  virtual std::uint32_t Write(const std::uint8_t* data, std::uint32_t count) = 0;
  // Makes written bytes durable (a file is synced to its device).
  virtual bool Flush() = 0;
  virtual Ref<IRandomAccessStream> CloneStream() = 0;

  // Up to count bytes from the position (every byte is at hand, so the
  // options change nothing).
  std::vector<std::uint8_t> Read(std::uint32_t count, InputStreamOptions options = InputStreamOptions::None);
  std::uint32_t Write(const std::vector<std::uint8_t>& data);
  // A clone positioned at `position`, for reading or for writing.
  Ref<IRandomAccessStream> GetInputStreamAt(std::uint64_t position);
  Ref<IRandomAccessStream> GetOutputStreamAt(std::uint64_t position);
  // The whole content, from 0 to Size(), read through a clone (this stream's
  // position does not move). E_OUTOFMEMORY when it cannot be held in memory.
  std::vector<std::uint8_t> ReadAll();
};

// A stream over memory. Clones share the bytes.
class InMemoryRandomAccessStream final : public IRandomAccessStream {
 public:
  InMemoryRandomAccessStream();
  // A stream holding `bytes`, positioned at 0.
  explicit InMemoryRandomAccessStream(std::vector<std::uint8_t> bytes);

  std::uint64_t Size() const override;
  void Size(std::uint64_t value) override;
  std::uint64_t Position() const override { return position_.load(); }
  void Seek(std::uint64_t position) override { position_.store(position); }
  bool CanRead() const override { return true; }
  bool CanWrite() const override { return true; }
  std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count) override;
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count) override;
  bool Flush() override { return true; }
  Ref<IRandomAccessStream> CloneStream() override;
  String GetRuntimeClassName() const override;
  using IRandomAccessStream::Read;
  using IRandomAccessStream::Write;

  struct Shared;

 private:
  explicit InMemoryRandomAccessStream(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
  std::atomic<std::uint64_t> position_{0};
};

// A stream over an open file (see StorageFile::Open). Clones share the open
// file; reads and writes go to their own position.
class FileRandomAccessStream final : public IRandomAccessStream {
 public:
  struct Handle;
  explicit FileRandomAccessStream(std::shared_ptr<Handle> handle);

  std::uint64_t Size() const override;
  void Size(std::uint64_t value) override;
  std::uint64_t Position() const override { return position_.load(); }
  void Seek(std::uint64_t position) override { position_.store(position); }
  bool CanRead() const override { return true; }
  bool CanWrite() const override;
  std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count) override;
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count) override;
  bool Flush() override;
  Ref<IRandomAccessStream> CloneStream() override;
  String GetRuntimeClassName() const override;
  using IRandomAccessStream::Read;
  using IRandomAccessStream::Write;

  // Opens a file (used by StorageFile::Open): throws for a missing file.
  static Ref<FileRandomAccessStream> OpenPath(const std::filesystem::path& path, bool writable);

 private:
  std::shared_ptr<Handle> handle_;
  std::atomic<std::uint64_t> position_{0};
};

}  // namespace platform::storage
