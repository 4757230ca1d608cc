#pragma once

#include <string>

// The folder of the running executable; the current folder when unknown.
std::string executableDir();
