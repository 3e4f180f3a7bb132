// The add-contact and search forms of the two networks: AddContactBlock
// (the second network's: id, country, age range, gender, online only) and
// AddContactBlockVelkin (the product network's: id, nick, first and last
// name, free age bounds, gender, country, online only). Each account makes
// its own form and sets IM.
// AddContactForm holds what both share:
//  - IM (the account) and Contact (the result row last selected), both held
//    weakly; CountryData, the country choice made with the form (its
//    "Collection" notice raises the form's "CountryData" and selects the
//    home-region country); Control, the form itself.
//  - Searching (search button, Enter while no search is being started):
//    first-page indicator shown, error text hidden, button hidden; the
//    form's query container goes to the result list's StartSearch, or,
//    when the query cannot be built (no country yet, no account), the
//    button and indicator come back at once. LoadingStarted and
//    LoadingCompleted of the results move the indicators, bring the button
//    back and show a failed load's error text. Escape empties the results.
//  - Adding a result row's contact: a login the account already holds opens
//    the duplicate dialog ("yes" opens that chat); otherwise the add
//    container is posted, the contact enters the account's tree at once,
//    ContactListUpdate (1), the main page, ContactChatActivation (3). The
//    product network's form first gives the contact a fresh status of its
//    service. An add whose account, group or contact is gone does nothing.
//  - Layout: the result area fits the search row, the criteria panel (in
//    portrait) and the on-screen keyboard.
// Close (also run by the destructor) drops the references and parts once;
// afterwards the public members throw ObjectDisposedException.
// UI thread only.
#pragma once

#include <string>

#include "GUI/app/typed_event.h"
#include "GUI/login/country_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/event_args.h"
#include "GUI/search/user_search_result_list.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/input/input.h"

namespace GUI {

class CValueContainer;

class AddContactForm : public platform::xaml::controls::UserControl, public platform::xaml::data::INotifyPropertyChanged {
 public:
  AddContactForm();
  ~AddContactForm() override;

  platform::Ref<CBaseIM> IM() const;
  void IM(const platform::Ref<CBaseIM>& im);
  platform::Ref<CContact> Contact() const;
  void Contact(const platform::Ref<CContact>& contact);
  const platform::Ref<CCountryDataHelper>& CountryData() const;
  platform::Ref<platform::xaml::controls::UserControl> Control();

  // Raises PropertyChanged with the form as sender.
  void RaisePropertyChanged(const platform::String& name);
  // What the hosting page asks of the form when it lets it go.
  virtual void ClearForm() = 0;
  void Close();
  bool IsClosed() const { return closed_; }

  // The handlers of the views.
  void OnSizeChanged(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::SizeChangedEventArgs> e);
  void OnKeyDown(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::input::KeyRoutedEventArgs> e);
  void OnSearchClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);

  // The named parts both views have.
  platform::Ref<platform::xaml::controls::Grid> mpRootGrid;
  platform::Ref<platform::xaml::controls::RowDefinition> mpSearchRow;
  platform::Ref<platform::xaml::FrameworkElement> mpSearchPanel;
  platform::Ref<platform::xaml::controls::Grid> mpSearchResult;
  platform::Ref<platform::xaml::controls::Control> mpSearchProgress;
  platform::Ref<UserSearchResultList> mpUserSearchResultList;
  platform::Ref<platform::xaml::controls::Control> mpLoadItemsProgress;
  platform::Ref<platform::xaml::controls::Button> mpSearchContactButton;
  platform::Ref<platform::xaml::controls::ToggleSwitch> mpSearchOnlyOnline;
  platform::Ref<platform::xaml::controls::TextBlock> mpErrorText;
  platform::Ref<platform::xaml::controls::ComboBox> mpSelectCountry;
  platform::Ref<platform::xaml::controls::ComboBox> mpSelectGender;
  platform::Ref<platform::xaml::controls::TextBox> mpSelectUserUIN;

  // The element the search button hides and shows: its content when that
  // is an element, else the button itself.
  platform::Ref<platform::xaml::UIElement> SearchButtonInner() const;

  // Text with space characters (only) trimmed at both ends.
  static platform::String TrimSpaces(const platform::String& text);
  // The leading decimal integer of a text (optional sign, then digits; 0
  // without digits), saturated at the 32-bit range.
  static std::int32_t ReadDecimal(const platform::String& text);

 protected:
  // The second half of construction, after the view is loaded: choices,
  // subscriptions, the view state.
  void Start();
  // Appends the three gender choices and selects "any".
  void AddGenderChoices();
  // The query of the form's criteria, or null when it cannot be built.
  virtual platform::Ref<CValueContainer> BuildQuery() = 0;
  // What a network does to a contact before it is added.
  virtual void PrepareAdd(const platform::Ref<CContact>& contact);
  void ThrowIfClosed() const;

 private:
  bool BuildSearchQuery();
  void StartSearchSteps();
  void ShowSearchButton(bool shown);
  static void ShowProgress(const platform::Ref<platform::xaml::controls::Control>& progress, bool shown);
  // The country chooser lists the current countries.
  void ShowCountries();
  void OnCountryDataChanged(const platform::String& name);
  void OnLoadingStarted(const platform::Ref<CLoadMoreSearchItemsArgs>& e);
  void OnLoadingFinished(const platform::Ref<CLoadMoreSearchItemsArgs>& e);
  void OnKeyboardShowed();
  void OnAddContact(const platform::Ref<CAddContactEventArgs>& e);
  void ShowDuplicateContactAlert(const platform::Ref<CContact>& contact);
  void GoToViewState(const platform::String& name);

  platform::WeakRef<CBaseIM> im_;
  platform::WeakRef<CContact> contact_;
  platform::Ref<CCountryDataHelper> country_data_;
  bool closed_ = false;
};

class AddContactBlock : public XamlView<AddContactBlock, AddContactForm> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.AddContactBlock";
  AddContactBlock();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<AddContactBlock>& Descriptor();

  void ClearForm() override;

  platform::Ref<platform::xaml::controls::ComboBox> mpSelectAge;

 protected:
  platform::Ref<CValueContainer> BuildQuery() override;
};

class AddContactBlockVelkin : public XamlView<AddContactBlockVelkin, AddContactForm> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.AddContactBlockVelkin";
  AddContactBlockVelkin();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<AddContactBlockVelkin>& Descriptor();

  // Appends the three gender choices and selects "any".
  void FillGenderChoices();
  // Gives the id box the keyboard focus.
  void FocusUserIdBox();
  void OnLoaded(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  // Leaves the choosers, the fields and the rows as they are.
  void ClearForm() override;

  platform::Ref<platform::xaml::controls::TextBox> mpAgeFrom;
  platform::Ref<platform::xaml::controls::TextBox> mpAgeTo;
  platform::Ref<platform::xaml::controls::TextBox> mpFamily;
  platform::Ref<platform::xaml::controls::TextBox> mpName;
  platform::Ref<platform::xaml::controls::TextBox> mpNick;

 protected:
  platform::Ref<CValueContainer> BuildQuery() override;
  void PrepareAdd(const platform::Ref<CContact>& contact) override;
};

}  // namespace GUI
