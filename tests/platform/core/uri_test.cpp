// platform::Uri: absolute addresses parse into their parts and normalise
// (scheme and host lower case, dot segments removed at the root); anything
// that is not one throws InvalidArgumentException.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/exception.h"
#include "platform/core/uri.h"

namespace {

using platform::String;
using platform::Uri;

TEST(UriTest, AcceptedAddressesAndTheirParts) {
  // A port of -1 stands for an address that names none, while an explicit :80 is kept even though
  // it is the http default. The path leaves out the query and fragment, keeps percent escapes
  // undecoded, and is "/" when an http address has none. For mailto it is everything after the
  // colon, with an empty host.
  struct Case {
    const char16_t* text;
    const char16_t* absolute;
    const char16_t* scheme;
    const char16_t* host;
    int port;
    const char16_t* path;
  } cases[] = {
      {u"http://example.com/a/b.png", u"http://example.com/a/b.png", u"http", u"example.com", -1, u"/a/b.png"},
      {u"HTTPS://Example.COM:8443/x?y=1#z", u"https://example.com:8443/x?y=1#z", u"https", u"example.com", 8443,
       u"/x"},
      {u"ms-appx:///../../Resources/Statuses/tazu/online.png", u"ms-appx:///Resources/Statuses/tazu/online.png",
       u"ms-appx", u"", -1, u"/Resources/Statuses/tazu/online.png"},
      {u"ms-appx:///Resources/./a/../b.png", u"ms-appx:///Resources/b.png", u"ms-appx", u"", -1, u"/Resources/b.png"},
      {u"  http://h/  ", u"http://h/", u"http", u"h", -1, u"/"},
      {u"http://h", u"http://h/", u"http", u"h", -1, u"/"},
      {u"http://user:pw@h:80/p", u"http://user:pw@h:80/p", u"http", u"h", 80, u"/p"},
      {u"http://[::1]:8080/", u"http://[::1]:8080/", u"http", u"[::1]", 8080, u"/"},
      {u"mailto:someone@example.com", u"mailto:someone@example.com", u"mailto", u"", -1, u"someone@example.com"},
      {u"http://h/%D0%B0", u"http://h/%D0%B0", u"http", u"h", -1, u"/%D0%B0"},
      {u"http://\u0434\u043e\u043c.\u0440\u0444/\u0430", u"http://\u0434\u043e\u043c.\u0440\u0444/\u0430", u"http",
       u"\u0434\u043e\u043c.\u0440\u0444", -1, u"/\u0430"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.text).ToUtf8());
    Uri uri{String(c.text)};
    EXPECT_EQ(uri.AbsoluteUri(), String(c.absolute));
    EXPECT_EQ(uri.SchemeName(), String(c.scheme));
    EXPECT_EQ(uri.Host(), String(c.host));
    EXPECT_EQ(uri.Port(), c.port);
    EXPECT_EQ(uri.Path(), String(c.path));
    EXPECT_EQ(uri.GetRuntimeClassName(), u"Windows.Foundation.Uri");
  }
}

// An empty host is accepted for ms-appx but not for http or https. A colon after the host needs a
// port in digits, and 99999 is above the 65535 a port can hold. A percent sign needs two hex
// digits after it, so both %zz and %4 fail.
TEST(UriTest, TextThatIsNoAbsoluteAddressThrows) {
  const char16_t* cases[] = {
      u"",
      u"   ",
      u"no scheme",
      u"/relative/path",
      u"1http://h/",
      u"ht tp://h/",
      u":x",
      u"http:///nohost",
      u"https://",
      u"http://h/a b",
      u"http://h/<script>",
      u"http://h/\"q\"",
      u"http://h/%zz",
      u"http://h/%4",
      u"http://h:99999/",
      u"http://h:80x/",
      u"http://h:/",
      u"http://[::1/",
      u"http://ho st/",
      u"http://h/a\\b",
      u"http://h/\x01",
      u"javascript:alert{1}",
  };
  for (const char16_t* text : cases) {
    SCOPED_TRACE(String(text).ToUtf8());
    try {
      // The braces matter: with parentheses, this line would declare a function named uri taking a
      // String, and nothing would be parsed.
      Uri uri{String(text)};
      // Reached only if the constructor did not throw; the message shows how the text was
      // understood.
      ADD_FAILURE() << "accepted as " << uri.AbsoluteUri().ToUtf8();
    } catch (const platform::InvalidArgumentException& e) {
      // 0x80070057 is E_INVALIDARG. The cast lets a signed HRESULT compare equal to the unsigned
      // literal. An exception of another type is not caught here and fails the test.
      EXPECT_EQ(static_cast<std::uint32_t>(e.HResult()), 0x80070057u);
    }
  }
  EXPECT_THROW(Uri(String(std::u16string(Uri::kMaxUriLength + 1, u'a'))), platform::InvalidArgumentException);
}

}  // namespace
