#pragma once

#include <optional>
#include <string>
#include <vector>

// For each top-level alternative of a pattern (the ECMAScript subset of the
// tool-output patterns), a run of plain characters, ASCII-lowered, that
// every match of that alternative contains. A text holding none of them
// (case-insensitively) cannot match, so the regex engine need not run.
// Nothing when some alternative has no such run or the pattern is not
// understood: then the engine always runs.
std::optional<std::vector<std::string>> requiredLiterals(const std::string& ecmaScript);
