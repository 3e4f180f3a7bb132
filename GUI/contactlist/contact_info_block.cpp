/*
 * Fills the parts of a contact's info view from a XAML descriptor and keeps them current by data
 * bindings instead of copying values. The constructor loads the parts, gives a WeakMemberSource
 * the names "Contact" and the label members, and then has BuildInfoBindings bind each part to a
 * path on that source, so this order must hold. In the other direction, a moved switch goes
 * through OnPermissionSwitchToggled to the contact's account as a permission request. Keyboard,
 * size and view state events only change the layout. ClearInfoBindings undoes the bindings and the
 * view state subscription.
 */
#include "GUI/contactlist/contact_info_block.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/contactlist/contact_screens.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/base_im.h"
#include "platform/core/box.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
using namespace contact_screens;

namespace {

// The permission kinds of the account's lists.
constexpr std::int32_t kAddInvisible = 3;
constexpr std::int32_t kRemoveInvisible = 4;
// Both codes of a pair go to the same shared handler, the add code first and the remove code
// second, and reach SetContactPermission unchanged.
constexpr std::int32_t kAddVisibleAlways = 5;
constexpr std::int32_t kRemoveVisibleAlways = 6;

}  // namespace

// The first string doubles as the binding path used in BuildInfoBindings, so renaming it here
// means renaming it there. The getters below pick their entries by fixed index, so a new label
// belongs at the end, with the array size raised here and in the header.
const ContactInfoBlock::Label ContactInfoBlock::kLabels[11] = {
    {u"NickValueName", u"ContactInfo_NinkValueName"},
    {u"BlogValueName", u"ContactInfo_BlogValueName"},
    {u"FirstNameValueName", u"ContactInfo_FirstValueName"},
    {u"FamilyNameValueName", u"ContactInfo_FamilyValueName"},
    {u"EmailValueName", u"ContactInfo_EmailValueName"},
    {u"SexValueName", u"ContactInfo_SexValueName"},
    {u"AgeValueName", u"ContactInfo_AgeValueName"},
    {u"BirthdayValueName", u"ContactInfo_BirthdayValueName"},
    {u"ZodiacValueName", u"ContactInfo_ZodiacValueName"},
    {u"ResidenceValueName", u"ContactInfo_ResidenceValueName"},
    {u"VisibilityValueName", u"ContactInfo_VisibilityValueName"},
};

// The bindings do not call these getters. They read the source entries made in the constructor,
// which load the same keys, so a getter and its row show the same text.
String ContactInfoBlock::NickValueName() const { return LoadResourceString(kLabels[0].key); }
String ContactInfoBlock::BlogValueName() const { return LoadResourceString(kLabels[1].key); }
String ContactInfoBlock::FirstNameValueName() const { return LoadResourceString(kLabels[2].key); }
String ContactInfoBlock::FamilyNameValueName() const { return LoadResourceString(kLabels[3].key); }
String ContactInfoBlock::EmailValueName() const { return LoadResourceString(kLabels[4].key); }
String ContactInfoBlock::SexValueName() const { return LoadResourceString(kLabels[5].key); }
String ContactInfoBlock::AgeValueName() const { return LoadResourceString(kLabels[6].key); }
String ContactInfoBlock::BirthdayValueName() const { return LoadResourceString(kLabels[7].key); }
String ContactInfoBlock::ZodiacValueName() const { return LoadResourceString(kLabels[8].key); }
String ContactInfoBlock::ResidenceValueName() const { return LoadResourceString(kLabels[9].key); }
String ContactInfoBlock::VisibilityValueName() const { return LoadResourceString(kLabels[10].key); }

// The descriptor is built once, on the first call, and shared by all blocks. It holds member
// pointers rather than objects, so one table can serve each instance.
const XamlViewDescriptor<ContactInfoBlock>& ContactInfoBlock::Descriptor() {
  static const auto descriptor = [] {
    using B = ContactInfoBlock;
    XamlViewDescriptor<B> d;
    d.uri = u"ms-appx:///./Controls/ContactInfoBlock/ContactInfoBlock.xaml";
    // Each string is the part's name in the XAML and must match it. The methods below test a part
    // for null before using it, so code added here should do the same.
    d.Bind(u"mpContactInfoField", &B::mpContactInfoField);
    d.Bind(u"translateInfo", &B::translateInfo);
    d.Bind(u"mpLeftInfoBlockView", &B::mpLeftInfoBlockView);
    d.Bind(u"mpRightInfoSubblock", &B::mpRightInfoSubblock);
    d.Bind(u"mpContactPhoneList", &B::mpContactPhoneList);
    d.Bind(u"mpVisibilityNameText", &B::mpVisibilityNameText);
    d.Bind(u"mpAlwaysVisibilitySetterText", &B::mpAlwaysVisibilitySetterText);
    d.Bind(u"mpAlwaysVisibilitySetter", &B::mpAlwaysVisibilitySetter);
    d.Bind(u"mpVisibilitySetterText", &B::mpVisibilitySetterText);
    d.Bind(u"mpVisibilitySetter", &B::mpVisibilitySetter);
    d.Bind(u"mpBlogNameText", &B::mpBlogNameText);
    d.Bind(u"mpBlogText", &B::mpBlogText);
    d.Bind(u"mpLeftInfoSubblock", &B::mpLeftInfoSubblock);
    d.Bind(u"mpMiddleInfoSubblock", &B::mpMiddleInfoSubblock);
    d.Bind(u"mpResidenceNameText", &B::mpResidenceNameText);
    d.Bind(u"mpResidenceText", &B::mpResidenceText);
    d.Bind(u"mpZodiacNameText", &B::mpZodiacNameText);
    d.Bind(u"mpZodiacText", &B::mpZodiacText);
    d.Bind(u"mpBirthdayNameText", &B::mpBirthdayNameText);
    d.Bind(u"mpBirthdayText", &B::mpBirthdayText);
    d.Bind(u"mpAgeNameText", &B::mpAgeNameText);
    d.Bind(u"mpAgeText", &B::mpAgeText);
    d.Bind(u"mpSexNameText", &B::mpSexNameText);
    d.Bind(u"mpSexText", &B::mpSexText);
    d.Bind(u"mpFirstNameText", &B::mpFirstNameText);
    d.Bind(u"mpFirstText", &B::mpFirstText);
    d.Bind(u"mpFamilyNameText", &B::mpFamilyNameText);
    d.Bind(u"mpFamilyText", &B::mpFamilyText);
    d.Bind(u"mpEmailNameText", &B::mpEmailNameText);
    d.Bind(u"mpEmailText", &B::mpEmailText);
    d.Bind(u"mpNickNameText", &B::mpNickNameText);
    d.Bind(u"mpNickText", &B::mpNickText);
    d.Bind(u"mpLoginNameText", &B::mpLoginNameText);
    d.Bind(u"mpLoginText", &B::mpLoginText);
    d.Bind(u"mpStatusImage", &B::mpStatusImage);
    d.Bind(u"mpStatusText", &B::mpStatusText);
    d.Bind(u"mpBigAvatar", &B::mpBigAvatar);
    d.Bind(u"FullScreenLandscape", &B::FullScreenLandscape);
    d.Bind(u"Filled", &B::Filled);
    d.Bind(u"FullScreenPortrait", &B::FullScreenPortrait);
    d.Bind(u"Snapped", &B::Snapped);
    d.Bind(u"translate", &B::translate);
    // The handlers ignore the sender and read their own switch member. If the two connection
    // numbers were swapped, moving one switch would evaluate the state of the other.
    d.Wire(1, &controls::ToggleSwitch::Toggled, &B::OnAlwaysVisibleToggled);
    d.Wire(2, &controls::ToggleSwitch::Toggled, &B::OnInvisibleToggled);
    // This runs inside the initializer of the static, so the view is registered once however often
    // Descriptor is called.
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// A null contact is accepted, as the default constructor passes one. The labels still get their
// texts, while the avatar is left alone and the switches send nothing.
ContactInfoBlock::ContactInfoBlock(const Ref<CContact>& contact) {
  InitializeComponent();
  contact_ = platform::WeakRef<CContact>(contact);
  const Ref<ContactInfoBlock> self(this);
  // The source has to exist, with its members added, before BuildInfoBindings runs, because each
  // binding there is made from it.
  source_ = platform::make<WeakMemberSource>(u"GUI.ContactInfoBlock");
  source_->Add<ContactInfoBlock>(u"Contact", self,
                                 [](ContactInfoBlock& b) -> Ref<platform::Object> { return b.Contact(); });
  for (const Label& label : kLabels) {
    // The lambda copies only this pointer to a string literal, which stays valid for the whole
    // program, so it does not depend on the loop variable.
    const char16_t* key = label.key;
    source_->Add<ContactInfoBlock>(label.member, self, [key](ContactInfoBlock&) -> Ref<platform::Object> {
      return platform::box(LoadResourceString(key));
    });
  }
  BuildInfoBindings();
  // Sets the starting state only. Later changes arrive through the handler that BuildInfoBindings
  // has just subscribed.
  GoToCurrentViewState(*this);
  if (auto hub = GetGUINotificationManager()) {
    // The token is dropped on purpose of the weak subscription: the handler does not keep the
    // block alive. ClearInfoBindings does not remove it, nor the size handler below, so both still
    // work on a block whose bindings are cleared.
    static_cast<void>(hub->KeyboardShowed.add_weak<ContactInfoBlock>(
        self, [](const Ref<ContactInfoBlock>& b, const auto&, const Ref<CKeyboardShowedArgs>& args) {
          b->OnKeyboardShowed(args);
        }));
  }
  if (mpContactInfoField) {
    static_cast<void>(mpContactInfoField->SizeChanged.add_weak<ContactInfoBlock>(
        self, [](const Ref<ContactInfoBlock>& b, const auto&, const auto&) { b->OnInfoFieldSizeChanged(); }));
  }
}

// A path starting with "Contact." goes through the contact, and a bare one names a label. For
// example, "Contact.Info.Nick" reads the source's Contact, then its Info, then Nick, while
// "NickValueName" loads a resource string. Call this once per block, since a second call would
// overwrite the token needed to end the first view state subscription.
void ContactInfoBlock::BuildInfoBindings() {
  const auto text = controls::TextBlock::TextProperty();
  // Generic because the parts have different types. A part absent from the view is skipped.
  const auto bind = [this](const auto& part, const Ref<xaml::DependencyProperty>& property, const char16_t* path) {
    if (part) part->SetBinding(property, source_->BindingTo(path));
  };
  bind(mpStatusImage, controls::Image::SourceProperty(), u"Contact.StatusImage");
  bind(mpStatusText, text, u"Contact.StatusText");
  // Reads the contact directly instead of binding, so a contact that is already gone leaves the
  // avatar control untouched.
  if (auto contact = Contact(); contact && mpBigAvatar) {
    mpBigAvatar->Avatar(platform::make<BigAvatarArgs>(contact->AvatarUrl(), contact->AvatarBigUrl(),
                                                      CContact::TazuDefaultBigAvatarUri()));
  }
  bind(mpLoginNameText, text, u"Contact.LoginValueName");
  bind(mpLoginText, text, u"Contact.VisibleLogin");
  bind(mpNickNameText, text, u"NickValueName");
  bind(mpNickText, text, u"Contact.Info.Nick");
  // The e-mail row keeps its bindings but is never shown.
  if (mpEmailNameText) mpEmailNameText->Visibility(xaml::Visibility::Collapsed);
  if (mpEmailText) mpEmailText->Visibility(xaml::Visibility::Collapsed);
  bind(mpEmailNameText, text, u"EmailValueName");
  bind(mpEmailText, text, u"Contact.Info.Email");
  bind(mpFamilyNameText, text, u"FamilyNameValueName");
  bind(mpFamilyText, text, u"Contact.Info.LastName");
  bind(mpFirstNameText, text, u"FirstNameValueName");
  bind(mpFirstText, text, u"Contact.Info.FirstName");
  bind(mpSexNameText, text, u"SexValueName");
  bind(mpSexText, text, u"Contact.Info.Gender");
  bind(mpAgeNameText, text, u"AgeValueName");
  bind(mpAgeText, text, u"Contact.Info.Age");
  bind(mpBirthdayNameText, text, u"BirthdayValueName");
  bind(mpBirthdayText, text, u"Contact.Info.BirthDateString");
  bind(mpZodiacNameText, text, u"ZodiacValueName");
  bind(mpZodiacText, text, u"Contact.Info.Zodiac");
  bind(mpResidenceNameText, text, u"ResidenceValueName");
  bind(mpResidenceText, text, u"Contact.Info.Residence");
  bind(mpBlogNameText, text, u"BlogValueName");
  bind(mpBlogText, text, u"Contact.Microblog.LastRecord");
  bind(mpVisibilityNameText, text, u"VisibilityValueName");
  // Despite the part's name, on means that the contact is invisible-listed. When the binding moves
  // a switch, the switch then agrees with the flag, and the comparison in
  // OnPermissionSwitchToggled keeps that from becoming a new request.
  bind(mpVisibilitySetter, controls::ToggleSwitch::IsOnProperty(), u"Contact.IsInvisible");
  bind(mpAlwaysVisibilitySetter, controls::ToggleSwitch::IsOnProperty(), u"Contact.IsVisibleAlways");
  bind(mpVisibilitySetter, controls::Control::IsEnabledProperty(), u"Contact.IM.IsOnline");
  bind(mpAlwaysVisibilitySetter, controls::Control::IsEnabledProperty(), u"Contact.IM.IsOnline");
  if (mpContactPhoneList) mpContactPhoneList->Contact(Contact());
  // Without active pages the flag stays false, which tells ClearInfoBindings that there is no
  // token to remove.
  if (auto pages = CurrentActivePages()) {
    view_state_token_ = pages->ViewStateChanged.add_weak<ContactInfoBlock>(
        Ref<ContactInfoBlock>(this),
        [](const Ref<ContactInfoBlock>& b, const auto&, const Ref<VisualStateParams>& p) { b->OnViewStateChanged(p); });
    following_view_state_ = true;
  }
}

void ContactInfoBlock::ClearInfoBindings() {
  // The flag is reset even when the pages are gone, so a repeated call does not remove the token
  // twice.
  if (following_view_state_) {
    if (auto pages = CurrentActivePages()) pages->ViewStateChanged.remove(view_state_token_);
    following_view_state_ = false;
  }
  const auto text = controls::TextBlock::TextProperty();
  const auto clear = [](const auto& part, const Ref<xaml::DependencyProperty>& property) {
    if (part) part->ClearValue(property);
  };
  clear(mpStatusImage, controls::Image::SourceProperty());
  // A text bound in BuildInfoBindings must be listed here too. These 24 texts, the status image
  // and two properties on each of the two switches make up the 29 bindings. The list holds
  // pointers to the members, so no references are copied.
  for (const auto* part :
       {&mpStatusText,       &mpLoginNameText, &mpLoginText,      &mpNickNameText,      &mpNickText,
        &mpEmailNameText,    &mpEmailText,     &mpFamilyNameText, &mpFamilyText,        &mpFirstNameText,
        &mpFirstText,        &mpSexNameText,   &mpSexText,        &mpAgeNameText,       &mpAgeText,
        &mpBirthdayNameText, &mpBirthdayText,  &mpZodiacNameText, &mpZodiacText,        &mpResidenceNameText,
        &mpResidenceText,    &mpBlogNameText,  &mpBlogText,       &mpVisibilityNameText}) {
    clear(*part, text);
  }
  clear(mpAlwaysVisibilitySetter, controls::ToggleSwitch::IsOnProperty());
  clear(mpVisibilitySetter, controls::ToggleSwitch::IsOnProperty());
  clear(mpAlwaysVisibilitySetter, controls::Control::IsEnabledProperty());
  clear(mpVisibilitySetter, controls::Control::IsEnabledProperty());
  if (mpContactPhoneList) mpContactPhoneList->ClearBindings();
}

void ContactInfoBlock::OnViewStateChanged(const Ref<VisualStateParams>& params) {
  if (params) contact_screens::GoToViewState(*this, params->StateName());
}

// SetCurrentValue changes the value but leaves the binding in place, whereas setting IsOn directly
// would replace it. A switch that is already off is not touched.
void ContactInfoBlock::SwitchOff(const Ref<controls::ToggleSwitch>& other) {
  if (other && other->IsOn()) other->SetCurrentValue(controls::ToggleSwitch::IsOnProperty(), platform::box(false));
}

// Example: the contact is on the invisible list and the user turns always-visible on. SwitchOff
// moves the invisible switch, whose handler finds it off but the flag set and sends 4. Control
// then returns here, where the always-visible flag is not set, and 5 is sent. The nested call
// takes the off branch, which never calls SwitchOff, so the two handlers cannot loop.
void ContactInfoBlock::OnPermissionSwitchToggled(const Ref<controls::ToggleSwitch>& own,
                                                 const Ref<controls::ToggleSwitch>& other,
                                                 bool (CContact::*listed)() const, std::int32_t add,
                                                 std::int32_t remove) {
  auto contact = Contact();
  if (!contact || !own) return;
  Ref<CBaseIM> account = contact->IM();  // the contact's own account
  // The flag is the model's view and the switch is the user's wish. A request goes out only when
  // they differ.
  const bool on_list = ((*contact).*listed)();
  if (own->IsOn()) {
    // Happens even when the account is null; only the requests depend on the account.
    SwitchOff(other);  // its own handler asks to leave its list
    if (!on_list && account) account->SetContactPermission(contact, add);
  } else if (on_list && account) {
    account->SetContactPermission(contact, remove);
  }
}

void ContactInfoBlock::OnAlwaysVisibleToggled(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  OnPermissionSwitchToggled(mpAlwaysVisibilitySetter, mpVisibilitySetter, &CContact::IsVisibleAlways, kAddVisibleAlways,
                            kRemoveVisibleAlways);
}

// Mirrors the handler above with the switches exchanged, so each one names the other as the switch
// to turn off.
void ContactInfoBlock::OnInvisibleToggled(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  OnPermissionSwitchToggled(mpVisibilitySetter, mpAlwaysVisibilitySetter, &CContact::IsInvisible, kAddInvisible,
                            kRemoveInvisible);
}

void ContactInfoBlock::OnKeyboardShowed(const Ref<CKeyboardShowedArgs>& args) {
  try {
    if (!args || !mpContactInfoField) return;
    // A transform of another type makes the cast throw, which ends in the catch below and leaves
    // the field where it is.
    auto transform = platform::safe_cast<xaml::media::TranslateTransform>(mpContactInfoField->RenderTransform());
    if (!transform) return;
    if (args->IsShowed()) {
      // A second "shown" lifts from the resting offset, not from the lift.
      if (!lifted_) {
        resting_offset_ = transform->Y();
        lifted_ = true;
      }
      // Example: with a resting offset of 0, a keyboard of height 300 puts Y at -300. If it then
      // reports 350 without hiding first, Y becomes -350, not -650.
      transform->Y(resting_offset_ - args->Height());
    } else {
      // Clearing the flag lets the next "shown" take the resting offset afresh, so a position
      // changed in between is respected.
      transform->Y(resting_offset_);
      lifted_ = false;
    }
  } catch (const platform::Exception&) {
    // A field without a translate transform is not moved.
  }
}

// The state is read when the size changes, and a view state change alone does not recompute the
// widths. Example: a field 1200 wide gives columns of 400, while in full-screen portrait a field
// 768 wide gives columns of 384.
void ContactInfoBlock::OnInfoFieldSizeChanged() {
  if (!mpContactInfoField) return;
  const double width = mpContactInfoField->ActualWidth();
  const double column = CurrentViewState() == ViewState::FullScreenPortrait ? width * 0.5 : width / 3;
  for (const auto* part : {&mpLeftInfoSubblock, &mpMiddleInfoSubblock, &mpRightInfoSubblock}) {
    if (*part) (*part)->Width(column);
  }
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kContactInfoBlockViewRegistered =
    (static_cast<void>(ContactInfoBlock::Descriptor()), true);

}  // namespace GUI
