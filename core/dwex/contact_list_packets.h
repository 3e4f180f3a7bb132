// DwexMessageContactList2 (0x1037): the server-side contact list, received
// after login and after changes, and the handler interface of the
// contact-list family (this packet, the add and modify answers, the
// authorization notice).
//
// Body (little-endian; LPS-8 = u32 byte count then 8-bit text in the ANSI
// code page; LPS-W = the same with UTF-16LE):
//   u32 status (not interpreted); u32 group count; LPS-8 group mask; LPS-8
//   contact mask; the group records; then contact records to the end.
// Mask letters: "u" u32, "s" LPS, "z" UTF-16 text ended by a zero unit. The
// masks are lower-cased and must begin with "us" (group: u32 flags, LPS-W
// name) and "uussuussssusuuussss" (contact: flags, group number, login,
// nickname, server flags, status, phones, status name, status title, status
// description, features, client string, microblog id (two words, low
// first), microblog time, microblog texts 1 to 3, extension list as a packed
// block). Further letters are consumed and dropped.
//
// The reader refuses (false: the packet is dropped and the session keeps its
// list) a group count of 0, above 20 or negative as a signed number (a count
// of 0x80000000 or more would otherwise give an empty list that wipes the
// stored one), short or unknown masks, and any truncated field. A contact
// gets the id 20 + its position (+ 0x10000 when temporary); one whose group
// number names no group is dropped. Flag 0x20 is kept only with 0x10.
// Microblog line breaks (CR LF, LF, CR) become one space each.
//
// Not synchronised: read and dispatched on the session's thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/dwex/dwex_message.h"
#include "core/runtime/text/xobra_string.h"

class DwexMessageContactList2;
class DwexMessageModifyContactAck;
class DwexMessageAuthorizeAck;

class IDwexContactListHandler {
 public:
  virtual ~IDwexContactListHandler() = default;
  virtual void OnContactList2(DwexMessageContactList2& packet) = 0;
  // The answer of a 0x101B request that arrived without a pending request.
  virtual void OnModifyContactAck(DwexMessageModifyContactAck& packet) = 0;
  // The authorization notice; the session does nothing with it.
  virtual void OnAuthorizeAck(DwexMessageAuthorizeAck& packet) = 0;
  // The server gave the contact of `login` (just added) its id.
  virtual void OnContactIdAssigned(const XOBRA_CString& login, std::uint32_t contactId) = 0;
};

// Contact flags of the list and of the modify requests.
namespace DwexContactFlags {
inline constexpr std::uint32_t kRemoved = 0x1;
inline constexpr std::uint32_t kGroup = 0x2;
inline constexpr std::uint32_t kInvisible = 0x4;
inline constexpr std::uint32_t kVisible = 0x8;
inline constexpr std::uint32_t kIgnored = 0x10;
inline constexpr std::uint32_t kIgnoredExtra = 0x20;
inline constexpr std::uint32_t kMultichat = 0x80;
inline constexpr std::uint32_t kTemporary = 0x10000;
// Server flags word: the contact has not authorized the user.
inline constexpr std::uint32_t kServerNotAuthorized = 0x1;
}  // namespace DwexContactFlags

class DwexMessageContactList2 : public DwexMessage {
 public:
  static constexpr std::int32_t kMaxGroups = 20;
  static constexpr std::uint32_t kFirstContactId = 20;

  struct UContact {
    XOBRA_CString login;
    XOBRA_CString nickname;
    std::uint32_t flags = 0;
    std::uint32_t serverFlags = 0;
    std::int32_t groupNumber = 0;
    std::uint32_t status = 0;
    XOBRA_CString phones;
    XOBRA_CString statusName;
    XOBRA_CString statusTitle;
    XOBRA_CString statusDescription;
    std::uint32_t features = 0;
    XOBRA_CString clientString;
    std::uint64_t microblogId = 0;
    std::uint32_t microblogTime = 0;
    XOBRA_CString microblogText;
    XOBRA_CString microblogText2;
    XOBRA_CString microblogText3;
    bool removed = false;
    bool temporary = false;
    bool ignored = false;
    bool notAuthorized = false;
    bool multichat = false;
    bool visible = false;
    bool invisible = false;
    std::uint32_t contactId = 0;
  };

  struct UGroup {
    std::vector<std::shared_ptr<UContact>> contacts;
    std::uint32_t flags = 0;
    std::uint32_t serverIndex = 0;  // flags >> 24
    XOBRA_CString name;
    std::int32_t number = 0;  // position in the packet
  };

  using GroupMap = std::map<std::int32_t, std::shared_ptr<UGroup>>;

  explicit DwexMessageContactList2(HeaderPtr header);
  ~DwexMessageContactList2() override;
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  const GroupMap& GetGroups() const { return groups_; }
  // The number of contact records read (dropped ones included).
  std::uint32_t GetContactCount() const { return contact_count_; }

 private:
  GroupMap groups_;
  std::uint32_t contact_count_ = 0;
};

// Replaces every CR LF pair, then every LF, then every CR by one space.
XOBRA_CString DwexFlattenLineBreaks(const XOBRA_CString& text);
