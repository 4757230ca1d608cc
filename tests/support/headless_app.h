/*
 * Runs the executable once in a throwaway folder and returns its exit status and standard output
 * lines; stderr is written to a file but never read back.
 */
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json.h"

// Runs the bundle's executable with --headless, feeding it the given
// standard input and collecting its standard output lines.
struct HeadlessRun {
  int exitStatus = -1;
  std::vector<std::string> lines;

  std::vector<JSON> messages() const {
    std::vector<JSON> out;
    for (const auto& l : lines) out.push_back(JSON::parse(l, nullptr, false));
    return out;
  }
};

inline HeadlessRun runHeadless(const std::string& input, const std::string& executable,
                               const std::string& extraEnv = "", int timeoutSeconds = 60) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "zz-headless-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, and the folder receives in, out, err and data.
  const std::string dir = mkdtemp(tmpl.data());
  { std::ofstream(dir + "/in", std::ios::binary) << input; }
  // extraEnv is spliced in unquoted, as further NAME=value words for env. timeout stops the
  // program after timeoutSeconds.
  const std::string cmd = "cd '" + dir + "' && env XDG_DATA_HOME='" + dir + "/data' " + extraEnv +
                          " timeout " + std::to_string(timeoutSeconds) + " '" + executable +
                          "' --headless < in > out 2> err";
  const int raw = std::system(cmd.c_str());
  HeadlessRun run;
  // A death by signal gives -1, while a run stopped by timeout usually reports status 124.
  run.exitStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream out(dir + "/out", std::ios::binary);
  for (std::string line; std::getline(out, line);) run.lines.push_back(line);
  fs::remove_all(dir);
  return run;
}
