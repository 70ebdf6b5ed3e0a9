// The Windows Installer related-product query over the machine's product table.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "win/msi.h"
#include "winsim/products.h"
#include "winsim/testing/fresh_machine.h"

namespace {

using winsim::products::Product;

constexpr const char* kUpgrade = "{6F1D4C2A-2B3E-4F50-8A61-7C8D9E0F1A2B}";

class MsiTest : public winsim::testing::MachineTest {};

TEST_F(MsiTest, RelatedProductsByUpgradeCode) {
  winsim::products::AddProduct({"{11111111-2222-3333-4444-555555555555}", kUpgrade, "Orvane 1"});
  winsim::products::AddProduct(
      {"{aaaaaaaa-2222-3333-4444-555555555555}", "{00000000-0000-0000-0000-000000000001}", "x"});
  winsim::products::AddProduct({"{22222222-2222-3333-4444-555555555555}", kUpgrade, "Orvane 2"});

  wchar_t code[40] = {};
  // Letter case of the upgrade code does not matter.
  EXPECT_EQ(MsiEnumRelatedProductsW(L"{6f1d4c2a-2b3e-4f50-8a61-7c8d9e0f1a2b}", 0, 0, code),
            static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(std::wstring(code), L"{11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(MsiEnumRelatedProductsW(L"{6F1D4C2A-2B3E-4F50-8A61-7C8D9E0F1A2B}", 0, 1, code),
            static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(std::wstring(code), L"{22222222-2222-3333-4444-555555555555}");
  EXPECT_EQ(MsiEnumRelatedProductsW(L"{6F1D4C2A-2B3E-4F50-8A61-7C8D9E0F1A2B}", 0, 2, code),
            static_cast<UINT>(ERROR_NO_MORE_ITEMS));

  EXPECT_TRUE(winsim::products::RemoveProduct("{11111111-2222-3333-4444-555555555555}"));
  EXPECT_EQ(winsim::products::ListProducts().size(), 2u);
}

TEST_F(MsiTest, BadArguments) {
  wchar_t code[40] = {};
  EXPECT_EQ(MsiEnumRelatedProductsW(L"6F1D4C2A-2B3E-4F50-8A61-7C8D9E0F1A2B", 0, 0, code),
            static_cast<UINT>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MsiEnumRelatedProductsW(L"{6F1D4C2A-2B3E-4F50-8A61-7C8D9E0F1A2B}", 1, 0, code),
            static_cast<UINT>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MsiEnumRelatedProductsW(L"{6F1D4C2A-2B3E-4F50-8A61-7C8D9E0F1A2B}", 0, 0, nullptr),
            static_cast<UINT>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MsiEnumRelatedProductsW(L"{6F1D4C2A-2B3E-4F50-8A61-7C8D9E0F1A2B}", 0, 0, code),
            static_cast<UINT>(ERROR_NO_MORE_ITEMS));
  EXPECT_THROW(winsim::products::AddProduct({"{nope}", kUpgrade, ""}), std::invalid_argument);
}

}  // namespace
