/*
 * Reads the file service's answers into plain values and records, and prepares a file name for a
 * quoted header parameter. The JSON readers fetch members through the same typed helpers, so a
 * missing member and one of the wrong type are refused alike. The parsers write to their out
 * parameter only on success: a file list is built in a local and moved out after its last entry.
 * No state is kept between calls.
 */
#include "core/ft/fs_parsers.h"

#include <limits>

#include "platform/core/exception.h"
#include "platform/data/json.h"

namespace ft {

namespace {

using platform::data::JsonArray;
using platform::data::JsonObject;
using platform::data::JsonValueType;
using platform::data::IJsonValue;

XOBRA_CString Text(const platform::String& s) { return XOBRA_CString(s.View()); }

// An absent key gives an empty reference, which both typed readers below test before they ask for
// the value's type.
platform::Ref<IJsonValue> Member(const JsonObject& o, const char16_t* name) {
  platform::String key(name);
  if (!o.HasKey(key)) return nullptr;
  return o.Lookup(key);
}

// The member as a string; false when missing or of another type.
bool StringMember(const JsonObject& o, const char16_t* name, XOBRA_CString* out) {
  platform::Ref<IJsonValue> v = Member(o, name);
  if (!v || v->ValueType() != JsonValueType::String) return false;
  *out = Text(v->GetString());
  return true;
}

// A quoted number such as "1" has the type String and is refused here; `out` then keeps its old
// value.
bool NumberMember(const JsonObject& o, const char16_t* name, double* out) {
  platform::Ref<IJsonValue> v = Member(o, name);
  if (!v || v->ValueType() != JsonValueType::Number) return false;
  *out = v->GetNumber();
  return true;
}

// On false `info` may already hold the preview fields, which are set before the size is checked,
// so the caller has to drop the record.
bool ParseEntry(const platform::Ref<IJsonValue>& item, FsFileInfo* info) {
  if (!item || item->ValueType() != JsonValueType::Object) return false;
  platform::Ref<JsonObject> o = item->GetObject();
  XOBRA_CString dlink, name, size, md5, mime;
  double previewable = 0;
  if (!StringMember(*o, u"dlink", &dlink) || !StringMember(*o, u"filename", &name) ||
      !StringMember(*o, u"filesize", &size) || !StringMember(*o, u"md5", &md5) || !StringMember(*o, u"mime", &mime) ||
      !NumberMember(*o, u"is_previewable", &previewable))
    return false;
  // Exactly 1 means previewable. Any other number, such as 2, leaves the preview addresses empty
  // without looking for them.
  if (previewable == 1) {
    XOBRA_CString big, small;
    if (!StringMember(*o, u"static", &big) || !StringMember(*o, u"static194", &small)) return false;
    // Both members must be present as strings, but one of them may be empty; two empty ones fail
    // the entry.
    if (big.IsEmpty() && small.IsEmpty()) return false;
    info->previewUrl = big;
    info->smallPreviewUrl = small;
    info->previewable = true;
  } else {
    info->previewable = false;
  }
  if (!FsParseFileSize(size.View(), &info->fileSize)) return false;
  if (dlink.IsEmpty()) return false;
  info->downloadLink = dlink;
  info->fileName = name;
  info->checksum = md5;
  info->mimeType = mime;
  return true;
}

}  // namespace

// Reading stops at the first character that is no digit and ignores the rest: " 12kb" gives 12.
// "-0" gives 0, while "-5" is refused.
bool FsParseFileSize(std::u16string_view text, std::int64_t* size) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  std::int64_t value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
    const int d = text[i] - u'0';
    // Tested before multiplying, because signed overflow is undefined. With value
    // 922337203685477580 and d = 7 the limit is the same number, so the result is exactly the
    // 64-bit maximum; d = 8 lowers the limit by one and is refused.
    if (value > (std::numeric_limits<std::int64_t>::max() - d) / 10) return false;
    value = value * 10 + d;
  }
  if (digits == 0 || (negative && value != 0)) return false;
  *size = value;
  return true;
}

bool FsParseStorageChoice(const XOBRA_CString& body, XOBRA_CString* address) {
  platform::Ref<JsonArray> array;
  if (body.IsEmpty() || !JsonArray::TryParse(platform::String(body.View()), &array) || !array) return false;
  for (const auto& item : array->Items()) {
    if (!item || item->ValueType() != JsonValueType::Object) continue;
    platform::Ref<JsonObject> o = item->GetObject();
    XOBRA_CString url, host;
    if (!StringMember(*o, u"url", &url) || !StringMember(*o, u"host", &host)) continue;
    if (url.IsEmpty() || host.IsEmpty()) continue;
    XOBRA_CString joined = host;
    // Joined as they are, with no "/" put between: "h" and "up" give "hup".
    joined += url;
    *address = joined;
    return true;
  }
  return false;
}

std::optional<XOBRA_CString> FsParseUploadLinkCode(const XOBRA_CString& answer) {
  std::u16string_view text = answer.View();
  std::size_t start = 0;
  // The last piece sets `end` to the text's size, so `start` becomes size + 1 and ends the loop.
  // `start` equal to the size is still valid for substr and gives an empty piece.
  while (start <= text.size()) {
    std::size_t end = text.find(u'&', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      // Exactly two non-empty parts at "=" (empty parts are dropped, so
      // "ulinkcode=" is one part).
      std::vector<std::u16string_view> parts;
      std::size_t s = 0;
      while (s <= piece.size()) {
        std::size_t e = piece.find(u'=', s);
        if (e == std::u16string_view::npos) e = piece.size();
        if (e > s) parts.push_back(piece.substr(s, e - s));
        s = e + 1;
      }
      // "x=1&ulinkcode=ab" gives "ab" from its second piece; "ulinkcode=ab=cd" has three parts and
      // is passed over.
      if (parts.size() == 2 && parts[0] == u"ulinkcode") return XOBRA_CString(parts[1]);
    }
    start = end + 1;
  }
  return std::nullopt;
}

bool FsParseFileInfoList(const XOBRA_CString& body, FsFileInfoList* list) {
  platform::Ref<JsonObject> root;
  if (!JsonObject::TryParse(platform::String(body.View()), &root) || !root) return false;
  platform::Ref<IJsonValue> files = Member(*root, u"file_list");
  double count = 0;
  if (!files || files->ValueType() != JsonValueType::Array || !NumberMember(*root, u"file_count", &count)) return false;
  FsFileInfoList out;
  // The count only decides whether the archive link is read; it is not compared with the length of
  // "file_list".
  if (count != 0) {
    XOBRA_CString zip;
    if (StringMember(*root, u"dlinkzip", &zip) && !zip.IsEmpty()) out.archiveLink = zip;
  }
  for (const auto& item : files->GetArray()->Items()) {
    auto info = std::make_shared<FsFileInfo>();
    // One unreadable entry fails the whole answer, so a caller gets either the full list or none.
    if (!ParseEntry(item, info.get())) return false;
    out.files.push_back(std::move(info));
  }
  *list = std::move(out);
  return true;
}

XOBRA_CString FsEscapeQuotedName(const XOBRA_CString& name) {
  std::u16string out;
  for (char16_t c : name.View()) {
    // A line break kept here would end the header line early. The escape below turns a"b into
    // a\"b.
    if (c < 0x20 || c == 0x7F) continue;
    if (c == u'"' || c == u'\\') out += u'\\';
    out += c;
  }
  return XOBRA_CString(std::u16string_view(out));
}

}  // namespace ft
