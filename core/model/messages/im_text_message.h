// XOBRA_CIMTextMessage: a chat text (plain text and its rich-text form)
// between the account and a contact, and XOBRA_CIMAuthMessage, an incoming
// authorization request.
//
// An incoming text that carries links to shared files is delivered as
// separate messages, one per part: each link becomes a file-sharing message
// (XOBRA_CIMDownloadFileMessage), each piece of text between links a text
// message of its own; the received message itself is then neither stored nor
// reported. An authorization request is never split: it is stored and
// reported as a request whatever its text holds, so the user can answer it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/model/messages/base_im_message.h"
#include "core/model/messages/file_link_split.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CIMTextMessage : public XOBRA_CBaseIMMessage {
 public:
  explicit XOBRA_CIMTextMessage(std::int32_t direction);
  ~XOBRA_CIMTextMessage() override;

  // Splits file links out of the text (see above); a text without links is
  // stored and reported as it is.
  std::int32_t Deliver(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) override;
  // 0: the network send of a chat message is not the message object's.
  std::int32_t SendToNetwork(XOBRA_IIMSessionCalls* session) override;
  // Sets the keys of WriteToContainer in the message's container (a new one
  // when it has none) and hands it to XOBRA_IIMMessageSink::OnIncomingMessage;
  // 1, or 0 for a null root dispatcher.
  std::int32_t Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) override;
  // "contact_login", "rtf", "simple_text" (a missing text reads as empty)
  // and "time" (Int64; a message without it takes the current time).
  // Always 1.
  std::int32_t ReadFromContainer(const ContainerRef& container) override;
  // A text record (type 0) from the sender, with the rtf.
  std::shared_ptr<XOBRA_CHistoryMessage> MakeHistoryRecord(XOBRA_IIMSessionCalls* session) override;
  // "contact_login", "rtf", "simple_text", "time" (Int64), "message_from".
  bool WriteToContainer(const ContainerRef& container, XOBRA_IIMSessionCalls* session) override;

  // Converts an HTML text: rtf and text become the converter's RTF and plain
  // text.
  void SetHtml(const XOBRA_CString& html);

  // Splits `text` into text and link parts (appended to `parts`); true when
  // a link was found.
  static bool SplitFileLinks(const XOBRA_CString& text, XOBRA_CFileLinkParts& parts);
  // The process's link forms, and their combined expression.
  static std::shared_ptr<const XOBRA_CFileLinkPatterns> GetFileLinkPatterns();
  static XOBRA_CString GetFileLinkExpression();

  // --- fields ---
  const XOBRA_CString& GetText() const { return m_text; }
  void SetText(const XOBRA_CString& text) { m_text = text; }
  const XOBRA_CString& GetRtf() const { return m_rtf; }
  void SetRtf(const XOBRA_CString& rtf) { m_rtf = rtf; }
  const XOBRA_CString& GetContactLogin() const { return m_contactLogin; }
  void SetContactLogin(const XOBRA_CString& login) { m_contactLogin = login; }
  // A further address of an incoming Velkin message; kept, never reported
  // or stored.
  const XOBRA_CString& GetSecondAddress() const { return m_secondAddress; }
  void SetSecondAddress(const XOBRA_CString& address) { m_secondAddress = address; }
  // The container Report fills; null until set or first reported.
  const ContainerRef& GetContainer() const { return m_container; }
  void SetContainer(const ContainerRef& container) { m_container = container; }
  // FILETIME ticks (100 ns since 1601, UTC).
  std::int64_t GetTime() const { return m_time; }
  void SetTime(std::int64_t time) { m_time = time; }
  // The author shown for the message; in a group chat the member who wrote it.
  const XOBRA_CString& GetSender() const { return m_sender; }
  void SetSender(const XOBRA_CString& sender) { m_sender = sender; }
  // Flags of an incoming Velkin message; not reported.
  std::int32_t GetFlags() const { return m_flags; }
  void SetFlags(std::int32_t flags) { m_flags = flags; }

 protected:
  // Delivers the parts of a split text, in order, each as a message of its
  // own; 1 when every part's delivery answered non-zero, else 0. A part of
  // an unknown kind ends the delivery with 0 (the parts before it stay
  // delivered).
  std::int32_t DeliverParts(const XOBRA_CFileLinkParts& parts, XOBRA_IIMMessageSink* rootDispatcher,
                            XOBRA_IIMSessionCalls* session);
  // Sets the header fields every record of a message shares.
  void FillHistoryHeader(XOBRA_CHistoryMessage& record, XOBRA_IIMSessionCalls* session, std::int32_t type,
                         const XOBRA_CString& from) const;
  // Reads the keys of ReadFromContainer.
  void ReadTextKeys(const ContainerRef& container);
  // Sets the message's container aside for a report (a new one when none).
  const ContainerRef& EnsureContainer();

  XOBRA_CString m_text;
  XOBRA_CString m_rtf;
  XOBRA_CString m_contactLogin;
  XOBRA_CString m_secondAddress;
  ContainerRef m_container;
  std::int64_t m_time = 0;
  XOBRA_CString m_sender;
  std::int32_t m_flags = 0;
  // Set on the messages made from the parts of a split text: their text has
  // been split once and is not split again (converting a part from HTML can
  // make a link of what was none, and splitting again without end would
  // recurse as deep as the text is long).
  bool m_splitPart = false;
};

class XOBRA_CIMAuthMessage : public XOBRA_CIMTextMessage {
 public:
  explicit XOBRA_CIMAuthMessage(std::int32_t direction);
  ~XOBRA_CIMAuthMessage() override;

  // Stores and reports the request as it is, links included.
  std::int32_t Deliver(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) override;
  // Sets the keys of WriteToContainer and hands the container to
  // XOBRA_IIMMessageSink::OnAuthorizationRequest; 1, or 0 for a null root
  // dispatcher.
  std::int32_t Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) override;
  // An authorization record (type 1) from the contact, with the rtf.
  std::shared_ptr<XOBRA_CHistoryMessage> MakeHistoryRecord(XOBRA_IIMSessionCalls* session) override;
  // "contact_login", "rtf", "simple_text", "auth_user_need_authorize_value"
  // (Boolean), "time" (Int64).
  bool WriteToContainer(const ContainerRef& container, XOBRA_IIMSessionCalls* session) override;

  // Whether the contact asks to be authorized; false unless the session
  // sets it.
  bool GetNeedAuthorize() const { return m_needAuthorize; }
  void SetNeedAuthorize(bool value) { m_needAuthorize = value; }

 private:
  bool m_needAuthorize = false;
};
