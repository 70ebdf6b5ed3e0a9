// "winsim wfp list" shows the machine's objects, another process's dynamic ones included.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "wfp_test_support.h"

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
