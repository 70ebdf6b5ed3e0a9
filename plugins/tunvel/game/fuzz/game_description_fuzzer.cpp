// Game descriptions: any bytes either fail to parse (1359) or are read without a crash; the
// Steam and Riot parameters never pass a control character on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/game_description.h"
#include "game/game_launch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  game::Json description;
  try {
    description = game::ParseDescription(text);
  } catch (const game::Json::exception&) {
    return 0;
  }
  std::string name;
  game::Json adaption;
  if (game::ReadNameAndAdaption(description, name, adaption) && adaption.is_array()) {
    for (const char* platform : {"Steam", "Epic", "Riot", "EA"}) {
      const game::Json* entry = nullptr;
      if (game::FindPlatformEntry(adaption, platform, &entry) == game::EntrySearch::kFound) {
        std::vector<std::string> exes;
        game::ExecutableList(*entry, exes);
      }
    }
  }
  // Steam and Riot parameters come from the description alone.
  for (int platform : {kSteam, kRiot}) {
    std::string cmd;
    if (QueryGameLaunchParam(text, platform, cmd) == kGameOk && game::HasControlCharacter(cmd)) {
      std::abort();
    }
  }
  return 0;
}
