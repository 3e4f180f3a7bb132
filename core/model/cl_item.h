// XOBRA_CCLItem: the common base of the contact-list items (contacts and
// groups): display name, key, server id and flags, avatar addresses and a
// weak link to the session that created the item. Every item writes itself
// to a value container (the GUI's form), to a TLV record (the contact-list
// cache) and to an XML element, and reads itself back from the last two.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/containers/tlv_object.h"
#include "core/runtime/containers/value_container.h"
#include "core/runtime/concurrency/xobra_object.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CIM;
class XMLTag;

class XOBRA_CCLItem : public XOBRA_CObject {
 public:
  // Cache record tags of the item's own part.
  static constexpr std::int16_t kTagLogin = 16;
  static constexpr std::int16_t kTagNick = 17;

  ~XOBRA_CCLItem() override;

  // The reserved word (0 unless copied from an item that had another).
  virtual std::uint32_t GetReservedWord() const;
  // The owner session, or empty when there is none or it is gone.
  virtual std::shared_ptr<XOBRA_CIM> GetIM() const;
  virtual XOBRA_CString GetLogin() const = 0;
  virtual XOBRA_CString GetNick() const = 0;
  // The item's map key: GetLogin.
  virtual XOBRA_CString GetKey() const;
  virtual XOBRA_CString GetAvatarUrl() const;
  virtual std::int32_t GetServerId() const;
  virtual void SetServerId(std::int32_t id);
  // Item flags: 0 in every class; HasItemFlag tests bits 0 to 5 of them.
  virtual std::uint32_t GetItemFlags() const;
  bool HasItemFlag(int bit) const;

  // "login" and "nick" as platform strings.
  virtual void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container);
  // Tag 16 login, tag 17 nick.
  virtual void WriteToTLV(const std::shared_ptr<CTLV_Object>& record);
  // Attributes "login" and "nick".
  virtual void WriteToXml(XMLTag* element);
  // Reads the next two records, whatever their tags: 16 sets the login, 17
  // the nick, others are skipped.
  virtual void ReadFromTLV(const std::shared_ptr<CTLV_Object>& record);
  // Attributes "login" and "nick" (empty when absent).
  virtual void ReadFromXml(XMLTag* element);
  // A change made in the GUI's list view; nothing in the item.
  virtual void ApplyViewChange(const platform::Ref<GUI::CValueContainer>& change);

  void SetLogin(const XOBRA_CString& login) { m_login = login; }
  void SetNick(const XOBRA_CString& nick) { m_nick = nick; }
  void SetAvatarUrl(const XOBRA_CString& url) { m_avatarUrl = url; }
  XOBRA_CString GetBigAvatarUrl() const { return m_bigAvatarUrl; }
  void SetBigAvatarUrl(const XOBRA_CString& url) { m_bigAvatarUrl = url; }
  std::uint32_t GetServerFlags() const { return m_serverFlags; }
  void SetServerFlags(std::uint32_t flags) { m_serverFlags = flags; }

 protected:
  XOBRA_CCLItem();
  explicit XOBRA_CCLItem(const std::shared_ptr<XOBRA_CIM>& owner);
  // Copies every field but the big avatar address, which starts empty; the
  // copy has no lock of its own yet.
  XOBRA_CCLItem(const XOBRA_CCLItem& other);
  XOBRA_CCLItem& operator=(const XOBRA_CCLItem&) = delete;

  std::uint32_t m_reserved = 0;
  std::weak_ptr<XOBRA_CIM> m_owner;
  XOBRA_CString m_nick;
  XOBRA_CString m_login;
  std::int32_t m_serverId = 0;
  std::uint32_t m_reserved2 = 0;
  XOBRA_CString m_avatarUrl;
  XOBRA_CString m_bigAvatarUrl;
  std::uint32_t m_serverFlags = 0;
};
