#include "GUI/contact/phone_list_control.h"

#include <memory>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/contact/add_phone_popup.h"
#include "GUI/chat/boolean_to_visibility_converter.h"
#include "GUI/input/phone_list_collection.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/style.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
namespace input = platform::xaml::input;
using controls::primitives::Popup;

namespace {

// The phone row a row element shows (its data context), or null.
Ref<CPhoneListDataItem> RowOf(const Ref<platform::Object>& sender) {
  auto element = platform::as<xaml::FrameworkElement>(sender);
  return element ? platform::as<CPhoneListDataItem>(element->DataContext()) : nullptr;
}

Ref<xaml::data::Binding> BindingTo(const Ref<platform::Object>& source, const char16_t* path) {
  auto binding = platform::make<xaml::data::Binding>();
  binding->Source(source);
  binding->Path(String(path));
  return binding;
}

}  // namespace

class PhoneListControl::BindingSource : public platform::Object,
                                        public xaml::data::INotifyPropertyChanged,
                                        public xaml::data::ICustomPropertyProvider {
 public:
  explicit BindingSource(const Ref<PhoneListControl>& owner) : owner_(owner) {}
  String GetRuntimeClassName() const override { return u"GUI.PhoneListControl.BindingSource"; }
  Ref<xaml::data::ICustomProperty> GetCustomProperty(const String& name) override {
    if (name != u"Contact") return nullptr;
    const platform::WeakRef<PhoneListControl> owner = owner_;
    return platform::make<xaml::data::CustomProperty>(name, [owner](const Ref<platform::Object>&) -> Ref<platform::Object> {
      auto control = owner.Resolve();
      return control ? Ref<platform::Object>(control->Contact()) : nullptr;
    });
  }
  void AnnounceContact() { RaisePropertyChanged(Ref<platform::Object>(this), u"Contact"); }

 private:
  platform::WeakRef<PhoneListControl> owner_;
};

const XamlViewDescriptor<PhoneListControl>& PhoneListControl::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<PhoneListControl> d;
    d.uri = u"ms-appx:///Controls/ContactInfoBlock/PhoneList/PhoneListControl.xaml";
    d.Bind(u"mpAddPhoneButtonField", &PhoneListControl::mpAddPhoneButtonField);
    d.Bind(u"mpPhoneList", &PhoneListControl::mpPhoneList);
    d.Bind(u"mpAddPhoneButton", &PhoneListControl::mpAddPhoneButton);
    d.Wire(1, &xaml::UIElement::Tapped, &PhoneListControl::OnRemovePhoneTapped);
    d.Wire(2, &xaml::UIElement::Tapped, &PhoneListControl::OnPhoneNumberTapped);
    d.Wire(3, &xaml::UIElement::LostFocus, &PhoneListControl::OnPhoneNumberEditLostFocus);
    d.Wire(4, &controls::ButtonBase::Click, &PhoneListControl::OnAddPhoneClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

PhoneListControl::PhoneListControl() {
  InitializeComponent();
  CreateBindings();
  if (mpPhoneList) {
    mpPhoneList->AddStyle(CPhoneListDataItem::kStyleName,
                          platform::safe_cast<xaml::Style>(Resources()->Lookup(CPhoneListDataItem::kStyleName)));
  }
}

void PhoneListControl::CreateBindings() {
  binding_source_ = platform::make<BindingSource>(Ref<PhoneListControl>(this));
  const Ref<platform::Object> self(binding_source_);
  if (mpAddPhoneButtonField) {
    auto visible = BindingTo(self, u"Contact.PhoneList.HasAvalibleSlots");
    auto converter = platform::make<BooleanToVisibilityConverter>();
    // The binding holds the converter through its interface.
    visible->Converter(std::shared_ptr<xaml::data::IValueConverter>(std::make_shared<Ref<platform::Object>>(converter),
                                                                    converter.get()));
    mpAddPhoneButtonField->SetBinding(xaml::UIElement::VisibilityProperty(), visible);
  }
  if (mpPhoneList) mpPhoneList->SetBinding(controls::ItemsControl::ItemsSourceProperty(), BindingTo(self, u"Contact.PhoneList.Items"));
}

void PhoneListControl::Contact(const Ref<CContact>& contact) {
  contact_ = platform::WeakRef<CContact>(contact);
  OnPropertyChanged(Ref<platform::Object>(this), platform::make<xaml::data::PropertyChangedEventArgs>(u"Contact"));
  if (binding_source_) binding_source_->AnnounceContact();
}

void PhoneListControl::OnPropertyChanged(const Ref<platform::Object>& sender,
                                         const Ref<xaml::data::PropertyChangedEventArgs>& e) {
  PropertyChanged.invoke(sender, e);
}

void PhoneListControl::ClearBindings() {
  if (mpAddPhoneButtonField) mpAddPhoneButtonField->ClearValue(xaml::UIElement::VisibilityProperty());
  if (mpPhoneList) mpPhoneList->ClearValue(controls::ItemsControl::ItemsSourceProperty());
}

void PhoneListControl::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  PropertyChanged.clear();
  contact_ = platform::WeakRef<CContact>();
  mpAddPhoneButtonField = nullptr;
  mpPhoneList = nullptr;
  mpAddPhoneButton = nullptr;
}

void PhoneListControl::OnRemovePhoneTapped(Ref<platform::Object> sender, Ref<input::TappedRoutedEventArgs>) {
  auto row = RowOf(sender);
  auto contact = Contact();
  if (!row || !contact || !row->IsEditable()) return;
  contact->PhoneList()->RemovePhone(row);
}

void PhoneListControl::OnPhoneNumberTapped(Ref<platform::Object> sender, Ref<input::TappedRoutedEventArgs>) {
  auto row = RowOf(sender);
  if (!row || !row->IsEditable() || row->IsEditing()) return;
  row->IsEditing(true);
  auto element = platform::as<xaml::FrameworkElement>(sender);
  Ref<xaml::DependencyObject> parent = xaml::VisualTreeHelper::GetParent(element);
  if (!parent) return;
  if (auto box = platform::as<controls::TextBox>(FindElementByName(parent, u"mpPhoneNumberEdit"))) {
    box->Focus(xaml::FocusState::Keyboard);
    box->SelectionLength(0);
    box->SelectionStart(static_cast<std::int32_t>(box->Text().Length()));
  }
}

void PhoneListControl::OnPhoneNumberEditLostFocus(Ref<platform::Object> sender, Ref<xaml::RoutedEventArgs>) {
  auto row = RowOf(sender);
  auto box = platform::as<controls::TextBox>(sender);
  auto contact = Contact();
  if (!row || !box || !contact || !row->IsEditable() || !row->IsEditing()) return;
  row->PhoneNumber(box->Text());  // an empty box keeps the number
  row->IsEditing(false);
  row->PhoneNumber(StripNonDigits(row->PhoneNumber()));  // no digit at all keeps it too
  if (!row->PhoneNumber().IsEmpty()) row->PhoneNumber(String(u"+" + row->PhoneNumber().Str()));
  if (IsValidPhoneNumber(row->PhoneNumber())) {
    contact->PhoneList()->UpdatePhone(row);
  } else {
    row->PhoneNumber(row->SavedPhoneNumber());
  }
}

void PhoneListControl::OnAddPhoneClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  (void)OpenAddPhonePopup(contact_, false);
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kPhoneListControlViewRegistered =
    (static_cast<void>(PhoneListControl::Descriptor()), true);

}  // namespace GUI
