#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Live processes (zombies count as gone) whose program path, the first
// argument, starts with `prefix` and whose command line holds every word of
// `words` as one argument.
inline int processesRunning(const std::string& prefix, const std::vector<std::string>& words) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
    if (args.empty() || args[0].rfind(prefix, 0) != 0) continue;
    bool all = true;
    for (const auto& w : words) {
      bool found = false;
      for (const auto& a : args) found = found || a == w;
      all = all && found;
    }
    if (!all) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string statLine;
    std::getline(stat, statLine);
    const size_t close = statLine.rfind(')');
    if (close != std::string::npos && close + 2 < statLine.size() && statLine[close + 2] == 'Z')
      continue;
    ++count;
  }
  return count;
}
