#pragma once

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_env.h"

// An xdg-open that records its arguments, first on PATH, and a session bus
// address where no bus listens (so no file manager answers), both for the
// life of the object. Its files live in the given folder.
class RecordingOpener {
 public:
  explicit RecordingOpener(const std::filesystem::path& folder)
      : bin_(folder / "bin"),
        record_(folder / "opened.txt"),
        path_("PATH", bin_.string() + ":" + currentPath()),
        bus_("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "no-bus").string()) {
    std::filesystem::create_directories(bin_);
    std::ofstream(bin_ / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << record_.string() << "'\n";
    std::filesystem::permissions(bin_ / "xdg-open", std::filesystem::perms::owner_all);
  }

  const std::filesystem::path& binDir() const { return bin_; }

  // The recorded argument lines once count calls have arrived (or what has
  // arrived after about five seconds): the opener may run detached.
  std::vector<std::string> opened(size_t count) const {
    std::vector<std::string> lines;
    for (int i = 0; i < 250; ++i) {
      lines.clear();
      std::ifstream in(record_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lines;
  }

 private:
  static std::string currentPath() {
    const char* path = std::getenv("PATH");
    return path ? path : "";
  }

  std::filesystem::path bin_;
  std::filesystem::path record_;
  ScopedEnv path_;
  ScopedEnv bus_;
};

// The file: URI the opener receives for a local path.
inline std::string fileUri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}
