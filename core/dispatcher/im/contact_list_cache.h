// The contact-list caches of a session: the contact list in "cntlst" and the
// service list (ignore list and suggested contacts) in "svclst", under the
// account's folder, so that the list can be shown before the network has
// answered and survives restarts. The session's SaveContactList and
// LoadContactList forward here; both run on the root thread.
#pragma once

#include <cstdint>

class XOBRA_ISessionPartsHost;

inline constexpr const char16_t* XOBRA_kContactListFile = u"cntlst";
inline constexpr const char16_t* XOBRA_kServiceListFile = u"svclst";

// Mode 0 writes "cntlst"; modes 1 and 2 write "svclst", then "cntlst"; any
// other mode writes nothing. True when "cntlst" was written.
bool XOBRA_SaveContactList(XOBRA_ISessionPartsHost& session, std::int32_t mode);

// Reads "cntlst" (and "svclst" when it can be read) into the session's two
// lists and reports them to the GUI with OnContactListReceived. False, with
// no report and the lists unchanged, when "cntlst" cannot be read or is
// damaged (a record that runs past its enclosing record).
bool XOBRA_LoadContactList(XOBRA_ISessionPartsHost& session);
