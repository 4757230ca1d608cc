/*
 * Tests' faults are converted to and from JSON, request paths are matched against '*' patterns,
 * and the armed list is kept behind a mutex. take() consumes one use of the first matching fault
 * and removes it once its count runs out. toJson reports remaining under "count", the same key
 * fromJson reads, so a listed fault can be armed again.
 */
#include "faults.h"

#include <stdexcept>

namespace refsvc {

JSON Fault::toJson() const {
  return JSON{{"method", method},
              {"path", path},
              {"count", remaining},
              {"status", status},
              {"body", body},
              {"content_type", contentType},
              {"close_after", closeAfter},
              {"stall_seconds", stallSeconds},
              {"stall_after", stallAfter}};
}

Fault Fault::fromJson(const JSON& j) {
  // Keys left out take the struct defaults. JSON type errors are rethrown as invalid_argument, so
  // callers catch a single exception type.
  if (!j.is_object() || !j.contains("path") || !j["path"].is_string())
    throw std::invalid_argument("fault needs a string \"path\"");
  try {
    Fault f;
    f.path = j["path"].get<std::string>();
    f.method = j.value("method", "");
    f.remaining = j.value("count", 1);
    f.status = j.value("status", 0);
    if (j.contains("body"))
      f.body = j["body"].is_string() ? j["body"].get<std::string>() : j["body"].dump();
    f.contentType = j.value("content_type", f.contentType);
    f.closeAfter = j.value("close_after", int64_t{-1});
    f.stallSeconds = j.value("stall_seconds", 0.0);
    f.stallAfter = j.value("stall_after", int64_t{0});
    if (f.remaining < 1) throw std::invalid_argument("\"count\" must be at least 1");
    // A zero status is accepted only when the fault cuts or stalls the body.
    if (f.status == 0 && !f.shapesBody())
      throw std::invalid_argument("fault needs \"status\", \"close_after\" or \"stall_seconds\"");
    return f;
  } catch (const JSON::exception& e) {
    throw std::invalid_argument(e.what());
  }
}

bool globMatch(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars were skipped just above, so they match an empty rest. For example, "/a*"
  // matches "/a".
  return p == pattern.size();
}

void Faults::arm(Fault fault) {
  std::lock_guard lock(mu_);
  armed_.push_back(std::move(fault));
}

void Faults::clear() {
  std::lock_guard lock(mu_);
  armed_.clear();
}

JSON Faults::list() {
  std::lock_guard lock(mu_);
  JSON out = JSON::array();
  for (const auto& f : armed_) out.push_back(f.toJson());
  return out;
}

// The first match in arming order wins.
std::optional<Fault> Faults::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = armed_.begin(); it != armed_.end(); ++it) {
    if (!it->method.empty() && it->method != method) continue;
    if (!globMatch(it->path, path)) continue;
    // The copy is taken before the decrement, so the caller sees the count as it was before this
    // use. With a count of 2, the first take returns 2 and leaves 1; the second returns 1 and
    // erases the fault.
    Fault hit = *it;
    // erase invalidates it, which is harmless because the function returns immediately.
    if (--it->remaining <= 0) armed_.erase(it);
    return hit;
  }
  return std::nullopt;
}

}  // namespace refsvc
