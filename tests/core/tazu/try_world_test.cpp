// The seeded world of the loopback servers (scripts/try.sh, the whole
// client's end-to-end test), as far as its Tazu side answers web requests:
// the password decides the sign-in, the settings name the program's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/net/http_data_loader.h"
#include "tests/core/tazu/tazu_test_support.h"
#include "tests/servers/try_world.h"
#include "tests/support/require_tool.h"

namespace {

using tazu_test::N;
using tazu_test::NewStop;
using tazu_test::U;
using velkin_test::TryWorld;

// Asks through the program's own loader. A failed request comes back as "<failed>", a text that
// holds no status code, so the searches in the test fail instead of passing on a missing answer.
std::string Ask(const std::string& url) {
  XOBRA_CHttpDataLoader loader(U(url), XOBRA_CHttpDataLoader::kGet, false);
  if (loader.Execute(NewStop()) != 0) return "<failed>";
  return N(loader.GetResponseString());
}

TEST(TryWorldTest, TheTazuPasswordDecidesAndTheSettingsNameTheProgramsKeys) {
  TryWorld world;
  // Comes before the account lookup and the first URL, because the rest of the test needs the
  // servers that these certificates belong to.
  VELKIN_SKIP_UNLESS_AVAILABLE(world.Ok(), "the openssl command-line tool could not make the test certificates");
  const TryWorld::Account* kira = world.FindAccount(TryWorld::Network::kTazu, "kira");
  ASSERT_TRUE(kira);
  // Ends in an open pwd=, so the wrong and the right request differ in the password alone.
  const std::string base = world.TazuServer().HttpBase() + "/auth/clientLogin?f=xml&s=kira&pwd=";
  EXPECT_NE(Ask(base + "wrong").find("<statusCode>330</statusCode>"), std::string::npos);
  const std::string ok = Ask(base + kira->password);
  EXPECT_NE(ok.find("<statusCode>200</statusCode>"), std::string::npos) << ok;
  EXPECT_NE(ok.find("<a>token-kira</a>"), std::string::npos) << ok;

  std::vector<std::string> keys;
  for (const auto& [key, value] : world.Settings()) {
    keys.push_back(key);
    EXPECT_FALSE(value.empty()) << key;
  }
  // Looks for these five among the keys. Further keys are allowed, but the loop above wants a
  // value for them too.
  for (const char* key : {"velkin_balancer_address", "tls_extra_ca_file", "tazu_api_url", "tazu_api_secure_url",
                          "tazu_login_url"}) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
  }
  EXPECT_EQ(world.Accounts().size(), 4u);
}

}  // namespace
