/*
 * Registers the page's channels that reach the desktop: opening a link, copying text, showing the
 * downloads folder or the downloaded IPA, copying the download log and reporting the platform.
 * Handlers read positional arguments, answer true or a value, and refuse or fail by throwing
 * AppError with a Russian message.
 */
#include "app/app_context.h"
#include "app/channel_table.h"
#include "app/dispatcher.h"
#include "app/rpc_args.h"
#include "apple/toolchain.h"
#include "errors/app_error.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace {

// Longest text in bytes the page may put on the clipboard: 8192 passes and 8193 is refused.
constexpr size_t kCopyTextLimit = 8192;

// Only web links and store links are opened for the page; the scheme must
// be written in lower case.
bool openableLink(const std::string& url) {
  for (const char* prefix : {"https://", "http://", "ms-windows-store://"}) {
    if (url.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

JSON openLink(const JSON& args) {
  const std::string url = argString(args, 0);
  if (!openableLink(url)) throw AppError("Некорректная ссылка", "error");
  if (!openExternal(url)) {
    throw AppError("Не удалось открыть браузер. Скопируйте ссылку и откройте её вручную: " + url,
                   "error");
  }
  return true;
}

JSON copyPageText(const JSON& args) {
  const std::string text = argString(args, 0);
  if (text.size() > kCopyTextLimit) throw AppError("Некорректный текст", "error");
  if (!copyText(text)) throw AppError("Не удалось скопировать", "error");
  return true;
}

JSON openDownloads(const JSON&) {
  const std::string folder = g_rpc.toolchain->downloadsDir();
  ensureDir(folder);
  openFolder(folder);
  return true;
}

JSON revealDownloadedIpa(const JSON&) {
  const std::string path = stateString("downloadedIPA");
  // With nothing downloaded yet the request still answers true and nothing is shown.
  if (!path.empty()) revealInFolder(path);
  return true;
}

}  // namespace

void addPlatformChannels(ChannelTable& t) {
  t["app:platform"] = [](const JSON&) { return JSON(platformTag()); };
  t["app:openExternal"] = openLink;
  t["app:copyText"] = copyPageText;
  t["app:openDownloads"] = openDownloads;
  // copyText's result is the answer, so a failed copy reaches the page as false rather than as an
  // error.
  t["model:copyLog"] = [](const JSON&) { return JSON(copyText(stateString("downloadLog"))); };
  t["model:revealIPA"] = revealDownloadedIpa;
}
