#include "devices/tool_dirs.h"

std::vector<std::string> deviceToolDirs(const std::string& toolsDir,
                                        const std::string& searchPath) {
  std::vector<std::string> dirs = {toolsDir};
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    // An empty entry would mean the current folder; tools are never taken
    // from there.
    if (end > start) dirs.push_back(searchPath.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}
