// "winsim msi list|add|remove": the machine's installed Windows Installer products.
#include <cstdio>
#include <stdexcept>

#include "commands.h"
#include "winsim/products.h"

namespace winsim::cli {

int MsiCommand(const Args& args) {
  if (args.size() == 1 && args[0] == "list") {
    for (const products::Product& p : products::ListProducts()) {
      std::printf("%s  upgrade=%s  \"%s\"\n", p.product_code.c_str(), p.upgrade_code.c_str(),
                  p.name.c_str());
    }
    return 0;
  }
  try {
    if ((args.size() == 3 || args.size() == 4) && args[0] == "add") {
      products::AddProduct({args[1], args[2], args.size() == 4 ? args[3] : std::string()});
      return 0;
    }
    if (args.size() == 2 && args[0] == "remove") return products::RemoveProduct(args[1]) ? 0 : 1;
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "winsim msi: %s\n", e.what());
    return 2;
  }
  std::fprintf(stderr,
               "usage: winsim msi list | add <product code> <upgrade code> [name] | remove "
               "<product code>\n");
  return 2;
}

}  // namespace winsim::cli
