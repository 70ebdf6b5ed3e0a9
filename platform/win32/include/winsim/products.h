// The simulated machine's installed Windows Installer products (the machine-wide "products"
// document), for tests and the winsim tool. MsiEnumRelatedProductsW reads the same table.
#pragma once

#include <string>
#include <vector>

namespace winsim::products {

struct Product {
  std::string product_code;  // "{GUID}", upper case
  std::string upgrade_code;  // "{GUID}", upper case
  std::string name;
};

// Adds the product, or replaces the one with the same product code. Throws
// std::invalid_argument when a code is not GUID text.
void AddProduct(const Product& product);
// False when no product has that code.
bool RemoveProduct(const std::string& product_code);
std::vector<Product> ListProducts();

}  // namespace winsim::products
