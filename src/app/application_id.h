#pragma once

#include <string>

// The desktop application id ("ru.zezaduv58.Zezaduv58", the desktop entry's
// name) under which the window is one per data folder. The user's own data
// folder has the plain id; any other folder (a demo, a test, another
// XDG_DATA_HOME) gets an id of its own, so that windows on different data
// folders never take each other for a second start.
std::string applicationIdFor(const std::string& dataDir);
