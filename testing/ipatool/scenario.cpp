/*
 * Loads a test's scenario JSON from the file named by IPATOOL_SIM_SCENARIO and answers typed
 * lookups with fallbacks, while bump keeps a run count per counter in a file beside the scenario
 * so that separate processes share it. A missing, unreadable or non-object file leaves data an
 * empty object.
 */
#include "scenario.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

std::string Scenario::text(const std::string& key, const std::string& fallback) const {
  auto it = data.find(key);
  // A key holding another JSON type gives the fallback rather than throwing.
  return it != data.end() && it->is_string() ? it->get<std::string>() : fallback;
}

long long Scenario::number(const std::string& key, long long fallback) const {
  auto it = data.find(key);
  return it != data.end() && it->is_number() ? it->get<long long>() : fallback;
}

long long Scenario::bump(const std::string& counter) const {
  if (path.empty()) return 0;
  const std::string file = path + "." + counter + ".count";
  long long count = 0;
  // A missing counter file counts as 0; a file holding 2 makes this return 2 and rewrite it as 3.
  if (std::ifstream in(file); in) in >> count;
  std::ofstream(file, std::ios::trunc) << count + 1;
  return count;
}

Scenario loadScenario() {
  Scenario s;
  const char* path = std::getenv("IPATOOL_SIM_SCENARIO");
  if (!path || !*path) return s;
  s.path = path;
  std::ifstream in(path);
  if (!in) return s;
  std::stringstream buf;
  buf << in.rdbuf();
  // With exceptions off, malformed text parses to a discarded value, which is no object, so data
  // stays empty.
  auto parsed = nlohmann::json::parse(buf.str(), nullptr, false);
  if (parsed.is_object()) s.data = parsed;
  return s;
}
