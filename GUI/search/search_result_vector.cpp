#include "GUI/search/search_result_vector.h"

#include <algorithm>

namespace GUI {

using platform::Ref;

Ref<platform::Object> CSearchResultVector::GetAt(std::uint32_t index) const {
  if (index >= items_.size()) throw platform::OutOfBoundsException();
  return items_[index];
}

Ref<platform::Vector<Ref<platform::Object>>> CSearchResultVector::GetView() const {
  return platform::make<platform::Vector<Ref<platform::Object>>>(items_);
}

bool CSearchResultVector::IndexOf(const Ref<platform::Object>& value, std::uint32_t* index) const {
  auto it = std::find(items_.begin(), items_.end(), value);
  const bool found = it != items_.end();
  if (index) *index = found ? static_cast<std::uint32_t>(it - items_.begin()) : 0;
  return found;
}

bool CSearchResultVector::SetAt(std::uint32_t, const Ref<platform::Object>&) { return true; }
bool CSearchResultVector::RemoveAt(std::uint32_t) { return true; }
bool CSearchResultVector::RemoveAtEnd() { return true; }

void CSearchResultVector::RaiseVectorChanged(const platform::VectorChangedEventArgs& args) {
  VectorChanged.invoke(Ref<platform::Object>(this), args);
}

}  // namespace GUI
