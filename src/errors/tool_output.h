#pragma once

#include <string>
#include <string_view>

// Classification of free-form tool output (ipatool, go-ios,
// ideviceinstaller). Pure functions; none of them throws.

// ASCII letters lowered; bytes of 0x80 and above are kept as they are.
std::string lowerAscii(std::string text);

// Byte-wise substring test; an empty needle is always contained.
bool has(std::string_view text, std::string_view needle);

// Case-insensitive search anywhere in the text for a pattern in the
// ECMAScript subset that toPosixExtended takes; false when the pattern is
// outside it or cannot be compiled.
bool reFind(std::string_view text, const std::string& pattern);

// Tool output after sanitizeLog, with its lowered copy. The message
// choosers ask several classifiers about one output: they clean it once.
struct SanitizedOutput {
  std::string text;
  std::string lowered;

  static SanitizedOutput of(std::string_view raw);
  static SanitizedOutput ofClean(std::string sanitized);
};

// reFind on cleaned output; the lowered copy lets most patterns be ruled
// out by a plain search for the text they cannot match without.
bool reFind(const SanitizedOutput& out, const std::string& pattern);

// Each classifier cleans the raw output with sanitizeLog first.
bool isToolCrash(std::string_view text);
bool isTransientDownloadError(std::string_view text);
bool isAppleUnreachableError(std::string_view text);
bool isInvalidZipError(std::string_view text);
bool isLicenseRequiredError(std::string_view text);
bool isAppUnavailableError(std::string_view text);

bool isToolCrash(const SanitizedOutput& out);
bool isTransientDownloadError(const SanitizedOutput& out);
bool isAppleUnreachableError(const SanitizedOutput& out);
bool isInvalidZipError(const SanitizedOutput& out);
bool isLicenseRequiredError(const SanitizedOutput& out);
bool isAppUnavailableError(const SanitizedOutput& out);
