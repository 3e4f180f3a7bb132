// The clock of the cache suites and the files their sessions (logged in as
// me@velkin.ua) write the contact list and the service list to.
#pragma once

#include <cstdint>
#include <string>

namespace session_test {

// 133000000000000000 = 0x01D882CB9B208000
inline constexpr std::int64_t kNow = 133000000000000000LL;
inline const std::u16string kContactFile = u"velkin/me@velkin.ua/cntlst";
inline const std::u16string kServiceFile = u"velkin/me@velkin.ua/svclst";

}  // namespace session_test
