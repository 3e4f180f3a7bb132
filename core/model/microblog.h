// XOBRA_CMicroblog: the last microblog entry of a contact or of the account.
// Only the text travels to the GUI and into the contact-list cache; the
// further ids, times and texts belong to the network code.
//
// Defined wholly in this header so that the contact model, which caches a
// microblog with every contact, can use it below the dispatcher.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/containers/tlv_object.h"
#include "core/runtime/containers/value_container.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/box.h"

class XOBRA_CMicroblog {
 public:
  // Tag of the text record inside the contact's microblog record.
  static constexpr std::int16_t kTagText = 27;

  explicit XOBRA_CMicroblog(const XOBRA_CString& text = XOBRA_CString()) : m_text(text) {}
  XOBRA_CMicroblog(const XOBRA_CMicroblog&) = default;
  XOBRA_CMicroblog& operator=(const XOBRA_CMicroblog&) = default;
  virtual ~XOBRA_CMicroblog() = default;

  // "mblog_last_record" = the text.
  void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const {
    if (!container) return;
    container->SetValue(u"mblog_last_record", platform::box(m_text.ToPlatformString()));
  }

  // "mblog_last_record" becomes the text; an absent key (or a value of
  // another kind) gives the empty text.
  void ReadFromContainer(const platform::Ref<GUI::CValueContainer>& container) {
    m_text = XOBRA_CString();
    if (!container) return;
    auto value = container->GetValue(u"mblog_last_record");
    if (platform::is_box_of<platform::String>(value)) {
      m_text = XOBRA_CString(platform::unbox<platform::String>(value).View());
    }
  }

  // Appends one text record of tag 27 to `writer`.
  void WriteTlv(const std::shared_ptr<CTLV_Object>& writer) const {
    if (writer) writer->WriteString(kTagText, m_text);
  }

  // Takes exactly one record from `reader`; a record of tag 27 gives the
  // text, any other is consumed and ignored.
  void ReadTlv(const std::shared_ptr<CTLV_Object>& reader) {
    if (!reader) return;
    std::shared_ptr<CTLV_Object> record;
    reader->ReadChild(record);
    if (!record || record->GetTag() != kTagText) return;
    XOBRA_CString text;
    if (record->ReadString(text)) m_text = text;
  }

  XOBRA_CString GetText() const { return m_text; }
  void SetText(const XOBRA_CString& text) { m_text = text; }

  // Fields of the entry kept for the network code.
  std::int64_t GetId() const { return m_id; }
  void SetId(std::int64_t id) { m_id = id; }
  std::int64_t GetReplyId() const { return m_replyId; }
  void SetReplyId(std::int64_t id) { m_replyId = id; }
  std::int64_t GetTime() const { return m_time; }
  void SetTime(std::int64_t time) { m_time = time; }
  std::int64_t GetEditTime() const { return m_editTime; }
  void SetEditTime(std::int64_t time) { m_editTime = time; }
  XOBRA_CString GetAuthor() const { return m_author; }
  void SetAuthor(const XOBRA_CString& text) { m_author = text; }
  XOBRA_CString GetAuthorNick() const { return m_authorNick; }
  void SetAuthorNick(const XOBRA_CString& text) { m_authorNick = text; }
  std::int32_t GetFlag() const { return m_flag; }
  void SetFlag(std::int32_t flag) { m_flag = flag; }

 private:
  XOBRA_CString m_text;
  std::int64_t m_id = 0;
  std::int64_t m_replyId = 0;
  std::int64_t m_time = 0;
  std::int64_t m_editTime = 0;
  XOBRA_CString m_author;
  XOBRA_CString m_authorNick;
  std::int32_t m_flag = 1;
};
