#pragma once

#include <string>

// One process at a time works on a data folder: two would settle each
// other's reservations and write the same journal. The lock is an flock on
// "instance.lock" in the folder, taken at start-up and held until the
// process ends (the system drops it however the process ends); tools the
// process starts do not inherit it.
// Takes the folder's lock for the rest of the process's life, creating the
// folder when missing. "" when this process may go on: it holds the lock, or
// no lock file can be made there at all (nothing else can be written there
// either). Otherwise, when another process holds it, a Russian refusal that
// names the folder. Never throws.
std::string lockDataFolder(const std::string& dataDir);
