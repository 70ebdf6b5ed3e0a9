#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "winsim/locked_document.h"
#include "winsim/products.h"

namespace winsim::products {
namespace {

using nlohmann::json;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, or throws.
std::string Canonical(const std::string& code) {
  static constexpr char kShape[] = "{00000000-0000-0000-0000-000000000000}";
  if (code.size() != sizeof kShape - 1) throw std::invalid_argument("not GUID text: " + code);
  std::string out = code;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool hex = kShape[i] == '0';
    if (hex ? !std::isxdigit(static_cast<unsigned char>(out[i])) : out[i] != kShape[i]) {
      throw std::invalid_argument("not GUID text: " + code);
    }
    out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
  }
  return out;
}

json& Table(LockedDocument& doc) {
  json& list = doc.data()["products"];
  if (!list.is_array()) list = json::array();
  return list;
}

}  // namespace

void AddProduct(const Product& product) {
  const std::string code = Canonical(product.product_code);
  const std::string upgrade = Canonical(product.upgrade_code);
  LockedDocument doc("products");
  json& list = Table(doc);
  const json record = {{"productCode", code}, {"upgradeCode", upgrade}, {"name", product.name}};
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const json& p) { return p["productCode"] == code; });
  if (it != list.end()) {
    *it = record;
  } else {
    list.push_back(record);
  }
  doc.Save();
}

bool RemoveProduct(const std::string& product_code) {
  const std::string code = Canonical(product_code);
  LockedDocument doc("products");
  json& list = Table(doc);
  const std::size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const json& p) { return p["productCode"] == code; }),
             list.end());
  if (list.size() == before) return false;
  doc.Save();
  return true;
}

std::vector<Product> ListProducts() {
  LockedDocument doc("products");
  std::vector<Product> out;
  for (const json& p : Table(doc)) {
    out.push_back({p.value("productCode", std::string()), p.value("upgradeCode", std::string()),
                   p.value("name", std::string())});
  }
  return out;
}

}  // namespace winsim::products
