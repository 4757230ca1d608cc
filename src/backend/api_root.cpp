#include "backend/api_root.h"

#include <fstream>
#include <iterator>

#include "platform/executable_dir.h"

std::string apiRoot(const std::string& configDir) {
  std::string root;
  if (std::ifstream in(configDir + "/server.url", std::ios::binary); in)
    root.assign(std::istreambuf_iterator<char>(in), {});
  const char* const space = " \t\r\n\v\f";
  const size_t begin = root.find_first_not_of(space);
  root = begin == std::string::npos ? std::string()
                                    : root.substr(begin, root.find_last_not_of(space) - begin + 1);
  if (root.empty()) root = kDefaultApiRoot;
  if (root.back() != '/') root += '/';
  return root;
}

std::string apiRoot() { return apiRoot(executableDir()); }
