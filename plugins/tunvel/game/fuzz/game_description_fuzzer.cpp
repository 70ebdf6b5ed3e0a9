// Game descriptions: any bytes either fail to parse (1359) or are read without a crash; what the
// plugin's reader makes of them is what the JSON library's parser makes, unless nested past the
// limit; the Steam and Riot parameters never pass a control character or more than a command
// line on.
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
  } catch (const game::Json::exception& e) {
    // Refused: either the library refuses it too, or it nests too deep.
    if (std::string(e.what()).find("nested deeper than") == std::string::npos) {
      const game::Json library = game::Json::parse(text, nullptr, false, false);
      if (!library.is_discarded()) std::abort();
    }
    return 0;
  }
  const game::Json library = game::Json::parse(text, nullptr, false, false);
  if (library.is_discarded() || library.dump() != description.dump()) std::abort();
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
    if (QueryGameLaunchParam(text, platform, cmd) == kGameOk &&
        (game::HasControlCharacter(cmd) || game::Utf16Length(cmd) > game::kMaxCommandLine)) {
      std::abort();
    }
  }
  return 0;
}
