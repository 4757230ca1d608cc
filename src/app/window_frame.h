#pragma once

#include <optional>
#include <string>

// Where and how large the main window was when the user left it.
struct WindowFrame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
};

// The main window's content size when nothing was saved, and its minimum.
inline constexpr int kWindowWidth = 1180;
inline constexpr int kWindowHeight = 800;
inline constexpr int kWindowMinWidth = 1024;
inline constexpr int kWindowMinHeight = 600;

// $XDG_STATE_HOME/vuzur, where an unset or relative XDG_STATE_HOME means
// $HOME/.local/state. Not created here.
std::string windowStateDir();

// The file that keeps the main window's frame between runs.
std::string windowFrameFile();

// The saved frame; nothing when the file is missing or unusable. A size below
// the minimum is raised to it.
std::optional<WindowFrame> loadWindowFrame(const std::string& path);

// Writes the frame (creating the folder); false when it could not be written.
bool saveWindowFrame(const std::string& path, const WindowFrame& frame);
