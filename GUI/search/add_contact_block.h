// The add-contact forms of the two networks, AddContactBlock (the second
// network's) and AddContactBlockVelkin (the product network's), with the
// members they share (AddContactForm): IM (the account the contact is
// added to) and Contact (the contact shown), both held weakly and read as
// null once released; CountryData, the country choice made with the form;
// Control, the form itself seen as a user control. None of these setters
// announces a change; the forms carry PropertyChanged for their views.
// The forms' views, search and adding belong to the search screen's logic.
// UI thread only; no failures of their own.
#pragma once

#include "GUI/login/country_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/data/binding.h"

namespace GUI {

class AddContactForm : public platform::xaml::controls::UserControl, public platform::xaml::data::INotifyPropertyChanged {
 public:
  AddContactForm();
  ~AddContactForm() override;

  platform::Ref<CBaseIM> IM() const { return im_.Resolve(); }
  void IM(const platform::Ref<CBaseIM>& im) { im_ = platform::WeakRef<CBaseIM>(im); }
  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact) { contact_ = platform::WeakRef<CContact>(contact); }
  const platform::Ref<CCountryDataHelper>& CountryData() const { return country_data_; }
  platform::Ref<platform::xaml::controls::UserControl> Control() {
    return platform::Ref<platform::xaml::controls::UserControl>(this);
  }

  // Raises PropertyChanged with the form as sender.
  void RaisePropertyChanged(const platform::String& name);

 private:
  platform::WeakRef<CBaseIM> im_;
  platform::WeakRef<CContact> contact_;
  platform::Ref<CCountryDataHelper> country_data_;
};

class AddContactBlock : public AddContactForm {
 public:
  platform::String GetRuntimeClassName() const override { return u"GUI.AddContactBlock"; }
};

class AddContactBlockVelkin : public AddContactForm {
 public:
  platform::String GetRuntimeClassName() const override { return u"GUI.AddContactBlockVelkin"; }
};

}  // namespace GUI
