#include "backend/api_root.h"

#include "platform/files.h"
#include "platform/folders.h"

std::string apiRoot(const std::string& configDir) {
  std::string root = readText(configDir + "/server.url");
  const char* const space = " \t\r\n\v\f";
  const size_t begin = root.find_first_not_of(space);
  root = begin == std::string::npos ? std::string()
                                    : root.substr(begin, root.find_last_not_of(space) - begin + 1);
  if (root.empty()) root = kDefaultApiRoot;
  if (root.back() != '/') root += '/';
  return root;
}

std::string apiRoot() { return apiRoot(executableDir()); }
