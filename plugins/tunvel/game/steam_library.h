// Steam: the game's app manifest under the Steam folder's "steamapps", its install folder name,
// and its executables in every library folder of "libraryfolders.vdf".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "game/game_description.h"

int QuerySteamGamePath(std::string name, const game::Json& adaption,
                       std::vector<std::string>& paths);

// Steam's key-value text, read line by line: for each line holding `key` (quotes included), the
// quoted value after it, doubled backslashes made single. 0, or 2 when the file cannot be opened.
int ReadQuotedValues(const std::string& file_path, const std::string& key,
                     std::vector<std::string>& values);
// The same over text already in memory.
void ReadQuotedValuesFromText(const std::string& text, const std::string& key,
                              std::vector<std::string>& values);

std::string UnescapeBackslashes(const std::string& text);

// (start, end) of each pair of double quotes in the line; a quote after an odd number of
// backslashes does not count.
std::vector<std::pair<std::size_t, std::size_t>> FindQuotedSpans(const std::string& line);
