// A game launch: the first launcher entry whose lookup finds the game, the launcher's path, the
// launch parameters, and the start through the shell.
#pragma once

#include <string>
#include <vector>

int QueryGamePathFromConfig(const std::string& description, std::vector<std::string>& paths,
                            int& platform);
int QueryPlatformLauncherPath(int platform, std::string& launcher);
int QueryGameLaunchParam(const std::string& description, int platform, std::string& cmd);
int GetGameConfigPath(int platform, std::string& path);

namespace game {

// "openGame" after its header line: true when the shell accepted the launch. Its lines are
// written under the name of the "vpn" method handler.
bool OpenGame(const std::string& description);

// The longest command line Windows takes, in UTF-16 units.
inline constexpr std::size_t kMaxCommandLine = 32767;
std::size_t Utf16Length(const std::string& text);

// Whether a launcher's parameters hold a control character (line ends, NUL, ...).
bool HasControlCharacter(const std::string& text);

}  // namespace game
