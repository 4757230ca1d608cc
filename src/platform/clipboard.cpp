/*
 * Holds the clipboard function the window shell installs, and checks text before handing it over.
 */
#include "platform/clipboard.h"

#include <atomic>

#include "platform/utf8_clean.h"

namespace {

// An atomic pointer, so installing and copying may happen on different threads without a lock.
std::atomic<ClipboardWriter> g_clipboardWriter{nullptr};

}  // namespace

void setClipboardWriter(ClipboardWriter writer) { g_clipboardWriter.store(writer); }

bool copyText(const std::string& text) {
  // A text whose cleaned form differs in length is refused whole, never copied altered.
  if (utf8Clean(text).size() != text.size()) return false;
  const ClipboardWriter writer = g_clipboardWriter.load();
  return writer && writer(text);
}
