// The game description that "openGame" receives, and the helpers every lookup shares to read it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/json_document.h"

// GamePlatform: the launcher a game is started through.
enum GamePlatform : int { kSteam = 1, kEpic = 2, kRiot = 3, kEa = 4 };

inline constexpr int kGameOk = 0;
inline constexpr int kGameUnusableInput = 1;
inline constexpr int kGameNotFound = 1168;  // ERROR_NOT_FOUND
inline constexpr int kGameNotJson = 1359;   // ERROR_INTERNAL_ERROR
inline constexpr int kNoUninstallEntry = 2012;
inline constexpr int kGameFilesystemError = -1;

namespace game {

// Throws Json::parse_error for text that is not JSON (comments included) or nests too deep.
Json ParseDescription(const std::string& text);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether a launcher's name for a game holds the description's name. An empty name names no
// game: it would otherwise match every entry.
bool NameContains(std::string_view haystack, std::string_view name);

enum class EntrySearch { kFound, kNone, kMalformed };
// The first entry of `adaption` (an array) whose "platform" is `platform` ignoring ASCII case;
// kMalformed when an entry looked at is not an object with a string "platform".
EntrySearch FindPlatformEntry(const Json& adaption, std::string_view platform, const Json** entry);

// The strings of the entry's "exeutable"; false when it is missing, not an array, or holds
// anything but strings.
bool ExecutableList(const Json& entry, std::vector<std::string>& out);

// The description's "name" and "adaption" (null when absent); false when "name" is no string.
bool ReadNameAndAdaption(const Json& description, std::string& name, Json& adaption);

}  // namespace game
