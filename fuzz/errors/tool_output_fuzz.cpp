// libFuzzer target: the classifiers of tool output, the Russian messages
// chosen for tool failures and the log text helpers on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "errors/tool_messages.h"
#include "errors/tool_output.h"
#include "model/customer_message.h"
#include "model/log_redaction.h"
#include "model/terminal_output.h"
#include "model/user_facing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)isToolCrash(text);
  (void)isTransientDownloadError(text);
  (void)isAppleUnreachableError(text);
  (void)isInvalidZipError(text);
  (void)isLicenseRequiredError(text);
  (void)isAppUnavailableError(text);
  // The messages shown to the user are Russian whatever the tool said.
  if (!hasCyrillic(friendlyToolError(text, "Ошибка"))) std::abort();
  if (!hasCyrillic(friendlyLoginError(text))) std::abort();
  // The plain-text prefilter before a pattern never changes its answer.
  const SanitizedOutput clean = SanitizedOutput::ofClean(text);
  for (const char* pattern :
       {"afc \\w+ error|afc error|wrote only \\d+ of", "mkdir .*access is denied",
        "\\brsd\\b|ios ?17", "coordinated (app )?install .*exist|code=46",
        "installing '[^']+'|copying .*done", "password[- ]?protected|is locked"})
    if (reFind(clean, pattern) != reFind(text, pattern)) std::abort();
  (void)crashMessage(text);
  (void)translateAppleMessage(text);
  // Terminal clean-up leaves no carriage return behind.
  if (sanitizeTerminalOutput(text).find('\r') != std::string::npos) std::abort();
  (void)sanitizeLog(text);
  (void)redactText(text);
  (void)customerMessage(text);
  (void)collapseMetadata(text);
  (void)userFacing(text, "Ошибка");
  return 0;
}
