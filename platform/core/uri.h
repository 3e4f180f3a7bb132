// platform::Uri: an absolute URI (Windows.Foundation.Uri), parsed when made.
//
// Contract: the text (surrounding blanks trimmed) must be an absolute URI as
// RFC 3986 writes one: a scheme (a letter, then letters, digits, "+", "-",
// "."), ":", then an optional "//" authority ([userinfo@]host[:port], the
// port 0..65535, a host of unreserved, sub-delimiter and %XX characters or
// an IP literal in brackets), a path, an optional "?" query and "#"
// fragment. Characters outside ASCII pass (IRI text); controls, blanks,
// '<', '>', '"', '{', '}', '|', '\', '^', '`' and a '%' not followed by two
// hex digits are refused, as is text longer than kMaxUriLength. "http" and
// "https" need a host. Dot segments of a hierarchical path ("//" form) are
// removed as RFC 3986 section 5.2.4 does, so "ms-appx:///../../A/b.png" is
// "ms-appx:///A/b.png"; scheme and host are kept in lower case.
// Threading: immutable after construction. Failures: the constructor throws
// InvalidArgumentException (E_INVALIDARG) for text that is no such URI.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform {

class Uri : public Object {
 public:
  static constexpr std::size_t kMaxUriLength = 65536;

  explicit Uri(const String& text);
  String GetRuntimeClassName() const override { return u"Windows.Foundation.Uri"; }

  // The normalised whole address.
  const String& AbsoluteUri() const { return absolute_; }
  // The text as given (trimmed).
  const String& RawUri() const { return raw_; }
  // Lower case, without ":".
  const String& SchemeName() const { return scheme_; }
  // Lower case; empty without an authority.
  const String& Host() const { return host_; }
  // -1 when the address names none.
  std::int32_t Port() const { return port_; }
  const String& Path() const { return path_; }
  // With its "?"; empty without one.
  const String& Query() const { return query_; }
  // With its "#"; empty without one.
  const String& Fragment() const { return fragment_; }

  String ToString() const override { return absolute_; }

 private:
  String absolute_, raw_, scheme_, host_, path_, query_, fragment_;
  std::int32_t port_ = -1;
};

}  // namespace platform
