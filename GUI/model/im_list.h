// GUI::IMsList: the ordered list of the signed-in accounts (strong
// references, in order of addition) with one shared cursor.
//
// First puts the cursor on the first account; Next moves it on and answers
// null at the end (and keeps answering null until the next First); Next
// before any First (or after Clear) answers null. FindIM, ResetAll,
// OnLogout and ToVector walk the whole list without touching the cursor, so
// they never disturb an iteration under way. FindIM compares the login
// record's login and protocol exactly (ordinal); a closed account matches
// nothing. UI thread only; nothing throws but std::bad_alloc.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "GUI/model/base_im.h"
#include "platform/core/collections.h"

namespace GUI {

class IMsList final : public platform::Object {
 public:
  IMsList() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.IMsList"; }

  void Add(platform::Ref<CBaseIM> account);
  platform::Ref<CBaseIM> FindIM(const platform::String& login, const platform::String& protocol) const;
  platform::Ref<CBaseIM> First();
  platform::Ref<CBaseIM> Next();
  void Clear();
  // CBaseIM::Reset on every account, first to last.
  void ResetAll();
  // CBaseIM::OnLogout on every account, first to last.
  void OnLogout();
  platform::Ref<platform::Vector<platform::Ref<CBaseIM>>> ToVector() const;
  std::size_t Size() const { return accounts_.size(); }

 private:
  std::vector<platform::Ref<CBaseIM>> accounts_;
  std::optional<std::size_t> cursor_;  // none until First
};

}  // namespace GUI
