/*
 * Classifies tool output with substring tests and cached POSIX regex searches. Each raw-text
 * classifier builds a SanitizedOutput (sanitizeLog, then a lowered copy) and hands it to its
 * SanitizedOutput overload, so a caller asking several questions should build one and reuse it.
 * reFind turns the pattern into POSIX extended form, compiles it under the C locale and keeps it
 * in a mutex-guarded cache of at most 256 entries. The SanitizedOutput overload first looks for
 * the pattern's required literals in the lowered copy and runs the regex only when one is present.
 */
#include "errors/tool_output.h"

#include <locale.h>
#include <regex.h>

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "errors/apple_reason.h"
#include "errors/posix_pattern.h"
#include "errors/required_literals.h"
#include "model/customer_message.h"
#include "model/log_redaction.h"

namespace {

// Stops at the first needle found; an empty list gives false.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (std::string_view n : needles)
    if (has(text, n)) return true;
  return false;
}

}  // namespace

// Only A to Z change, so UTF-8 bytes such as Cyrillic pass unchanged: "Dial TCP" becomes "dial
// tcp".
std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return text;
}

bool has(std::string_view text, std::string_view needle) {
  // The C library's memmem skips ahead where find() stops at every byte
  // that equals the needle's first.
  if (needle.empty()) return true;
  // A needle longer than the text is never found.
  return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

namespace {

// A compiled pattern, shared by every thread (regexec keeps its own lock).
struct CompiledPattern {
  regex_t re;
  // Stays false when translation fails, the C locale is missing or regcomp fails; re is valid and
  // freed only when ok is true.
  bool ok = false;
  // nullopt means no prefilter; otherwise at least one literal must occur in the lowered text
  // before the regex runs.
  std::optional<std::vector<std::string>> literals;  // see requiredLiterals
  ~CompiledPattern() {
    if (ok) ::regfree(&re);
  }
};

// The patterns are the program's own literals, so each is compiled once;
// past a bound (never reached by them) a pattern is compiled for the call.
constexpr size_t kMaxCachedPatterns = 256;

// Classes and case folding of the C locale, whatever the process uses, and
// bytes as they are: the same on every machine.
locale_t cLocale() {
  // Created once with thread-safe static initialisation; a null result makes every compile report
  // ok false.
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
  return c;
}

std::shared_ptr<const CompiledPattern> compile(const std::string& pattern) {
  auto compiled = std::make_shared<CompiledPattern>();
  const std::optional<std::string> extended = toPosixExtended(pattern);
  // The early return leaves ok false, so reFind answers false for this pattern.
  if (!extended || cLocale() == nullptr) return compiled;
  // uselocale affects only the calling thread, and the previous locale is put back right after
  // regcomp. REG_NOSUB is set because only whether a match exists is needed.
  const locale_t previous = ::uselocale(cLocale());
  compiled->ok =
      ::regcomp(&compiled->re, extended->c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) == 0;
  ::uselocale(previous);
  compiled->literals = requiredLiterals(pattern);
  return compiled;
}

// Failed compilations are cached too, so a bad pattern is not retried. The lock is released while
// compiling, so two threads may compile the same pattern; emplace keeps the first and each thread
// returns its own copy.
std::shared_ptr<const CompiledPattern> compiledPattern(const std::string& pattern) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const CompiledPattern>> cache;
  {
    std::lock_guard lock(mutex);
    auto found = cache.find(pattern);
    if (found != cache.end()) return found->second;
  }
  auto compiled = compile(pattern);
  std::lock_guard lock(mutex);
  // Past the bound, the pattern is compiled again on every call and never stored.
  if (cache.size() < kMaxCachedPatterns) cache.emplace(pattern, compiled);
  return compiled;
}

bool search(const CompiledPattern& compiled, std::string_view text) {
  // Matching also runs under the C locale because REG_ICASE folds case by the current locale.
  const locale_t previous = ::uselocale(cLocale());
  // The bounds let the text hold NUL bytes.
  regmatch_t range[1];
  range[0].rm_so = 0;
  range[0].rm_eo = static_cast<regoff_t>(text.size());
  const bool found = ::regexec(&compiled.re, text.data(), 1, range, REG_STARTEND) == 0;
  ::uselocale(previous);
  return found;
}

}  // namespace

bool reFind(std::string_view text, const std::string& pattern) {
  const auto compiled = compiledPattern(pattern);
  // The short circuit keeps search away from a regex_t that was never compiled.
  return compiled->ok && search(*compiled, text);
}

bool reFind(const SanitizedOutput& out, const std::string& pattern) {
  const auto compiled = compiledPattern(pattern);
  if (!compiled->ok) return false;
  // Skips the regex when none of the literals occurs in the lowered copy.
  if (compiled->literals) {
    bool any = false;
    for (const std::string& literal : *compiled->literals) any = any || has(out.lowered, literal);
    if (!any) return false;
  }
  // Matches the original text; REG_ICASE supplies the case-insensitivity.
  return search(*compiled, out.text);
}

SanitizedOutput SanitizedOutput::of(std::string_view raw) {
  // ofClean is for text that has already been through sanitizeLog.
  return ofClean(sanitizeLog(std::string(raw)));
}

SanitizedOutput SanitizedOutput::ofClean(std::string sanitized) {
  SanitizedOutput out;
  // The lowered copy is taken before sanitized is moved into text.
  out.lowered = lowerAscii(sanitized);
  out.text = std::move(sanitized);
  return out;
}

bool isToolCrash(std::string_view text) { return isToolCrash(SanitizedOutput::of(text)); }
bool isTransientDownloadError(std::string_view text) {
  return isTransientDownloadError(SanitizedOutput::of(text));
}
bool isAppleUnreachableError(std::string_view text) {
  return isAppleUnreachableError(SanitizedOutput::of(text));
}
bool isInvalidZipError(std::string_view text) {
  return isInvalidZipError(SanitizedOutput::of(text));
}
bool isLicenseRequiredError(std::string_view text) {
  return isLicenseRequiredError(SanitizedOutput::of(text));
}
bool isAppUnavailableError(std::string_view text) {
  return isAppUnavailableError(SanitizedOutput::of(text));
}

bool isToolCrash(const SanitizedOutput& out) {
  // Case-sensitive on the original text, unlike the other classifiers, which search the lowered
  // copy.
  return containsAny(out.text, {"panic: ", "fatal error: ", "goroutine 1 [running]"});
}

bool isTransientDownloadError(const SanitizedOutput& out) {
  // Every needle is lowercase because it is matched against the lowered copy.
  return containsAny(out.lowered,
                     {"connection reset by peer", "connection was reset", "network is unreachable",
                      "i/o timeout", "request timeout", "timed out", "unexpected eof",
                      "temporary failure", "wsarecv", "forcibly closed", "could not resolve",
                      "no such host", "couldn't connect", "could not connect"});
}

bool isAppleUnreachableError(const SanitizedOutput& out) {
  const std::string& l = out.lowered;
  if (containsAny(l, {"failed to get bag", "tls: unexpected message", "remote error: tls",
                      "failed to make round trip", "tls handshake", "no such host",
                      "server misbehaving", "dial tcp", "connection refused"}))
    return true;
  // Both words must appear but need not be adjacent, as in "x509: certificate signed by unknown
  // authority".
  if (has(l, "x509") && has(l, "certificate")) return true;
  return containsAny(l, {"authentication request failed", "unexpected response from apple",
                         "empty or non-plist", "non-plist body"});
}

bool isInvalidZipError(const SanitizedOutput& out) {
  return containsAny(out.lowered, {"not a valid zip file", "failed to open zip reader",
                                   "failed to replicate zip"});
}

bool isLicenseRequiredError(const SanitizedOutput& out) {
  // A paid app this Apple ID never bought: ipatool will not buy it
  // (pkg/appstore/appstore_purchase.go).
  return containsAny(out.lowered,
                     {"license is required", "license required", "no license",
                      "you must purchase this app first", "purchasing paid apps is not supported"});
}

bool isAppUnavailableError(const SanitizedOutput& out) {
  const std::string& l = out.lowered;
  if (has(l, "item is temporarily unavailable") || has(l, "item is unavailable")) return true;
  // Both phrases may appear anywhere and in either order.
  if (has(l, "failed to purchase item") && has(l, "unavailable")) return true;
  // An empty reason gives false; otherwise only the lowered reason is checked for the availability
  // phrases.
  const std::string m = lowerAscii(appleReason(out.text));
  if (m.empty()) return false;
  return has(m, "not available") || has(m, "no longer available");
}
