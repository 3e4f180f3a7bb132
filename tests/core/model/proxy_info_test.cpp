/*
 * Exercises a record of proxy settings that keeps its texts in fixed-size UTF-16 arrays. The tests
 * fill a record through its setters or by writing the arrays directly, then read it back through
 * getters that build string objects. They pin down that the auth field decides whether user and
 * password are handed out, that a copy is independent of its source, and that texts too long for
 * an array are cut.
 */
#include "core/model/proxy_info.h"

#include <gtest/gtest.h>

namespace {

// Sets auth to 1 because the user and password getters return empty strings while it is 0.
XOBRA_ProxyInfo Filled() {
  XOBRA_ProxyInfo info;
  info.type = 2;
  info.port = 3128;
  info.auth = 1;
  info.SetServer(XOBRA_CString(u"proxy.example"));
  info.SetUser(XOBRA_CString(u"user1"));
  info.SetPassword(XOBRA_CString(u"secret"));
  return info;
}

TEST(XobraProxyInfoTest, DefaultIsEmpty) {
  XOBRA_ProxyInfo info;
  EXPECT_EQ(info.type, 0);
  EXPECT_EQ(info.port, 0);
  EXPECT_EQ(info.auth, 0);
  EXPECT_EQ(info.server[0], 0);
  EXPECT_EQ(info.user[0], 0);
  EXPECT_EQ(info.password[0], 0);
  EXPECT_TRUE(info.GetUser().IsEmpty());
  EXPECT_TRUE(info.GetPassword().IsEmpty());
}

TEST(XobraProxyInfoTest, UserAndPasswordOnlyWithAuth) {
  XOBRA_ProxyInfo info = Filled();
  EXPECT_EQ(info.GetUser(), XOBRA_CString(u"user1"));
  EXPECT_EQ(info.GetPassword(), XOBRA_CString(u"secret"));
  info.auth = 0;
  EXPECT_TRUE(info.GetUser().IsEmpty());
  EXPECT_TRUE(info.GetPassword().IsEmpty());
  EXPECT_EQ(info.user[0], u'u');  // still held, only not handed out
}

TEST(XobraProxyInfoTest, CopyHoldsEqualValuesInItsOwnStorage) {
  XOBRA_ProxyInfo source = Filled();
  XOBRA_ProxyInfo copy(source);
  EXPECT_EQ(copy.type, 2);
  EXPECT_EQ(copy.port, 3128);
  EXPECT_EQ(copy.auth, 1);
  EXPECT_EQ(copy.GetServer(), XOBRA_CString(u"proxy.example"));
  EXPECT_EQ(copy.GetUser(), XOBRA_CString(u"user1"));
  EXPECT_EQ(copy.GetPassword(), XOBRA_CString(u"secret"));
  // The cast to void pointers compares addresses, so equal texts in two separate arrays still
  // count as different.
  EXPECT_NE(static_cast<const void*>(copy.server), static_cast<const void*>(source.server));
  source.SetServer(XOBRA_CString(u"other"));
  EXPECT_EQ(copy.GetServer(), XOBRA_CString(u"proxy.example"));

  XOBRA_ProxyInfo assigned;
  assigned = source;
  EXPECT_EQ(assigned.GetServer(), XOBRA_CString(u"other"));
}

TEST(XobraProxyInfoTest, OverlongAndUnterminatedTextsAreCutToFit) {
  XOBRA_ProxyInfo info;
  std::u16string longText(1000, u'x');
  info.SetServer(XOBRA_CString(std::u16string_view(longText)));
  // One unit of the array is kept for the terminating zero.
  EXPECT_EQ(info.GetServer().GetLength(), XOBRA_ProxyInfo::kServerSize - 1);
  // A record filled from outside without terminators is copied without
  // reading past its arrays.
  for (auto& unit : info.user) unit = u'u';
  // Without auth the getter would give an empty string and the length checks below would fail.
  info.auth = 1;
  XOBRA_ProxyInfo copy(info);
  EXPECT_EQ(copy.GetUser().GetLength(), XOBRA_ProxyInfo::kUserSize - 1);
  EXPECT_EQ(copy.user[XOBRA_ProxyInfo::kUserSize - 1], 0);
  // The source array has no zero in it, so the getter stops at the end of the array and returns
  // all kUserSize units, one more than the copy, which gives its last unit to the terminator.
  EXPECT_EQ(info.GetUser().GetLength(), XOBRA_ProxyInfo::kUserSize);
}

}  // namespace
