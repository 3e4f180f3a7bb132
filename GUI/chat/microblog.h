// GUI::CMicroblog: the last microblog record (the short public status line)
// of an account or a contact: one observable text, LastRecord (empty at
// first). Its setter stores the text and announces "LastRecord" every time,
// also when the text did not change. Between the GUI and the core the record
// travels as a value container with the one key "mblog_last_record":
// ReadFromContainer takes the text from it (a missing key or a value that is
// not a text gives the empty string; a null container leaves the record as
// it is), WriteToContainer puts it there. UI thread only; nothing throws.
#pragma once

#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"

namespace GUI {

class CMicroblog : public platform::xaml::DependencyObject, public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kLastRecordKey = u"mblog_last_record";

  CMicroblog() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CMicroblog"; }

  platform::String LastRecord() const { return last_record_; }
  void LastRecord(platform::String text) {
    last_record_ = std::move(text);
    RaisePropertyChanged(platform::Ref<platform::Object>(this), u"LastRecord");
  }

  void ReadFromContainer(const platform::Ref<CValueContainer>& container) {
    if (!container) return;  // no record at all: the text stays
    LastRecord(platform::try_unbox<platform::String>(container->GetValue(kLastRecordKey)).value_or(platform::String()));
  }
  void WriteToContainer(const platform::Ref<CValueContainer>& container) const {
    if (container) container->SetValue(kLastRecordKey, platform::box(last_record_));
  }

 private:
  platform::String last_record_;
};

}  // namespace GUI
