// GUI::CAuthMessageTextBlockData: what an authorisation-request row hands
// its text block: the request's text, the contact (held weakly) and its
// nick, whether the answer asks for authorisation back, and the groups to
// choose from.
#pragma once

#include "GUI/model/contact.h"
#include "platform/core/collections.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace GUI {

class CAuthMessageTextBlockData : public platform::Object {
 public:
  using GroupList = platform::Vector<platform::Ref<platform::Object>>;
  platform::String GetRuntimeClassName() const override { return u"GUI.CAuthMessageTextBlockData"; }

  platform::String Text() const { return text_; }
  void Text(platform::String v) { text_ = std::move(v); }
  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& v) { contact_ = platform::WeakRef<CContact>(v); }
  platform::String ContactNick() const { return nick_; }
  void ContactNick(platform::String v) { nick_ = std::move(v); }
  bool NeedBackAuthorization() const { return need_back_; }
  void NeedBackAuthorization(bool v) { need_back_ = v; }
  // CGroupDataSource entries; null until filled.
  platform::Ref<GroupList> Groups() const { return groups_; }
  void Groups(platform::Ref<GroupList> v) { groups_ = std::move(v); }

 private:
  platform::String text_;
  platform::WeakRef<CContact> contact_;
  platform::String nick_;
  bool need_back_ = false;
  platform::Ref<GroupList> groups_;
};

}  // namespace GUI
