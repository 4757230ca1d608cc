#pragma once

#include <optional>
#include <string>

// The tool-output patterns are written in ECMAScript syntax; they are run by
// the C library's POSIX engine, whose search time grows with the text, not
// with the text times the pattern's backtracking. This rewrites a pattern
// into an extended POSIX one of the same meaning for the subset the
// patterns use: groups, alternation, the ?, *, +, {m,n} repeats, . (any byte
// but a line break), \d \s \w \b and their negations, escaped punctuation,
// classes, and ^ $ at the ends of the text. Anything else (back references,
// lookarounds, (?: groups, other escapes) answers nothing.
std::optional<std::string> toPosixExtended(const std::string& ecmaScript);
