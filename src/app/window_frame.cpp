/*
 * Keeps the main window's position, size and maximized flag in a small JSON file under the user's
 * state folder between runs. loadWindowFrame rejects the whole file when any coordinate is missing
 * or out of range, then raises small sizes to the minimum. saveWindowFrame writes the same five
 * keys back with a durable write.
 */
#include "app/window_frame.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/data_dir.h"
#include "platform/durable_file.h"
#include "platform/json.h"
#include "platform/json_parse.h"

namespace {

// Larger than any real screen: a value beyond it is a damaged file.
constexpr int kLimit = 100000;

// Accepts only an integer in [low, kLimit], so a string, a float or a huge value fails the whole
// load; for example, width 0 with low 1 fails.
bool readInt(const JSON& object, const char* key, int low, int& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return false;
  const auto value = it->get<long long>();
  if (value < low || value > kLimit) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

std::string windowStateDir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // Only an absolute XDG_STATE_HOME is used; a relative one falls back to HOME, and with HOME
  // unset the result is "/.local/state/vuzur".
  if (state && state[0] == '/') return std::string(state) + "/vuzur";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/state/vuzur";
}

std::string windowFrameFile() { return windowStateDir() + "/window-frame.json"; }

std::optional<WindowFrame> loadWindowFrame(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  const JSON saved = parseJson(text.str());
  if (!saved.is_object()) return std::nullopt;
  WindowFrame frame;
  if (!readInt(saved, "x", -kLimit, frame.x) || !readInt(saved, "y", -kLimit, frame.y) ||
      !readInt(saved, "width", 1, frame.width) || !readInt(saved, "height", 1, frame.height))
    return std::nullopt;
  if (frame.width < kWindowMinWidth) frame.width = kWindowMinWidth;
  if (frame.height < kWindowMinHeight) frame.height = kWindowMinHeight;
  auto maximized = saved.find("maximized");
  // A missing or non-boolean "maximized" key means not maximized rather than a failed load.
  frame.maximized = maximized != saved.end() && maximized->is_boolean() && maximized->get<bool>();
  return frame;
}

bool saveWindowFrame(const std::string& path, const WindowFrame& frame) {
  // ensureDir reports only whether it created something; a missing folder
  // shows as a failed write below.
  const size_t slash = path.rfind('/');
  // The check slash > 0 skips any folder creation for a path directly under the root, such as
  // "/file".
  if (slash != std::string::npos && slash > 0) ensureDir(path.substr(0, slash));
  const JSON saved = {{"x", frame.x},
                      {"y", frame.y},
                      {"width", frame.width},
                      {"height", frame.height},
                      {"maximized", frame.maximized}};
  // A crash or power cut never leaves half a file.
  return writeFileDurably(path, saved.dump() + "\n", 0644);
}
