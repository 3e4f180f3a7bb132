// GUI::CLoginDataList: the ordered list of stored-login records, kept in an
// observable vector (Items()) whose change notices a list view binds to:
// Append raises item-inserted, RemoveAt item-removed, Clear a reset.
// GetAt and RemoveAt at or past the end throw the platform's
// OutOfBoundsException; IndexOf answers -1 when nothing matches. Logins
// compare ordinally (case-sensitive). UI thread only.
#pragma once

#include <cstdint>

#include "GUI/login/login_data.h"
#include "platform/core/collections.h"

namespace GUI {

class CLoginDataList : public platform::Object {
 public:
  using Items = platform::ObservableVector<platform::Ref<CLoginData>>;

  CLoginDataList() : items_(platform::make<Items>()) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CLoginDataList"; }

  virtual void Append(const platform::Ref<CLoginData>& record) { items_->Append(record); }
  virtual std::uint32_t Size() const { return items_->Size(); }
  virtual platform::Ref<CLoginData> GetAt(std::uint32_t index) const { return items_->GetAt(index); }
  virtual void RemoveAt(std::uint32_t index);
  virtual void Clear() { items_->Clear(); }
  // The first position whose Login equals `login`, or -1.
  virtual std::int32_t IndexOf(const platform::String& login) const;
  // The first position whose Login and protocol word equal the given ones, or -1.
  virtual std::int32_t IndexOf(const platform::String& protocol, const platform::String& login) const;

  const platform::Ref<Items>& GetItems() const { return items_; }

 private:
  platform::Ref<Items> items_;
};

}  // namespace GUI
