// GUI::CMicroblog: the last microblog record of a contact or an account.
// Only what the account model uses so far: made empty, one text property
// LastRecord whose setter stores the text and raises "LastRecord" every
// time. The chat view adds the rest. UI thread only; nothing throws.
#pragma once

#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"

namespace GUI {

class CMicroblog : public platform::xaml::DependencyObject, public platform::xaml::data::INotifyPropertyChanged {
 public:
  CMicroblog() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CMicroblog"; }

  platform::String LastRecord() const { return last_record_; }
  void LastRecord(platform::String text) {
    last_record_ = std::move(text);
    RaisePropertyChanged(platform::Ref<platform::Object>(this), u"LastRecord");
  }

 private:
  platform::String last_record_;
};

}  // namespace GUI
