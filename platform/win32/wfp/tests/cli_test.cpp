// "winsim wfp list" shows the machine's objects, another process's dynamic ones included.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "wfp_test_support.h"
#include "winsim/network.h"

using namespace wfp_test;

using WinsimWfpList = WfpTest;

TEST_F(WinsimWfpList, ShowsEveryObjectWithItsLifetime) {
  HANDLE plain = Open();
  HANDLE dyn = Open(true);
  const GUID provider = Key(1);
  ASSERT_EQ(AddProvider(plain, provider, true, L"Tamrel Permanent Provider"), 0u);
  ASSERT_EQ(AddSublayer(plain, Key(2), &provider, true), 0u);
  ASSERT_EQ(AddFilter(plain, BlockFilter(Key(3), &provider, Key(2))), 0u);
  ASSERT_EQ(AddProvider(dyn, Key(4), false, L"Dynamic One"), 0u);
  const char* bin = std::getenv("ORVANE_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  FILE* out = ::popen((std::string(bin) + "/winsim wfp list").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, out) != nullptr) text += buf;
  EXPECT_EQ(::pclose(out), 0);
  EXPECT_NE(text.find("provider         {5E570001-1111-4222-8300-000000000001}  \"Tamrel Permanent "
                      "Provider\"  persistent"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("layer=FWPM_LAYER_ALE_AUTH_CONNECT_V4"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Dynamic One\"  dynamic"), std::string::npos) << text;
  FwpmEngineClose0(dyn);
  FwpmEngineClose0(plain);
}

using WinsimNet = WfpTest;

namespace {

std::string Winsim(const std::string& args, int* status) {
  FILE* out =
      ::popen((std::string(std::getenv("ORVANE_BIN_DIR")) + "/winsim " + args).c_str(), "r");
  std::string text;
  char buf[512];
  while (out != nullptr && std::fgets(buf, sizeof buf, out) != nullptr) text += buf;
  *status = out != nullptr ? ::pclose(out) : -1;
  return text;
}

}  // namespace

TEST_F(WinsimNet, ShowsAndChangesTheAdaptersThatTheMachineLists) {
  ASSERT_NE(std::getenv("ORVANE_BIN_DIR"), nullptr);
  int status = 0;
  std::string text = Winsim("net list", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(text.find("1   \"Loopback Pseudo-Interface 1\"  type=24  up"), std::string::npos)
      << text;
  EXPECT_NE(text.find("gateway=192.168.1.1\n"), std::string::npos) << text;

  Winsim("net set 7 gateway=192.168.1.254 status=down", &status);
  EXPECT_EQ(status, 0);
  Winsim("net set 20 name=tunnel ipv4=10.8.0.2/24", &status);
  EXPECT_EQ(status, 0);
  const auto wired = winsim::network::FindAdapter(7);
  ASSERT_TRUE(wired);
  EXPECT_EQ(wired->gateway_v4, "192.168.1.254");
  EXPECT_EQ(wired->oper_status, 2u);
  EXPECT_EQ(wired->ipv4.at(0).address, "192.168.1.100") << "fields not named stay";
  const auto tunnel = winsim::network::FindAdapter(20);
  ASSERT_TRUE(tunnel);
  EXPECT_EQ(tunnel->friendly_name, L"tunnel");

  Winsim("net set 20 ipv4=10.8/24", &status);
  EXPECT_NE(status, 0) << "a bad address changes nothing";
  EXPECT_EQ(winsim::network::FindAdapter(20)->ipv4.at(0).address, "10.8.0.2");
  Winsim("net remove 20", &status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(winsim::network::FindAdapter(20));
}
