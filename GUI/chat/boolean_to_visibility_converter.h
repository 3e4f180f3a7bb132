// GUI::BooleanToVisibilityConverter: the value converter of the views
// between Boolean and Visibility. Convert: a boxed true gives Visible,
// anything else (false, null, another kind) Collapsed; ConvertBack: a
// boxed Visible gives true, anything else false. With Invert set both
// answers are inverted. Invert is a plain flag (false at construction, no
// notice); the dependency property "Invert" (Boolean, no default) writes
// its new value into it, so markup and bindings reach the same flag.
// RegisterChatTypes enters the converter (made by its name from markup
// resources) and the history view's types (RegisterHistoryTypes) for the
// program's type table.
// UI thread only; failures: none (any input converts).
#pragma once

#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"
#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

class BooleanToVisibilityConverter : public platform::xaml::DependencyObject,
                                     public platform::xaml::data::IValueConverter {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.BooleanToVisibilityConverter";

  BooleanToVisibilityConverter() = default;
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  static const platform::Ref<platform::xaml::DependencyProperty>& InvertProperty();
  static void OnInvertChanged(const platform::Ref<platform::xaml::DependencyObject>& sender,
                              const platform::Ref<platform::xaml::DependencyPropertyChangedEventArgs>& e);

  bool Invert() const { return invert_; }
  void Invert(bool value) { invert_ = value; }

  platform::Ref<platform::Object> Convert(const platform::Ref<platform::Object>& value,
                                          const platform::xaml::TypeName& target_type,
                                          const platform::Ref<platform::Object>& parameter,
                                          const platform::String& language) override;
  platform::Ref<platform::Object> ConvertBack(const platform::Ref<platform::Object>& value,
                                              const platform::xaml::TypeName& target_type,
                                              const platform::Ref<platform::Object>& parameter,
                                              const platform::String& language) override;

 private:
  bool invert_ = false;
};

void RegisterChatTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
