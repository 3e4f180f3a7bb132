// GUI::ContactInfoBlock: the profile of one contact, made once per contact
// by its CContactActiveControls and shown by the contact info page: the big
// avatar, status image and text, login, the profile rows (nick, e-mail, last
// and first name, sex, age, birthday, zodiac, residence), the microblog
// record, the invisible and always-visible switches and the phone list.
//
// Every value is a binding through the block's Contact (29 bindings, made
// at construction by BuildInfoBindings), so the rows follow the contact's
// profile, status, account and flags without code of the block. The avatar
// and the phone list's contact are set once; the e-mail row stays
// collapsed. The row labels are the eleven *ValueName members, read from the
// string resources at every read (the login label is the contact's).
// ClearInfoBindings (the contact model's DetachAll) clears every binding and
// stops following the view state; nothing binds the block again.
// The switches send permission requests through the contact's own account:
// always-visible on 5 / off 6, invisible on 3 / off 4, only when the
// contact's flag differs; turning one on turns the other off first. They are
// enabled only while the account is online ("Contact.IM.IsOnline"). A
// switch moved in code keeps its binding (a current value), so a refused
// request brings it back.
// The info field is lifted over the on-screen keyboard (each block keeps its
// own resting offset, taken only while not lifted) and its width is shared
// by three columns (halves in full-screen portrait).
// The contact is held weakly. View
// "Controls/ContactInfoBlock/ContactInfoBlock.xaml"; connections 1 (the
// always-visible switch) and 2 (the invisible switch), Toggled.
// UI thread only; the keyboard handler swallows its failures, the other
// operations let platform failures through.
#pragma once

#include "GUI/contact/big_avatar.h"
#include "GUI/contact/phone_list_control.h"
#include "GUI/contactlist/weak_member_source.h"
#include "GUI/model/active_controls.h"
#include "GUI/model/contact.h"
#include "GUI/model/event_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class ContactInfoBlock : public XamlView<ContactInfoBlock, platform::xaml::controls::UserControl>,
                         public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.ContactInfoBlock";

  // The label members and their resource keys, in the type table's order.
  struct Label {
    const char16_t* member;
    const char16_t* key;
  };
  static const Label kLabels[11];

  ContactInfoBlock() : ContactInfoBlock(nullptr) {}
  explicit ContactInfoBlock(const platform::Ref<CContact>& contact);
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<ContactInfoBlock>& Descriptor();

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void BuildInfoBindings();
  void ClearInfoBindings();

  platform::String NickValueName() const;
  platform::String BlogValueName() const;
  platform::String FirstNameValueName() const;
  platform::String FamilyNameValueName() const;
  platform::String EmailValueName() const;
  platform::String SexValueName() const;
  platform::String AgeValueName() const;
  platform::String BirthdayValueName() const;
  platform::String ZodiacValueName() const;
  platform::String ResidenceValueName() const;
  platform::String VisibilityValueName() const;

  platform::Ref<platform::xaml::FrameworkElement> mpContactInfoField;
  platform::Ref<platform::xaml::media::TranslateTransform> translateInfo;
  platform::Ref<platform::xaml::FrameworkElement> mpLeftInfoBlockView;
  platform::Ref<platform::xaml::FrameworkElement> mpRightInfoSubblock;
  platform::Ref<PhoneListControl> mpContactPhoneList;
  platform::Ref<platform::xaml::controls::TextBlock> mpVisibilityNameText;
  platform::Ref<platform::xaml::controls::TextBlock> mpAlwaysVisibilitySetterText;
  platform::Ref<platform::xaml::controls::ToggleSwitch> mpAlwaysVisibilitySetter;
  platform::Ref<platform::xaml::controls::TextBlock> mpVisibilitySetterText;
  platform::Ref<platform::xaml::controls::ToggleSwitch> mpVisibilitySetter;
  platform::Ref<platform::xaml::controls::TextBlock> mpBlogNameText, mpBlogText;
  platform::Ref<platform::xaml::FrameworkElement> mpLeftInfoSubblock;
  platform::Ref<platform::xaml::FrameworkElement> mpMiddleInfoSubblock;
  platform::Ref<platform::xaml::controls::TextBlock> mpResidenceNameText, mpResidenceText;
  platform::Ref<platform::xaml::controls::TextBlock> mpZodiacNameText, mpZodiacText;
  platform::Ref<platform::xaml::controls::TextBlock> mpBirthdayNameText, mpBirthdayText;
  platform::Ref<platform::xaml::controls::TextBlock> mpAgeNameText, mpAgeText;
  platform::Ref<platform::xaml::controls::TextBlock> mpSexNameText, mpSexText;
  platform::Ref<platform::xaml::controls::TextBlock> mpFirstNameText, mpFirstText;
  platform::Ref<platform::xaml::controls::TextBlock> mpFamilyNameText, mpFamilyText;
  platform::Ref<platform::xaml::controls::TextBlock> mpEmailNameText, mpEmailText;
  platform::Ref<platform::xaml::controls::TextBlock> mpNickNameText, mpNickText;
  platform::Ref<platform::xaml::controls::TextBlock> mpLoginNameText, mpLoginText;
  platform::Ref<platform::xaml::controls::Image> mpStatusImage;
  platform::Ref<platform::xaml::controls::TextBlock> mpStatusText;
  platform::Ref<BigAvatar> mpBigAvatar;
  platform::Ref<platform::xaml::VisualState> FullScreenLandscape, Filled, FullScreenPortrait, Snapped;
  platform::Ref<platform::xaml::media::TranslateTransform> translate;

 private:
  void OnViewStateChanged(const platform::Ref<VisualStateParams>& params);
  void OnKeyboardShowed(const platform::Ref<CKeyboardShowedArgs>& args);
  void OnInfoFieldSizeChanged();
  void OnAlwaysVisibleToggled(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnInvisibleToggled(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  // A switch of one of the account's lists moved: on asks to add the
  // contact (turning `other` off first), off asks to remove it, each only
  // when the contact's flag `listed` differs.
  void OnPermissionSwitchToggled(const platform::Ref<platform::xaml::controls::ToggleSwitch>& own,
                                 const platform::Ref<platform::xaml::controls::ToggleSwitch>& other,
                                 bool (CContact::*listed)() const, std::int32_t add, std::int32_t remove);
  // Turns `other` off as the user would (its binding stays).
  static void SwitchOff(const platform::Ref<platform::xaml::controls::ToggleSwitch>& other);

  platform::WeakRef<CContact> contact_;
  platform::EventRegistrationToken view_state_token_{};
  bool following_view_state_ = false;
  platform::Ref<WeakMemberSource> source_;
  // The info field's vertical offset before the keyboard lifted it.
  double resting_offset_ = 0;
  bool lifted_ = false;
};

}  // namespace GUI
