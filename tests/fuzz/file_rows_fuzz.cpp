// libFuzzer target: what the chat's file rows read from records and peers -
// a peer transfer's file list built from the input (nested lists of texts,
// numbers of several kinds and nulls), stored upload paths, offered file
// names and logins. Nothing is thrown; the list's count is never negative
// and never more than its entries; every name made for storage is one valid
// file-name component (or too long, which the folders refuse).
// links: GUI_files
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "GUI/files/file_row_rules.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/storage/safe_name.h"

namespace {

using platform::Ref;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool Empty() const { return at_ >= size_; }
  std::u16string Text() {
    const std::size_t n = Byte() % 16;
    std::u16string text;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = Byte();
      text.push_back(b % 7 == 0 ? u'/' : b % 11 == 0 ? u'.' : static_cast<char16_t>(b | (b % 13 == 0 ? 0xD800 : 0)));
    }
    return text;
  }
  std::int64_t Number() {
    std::int64_t v = 0;
    for (int i = 0; i < 8; ++i) v = static_cast<std::int64_t>((static_cast<std::uint64_t>(v) << 8) | Byte());
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

Ref<platform::Object> Value(Input& in, int depth) {
  switch (in.Byte() % 6) {
    case 0: return nullptr;
    case 1: return platform::box(platform::String(in.Text()));
    case 2: return platform::box(in.Number());
    case 3: return platform::box(static_cast<std::int32_t>(in.Byte()));
    default: {
      auto list = platform::make<GUI::CObjectsCustomList>();
      if (depth < 3) {
        const int n = in.Byte() % 5;
        for (int i = 0; i < n && !in.Empty(); ++i) list->Add(Value(in, depth + 1));
      }
      return list;
    }
  }
}

void CheckSafe(const platform::String& name) {
  if (!platform::storage::IsValidFileName(name.View()) && name.ToUtf8().size() <= platform::storage::kMaxFileNameBytes) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  auto list = Value(in, 0);
  if (auto read = GUI::file_rows::ReadPeerFileList(list)) {
    auto as_list = platform::as<GUI::CObjectsCustomList>(list);
    if (read->count < 0 || read->size < 0 || static_cast<std::uint32_t>(read->count) > as_list->GetCount()) std::abort();
  }
  const std::u16string text = in.Text();
  const auto parts = GUI::file_rows::SplitUploadPath(text);
  if (parts.name.View().find_first_of(u"/\\") != std::u16string_view::npos) std::abort();
  static_cast<void>(GUI::file_rows::SaveChoiceFor(text));
  CheckSafe(GUI::file_rows::SafeTargetName(text));
  CheckSafe(GUI::file_rows::ContactFolderName(in.Text()));
  static_cast<void>(GUI::file_rows::StateOnRead(in.Number()));
  static_cast<void>(GUI::file_rows::AutoStartFor(in.Number(), in.Byte() & 1, in.Byte() & 1, in.Byte() & 1, in.Byte() & 1));
  static_cast<void>(GUI::file_rows::NextState(static_cast<std::int32_t>(in.Number()), static_cast<std::int32_t>(in.Number())));
  return 0;
}
