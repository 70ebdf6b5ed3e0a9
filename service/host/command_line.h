// The console commands of the service executable: install, remove, start, stop.
#pragma once

// Runs the command named by `word` (compared ignoring ASCII case) and prints what it did.
// Unknown words print the usage lines. Always 0.
int RunCommandLine(const char* word);
