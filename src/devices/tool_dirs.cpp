#include "devices/tool_dirs.h"

#include "platform/search_path.h"

std::vector<std::string> deviceToolDirs(const std::string& toolsDir,
                                        const std::string& searchPath) {
  std::vector<std::string> dirs = {toolsDir};
  for (std::string& folder : searchPathEntries(searchPath)) {
    // An empty or relative entry names a folder under wherever the app was
    // started; tools are never taken from there.
    if (!folder.empty() && folder.front() == '/') dirs.push_back(std::move(folder));
  }
  return dirs;
}
