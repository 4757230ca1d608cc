#include "app/application_id.h"

#include <filesystem>
#include <system_error>

#include "platform/digests.h"
#include "platform/folders.h"

namespace {

constexpr const char* kApplicationId = "ru.zezaduv58.Zezaduv58";

// The folder as one text however it is written (links, "..", a trailing
// slash); the path itself when it cannot be resolved.
std::string canonicalText(const std::string& dir) {
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(dir, ec);
  std::string text = ec ? dir : canonical.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string applicationIdFor(const std::string& dataDir) {
  const std::string folder = canonicalText(dataDir);
  if (folder == canonicalText(homeDir() + "/.local/share/vuzur")) return kApplicationId;
  // Id elements take letters, digits, "_" and "-" and start with no digit.
  return std::string(kApplicationId) + ".Folder_" +
         sha256Hex(folder.data(), folder.size()).substr(0, 16);
}
