// Helpers of the statistics tests: bytes written out by hand, the bytes of a
// record, records made from bytes, XML documents to write reports into, and
// sessions with a login record.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/logins/im_login_data.h"
#include "core/dispatcher/stat/stat_session.h"
#include "core/runtime/containers/tlv_object.h"
#include "platform/data/xml_dom.h"
#include "platform/storage/data_reader.h"
#include "platform/storage/data_writer.h"
#include "tests/support/tlv_bytes.h"
#include "tests/support/hex_bytes.h"

namespace stat_test {

using velkin_test::Bytes;
using velkin_test::Hex;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A record header: big-endian tag and length.
inline Bytes Header(std::int16_t tag, std::uint32_t length) {
  return {static_cast<std::uint8_t>(static_cast<std::uint16_t>(tag) >> 8), static_cast<std::uint8_t>(tag & 0xFF),
          static_cast<std::uint8_t>(length >> 24),   static_cast<std::uint8_t>(length >> 16),
          static_cast<std::uint8_t>(length >> 8),    static_cast<std::uint8_t>(length)};
}

// A whole record: header and payload.
inline Bytes Record(std::int16_t tag, const Bytes& payload) {
  return Concat({Header(tag, static_cast<std::uint32_t>(payload.size())), payload});
}

inline Bytes Int32Field(std::int16_t tag, std::uint32_t value) {
  return Record(tag, {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

inline Bytes Int64Field(std::int16_t tag, std::uint64_t value) {
  Bytes bytes;
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  return Record(tag, bytes);
}

inline Bytes TextField(std::int16_t tag, std::u16string_view text) {
  Bytes bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return Record(tag, bytes);
}

// The serialised record (tag, length, payload); consumes its content.
inline Bytes BytesOf(const std::shared_ptr<CTLV_Object>& record) { return velkin_test::TlvBytes(record); }

// The payload of a serialised record.
inline Bytes PayloadOf(const std::shared_ptr<CTLV_Object>& record) {
  Bytes bytes = BytesOf(record);
  bytes.erase(bytes.begin(), bytes.begin() + 6);
  return bytes;
}

// A record read from its serialised form (tag, length, payload).
inline std::shared_ptr<CTLV_Object> FromBytes(const Bytes& bytes) {
  auto record = std::make_shared<CTLV_Object>(std::int16_t{0});
  platform::storage::DataReader reader(bytes);
  // A form cut on purpose keeps what could be read.
  static_cast<void>(record->ReadFrom(reader));
  return record;
}

// A record of `tag` whose payload is `payload`, as read from a file.
inline std::shared_ptr<CTLV_Object> WithPayload(std::int16_t tag, const Bytes& payload) {
  return FromBytes(Record(tag, payload));
}

// A document with a root element to write into.
struct XmlTarget {
  XmlTarget() {
    document = platform::make<platform::data::XmlDocument>();
    root = document->CreateElement(platform::String(u"stats"));
    document->AppendChild(root);
  }
  // The XML text of the root's children.
  std::string Inner() const {
    std::string all = root->GetXml().ToUtf8();
    const std::string open = "<stats>";
    const std::string close = "</stats>";
    if (all.rfind(open, 0) == 0 && all.size() >= open.size() + close.size())
      return all.substr(open.size(), all.size() - open.size() - close.size());
    return "";  // "<stats/>": no children
  }
  platform::Ref<platform::data::XmlDocument> document;
  platform::Ref<platform::data::XmlElement> root;
};

// The XML text of a node.
inline std::string XmlOf(const platform::Ref<platform::data::IXmlNode>& node) { return node->GetXml().ToUtf8(); }

// The children of a node as XML texts, in order.
inline std::vector<std::string> ChildTexts(const platform::Ref<platform::data::IXmlNode>& node) {
  std::vector<std::string> texts;
  for (auto& child : node->ChildNodes()->Items()) texts.push_back(XmlOf(child));
  return texts;
}

// A session of one account: only its login record matters here.
class FakeSession : public XOBRA_CIM {
 public:
  explicit FakeSession(XOBRA_CIMLoginDataPtr login) : login_(std::move(login)) {}
  std::shared_ptr<XOBRA_CCLContact> CreateContact(std::shared_ptr<XOBRA_CIMUserStatus>) override { return nullptr; }
  std::shared_ptr<XOBRA_CIMUserStatus> CreateUserStatus(std::int32_t) override { return nullptr; }
  const XOBRA_CIMLoginDataPtr& Login() const { return login_; }

 private:
  XOBRA_CIMLoginDataPtr login_;
};

// A login record of `protocol` ("velkin", "tazu") with `login` and, when
// not empty, the network's own identifier.
inline XOBRA_CIMLoginDataPtr MakeLogin(const char16_t* protocol, const char16_t* login,
                                       const char16_t* internalLogin = u"") {
  XOBRA_CIMLoginDataPtr record = XOBRA_CIMLoginData::Create(XOBRA_CString(protocol));
  record->SetLogin(XOBRA_CString(login));
  if (internalLogin[0] != u'\0') record->SetInternalLogin(XOBRA_CString(internalLogin));
  return record;
}

// Gives FakeSessions their identity for the length of a test.
class ScopedSessionResolver {
 public:
  ScopedSessionResolver() {
    IMStat::SetSessionIdentityResolver([](XOBRA_CIM* session) {
      IMStat::SessionIdentity identity;
      if (auto* fake = dynamic_cast<FakeSession*>(session)) {
        identity.loginData = fake->Login();
        identity.storageKey = IMStat::StorageKeyOf(fake->Login());
      }
      return identity;
    });
  }
  ~ScopedSessionResolver() { IMStat::SetSessionIdentityResolver(nullptr); }
  ScopedSessionResolver(const ScopedSessionResolver&) = delete;
  ScopedSessionResolver& operator=(const ScopedSessionResolver&) = delete;
};

}  // namespace stat_test
