// The flags word of the Velkin message packets (the sent and received
// message bodies and the "X-DWEX-Flags" header of an offline letter). Bits
// not named here are carried through unchanged and have no effect.
#pragma once

#include <cstdint>

namespace DwexMessageFlag {
// Received: a message stored while the user was offline (set by the offline
// conversion); its line breaks are normalised.
inline constexpr std::uint32_t kOffline = 0x1;
// No receipt is sent back.
inline constexpr std::uint32_t kNoReceipt = 0x4;
// The text field holds the authorization block.
inline constexpr std::uint32_t kAuthorization = 0x8;
// Received: refused without the rich-text part; not shown unless kShow.
inline constexpr std::uint32_t kNeedsRichText = 0x20;
// Received: not shown unless kShow.
inline constexpr std::uint32_t kHidden40 = 0x40;
// A packed rich-text part follows the text.
inline constexpr std::uint32_t kRichText = 0x80;
// Received: the text is a ";"-separated list of (address, name) pairs.
inline constexpr std::uint32_t kContactPairs = 0x200;
// A notice (a typing notice when sent): nothing is shown.
inline constexpr std::uint32_t kNotice = 0x400;
// Received: an SMS relayed by the server.
inline constexpr std::uint32_t kSms = 0x800;
// Received: shown as an ordinary message whatever hides it; the sender is
// looked up by phone number.
inline constexpr std::uint32_t kShow = 0x2000;
// Received: not shown unless kShow.
inline constexpr std::uint32_t kHidden4000 = 0x4000;
// Received: needs the rich-text part with a plain-text alternative.
inline constexpr std::uint32_t kNeedsAlternative = 0x8000;
// Sent: a spam complaint.
inline constexpr std::uint32_t kSpamComplaint = 0x10000;
// The text (and the authorization block) is 8-bit text in code page 1251
// instead of UTF-16LE.
inline constexpr std::uint32_t kText1251 = 0x200000;
// Received: a group-chat part follows.
inline constexpr std::uint32_t kMultichat = 0x400000;

// The flags of a typing notice.
inline constexpr std::uint32_t kTypingNotice = kNotice | kText1251;
// Any of these hides a received message unless kShow is set too.
inline constexpr std::uint32_t kHiddenUnlessShown =
    kNeedsRichText | kHidden40 | kContactPairs | kSms | kHidden4000 | kNeedsAlternative;
}  // namespace DwexMessageFlag
