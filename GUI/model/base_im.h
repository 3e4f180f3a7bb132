// GUI::CBaseIM: the GUI object of one signed-in account, with the network
// classes GUI::CVelkinIM and GUI::CTazuIM, each made from and bound to the
// account's stored login (CLoginData).
//
// Bindable members: Login (stores, no notice), Status ("Status" then
// "IsOnline", raised on every set), SelfInfo ("SelfInfo"), Statuses (the
// status icon map; set once by the network class), IsOnline (a status that
// is neither offline nor connecting), Microblog ("Microblog"; a new empty
// one at construction) and ActiveControls (one holder, made on first read,
// whose IM is this account). FillLoginData names the account to the core
// with "login" and "protocol" only: the stored login's other values (its
// password first of all) never travel with requests and notices.
// The network constructors fill the status icon map with their tables, set
// an offline status of their own service and an own profile from the login.
//
// Dispose closes the account: it releases its members, and every public
// member called afterwards throws ObjectDisposedException; Reset and
// OnLogout of a closed account do nothing. Only the members that the
// account model has so far are here; the account's event handling adds the
// rest. UI thread only; no locks.
#pragma once

#include <cstdint>

#include "GUI/login/login_data.h"
#include "GUI/model/contact_service_type.h"
#include "core/runtime/containers/value_container.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"

namespace GUI {

class CContactInfo;
class CIMActiveControls;
class CMicroblog;
class CStatus;
class CStatusIconsMap;

class CBaseIM : public platform::xaml::DependencyObject, public platform::xaml::data::INotifyPropertyChanged {
 public:
  CBaseIM();
  explicit CBaseIM(platform::Ref<CLoginData> login);
  ~CBaseIM() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CBaseIM"; }

  const platform::Ref<CLoginData>& Login() const;
  void Login(platform::Ref<CLoginData> login);
  platform::Ref<CStatus> Status() const;
  void Status(platform::Ref<CStatus> status);
  platform::Ref<CContactInfo> SelfInfo() const;
  void SelfInfo(platform::Ref<CContactInfo> info);
  platform::Ref<CStatusIconsMap> Statuses() const;
  bool IsOnline() const;
  platform::Ref<CMicroblog> Microblog() const;
  void Microblog(platform::Ref<CMicroblog> microblog);
  platform::Ref<CIMActiveControls> ActiveControls();

  // Raises PropertyChanged with this account as sender.
  virtual void RaisePropertyChanged(const platform::String& name);

  // Logout: the base does nothing (the network accounts close their push
  // channel).
  virtual void OnLogout();
  // Drops the account's list state: the ignore-list block's rows when the
  // active controls exist.
  virtual void Reset();
  // A new status of `service` for this account with the icon of `id` (else
  // of the service's online icon); null in the base.
  virtual platform::Ref<CStatus> CreateStatus(std::int32_t id, std::int32_t service);
  // A new status of the account's own service with the icon of `id` only;
  // null in the base.
  virtual platform::Ref<CStatus> CreateOwnStatus(std::int32_t id);

  // Sets container["im_login_data"] to a new container holding the login's
  // "login" and "protocol".
  void FillLoginData(const platform::Ref<CValueContainer>& container) const;

  // Closes the account (once; later calls do nothing).
  void Dispose();
  bool IsDisposed() const { return disposed_; }
  // The icon map for the account's statuses: null once closed; never throws.
  const platform::Ref<CStatusIconsMap>& IconMap() const { return statuses_; }

 protected:
  void Statuses(platform::Ref<CStatusIconsMap> map);
  // Throws ObjectDisposedException once the account is closed.
  void CheckNotDisposed() const;

 private:
  platform::Ref<CIMActiveControls> active_controls_;
  platform::Ref<CContactInfo> self_info_;
  platform::Ref<CStatus> status_;
  platform::Ref<CMicroblog> microblog_;
  platform::Ref<CStatusIconsMap> statuses_;
  platform::Ref<CLoginData> login_;
  bool disposed_ = false;
};

// The network accounts: their status icon tables and status factories.
class CNetworkIM : public CBaseIM {
 public:
  platform::Ref<CStatus> CreateStatus(std::int32_t id, std::int32_t service) override;
  platform::Ref<CStatus> CreateOwnStatus(std::int32_t id) override;

 protected:
  CNetworkIM(platform::Ref<CLoginData> login, ContactServiceType own_service);
  // A new status object of this network (offline, with its offline icon).
  virtual platform::Ref<CStatus> MakeStatus(std::int32_t service) = 0;
  // The construction steps after the base: a new icon map filled with the
  // network's table, an offline own status, an own profile from the login.
  // Run by the network class's constructor (MakeStatus must be its own).
  void Build(bool velkin_table);

 private:
  platform::Ref<CStatus> NewStatus(std::int32_t id, std::int32_t service, bool online_fallback);
  ContactServiceType own_service_;
};

class CVelkinIM : public CNetworkIM {
 public:
  explicit CVelkinIM(platform::Ref<CLoginData> login);
  platform::String GetRuntimeClassName() const override { return u"GUI.CVelkinIM"; }

 protected:
  platform::Ref<CStatus> MakeStatus(std::int32_t service) override;
};

class CTazuIM : public CNetworkIM {
 public:
  explicit CTazuIM(platform::Ref<CLoginData> login);
  platform::String GetRuntimeClassName() const override { return u"GUI.CTazuIM"; }

 protected:
  platform::Ref<CStatus> MakeStatus(std::int32_t service) override;
};

}  // namespace GUI
