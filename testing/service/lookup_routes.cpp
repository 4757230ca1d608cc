// Apple's public lookup service as far as the client reads it: "/lookup"
// with "id" (one or several comma-separated App Store IDs) or "bundleId",
// answering the seed's entries in the public service's shape.
#include "service.h"

namespace refsvc {

namespace {

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> splitIds(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) out.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

std::string trackIdText(const JSON& entry) {
  auto it = entry.find("trackId");
  if (it == entry.end()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// An entry with "countries" is sold only there; a request without a
// country sees every entry.
bool soldIn(const JSON& entry, const std::string& country) {
  auto countries = entry.find("countries");
  if (country.empty() || countries == entry.end() || !countries->is_array()) return true;
  for (const JSON& c : *countries)
    if (c.is_string() && lowered(c.get<std::string>()) == country) return true;
  return false;
}

}  // namespace

void Service::routeLookup() {
  route("GET", "/lookup", [this](const Request& req, Response& res) {
    JSON results = JSON::array();
    const std::string country = lowered(req.get_param_value("country"));
    if (req.has_param("id")) {
      for (const std::string& id : splitIds(req.get_param_value("id")))
        for (const JSON& entry : seed_.lookup)
          if (trackIdText(entry) == id && soldIn(entry, country)) results.push_back(entry);
    } else if (req.has_param("bundleId")) {
      const std::string wanted = lowered(req.get_param_value("bundleId"));
      for (const JSON& entry : seed_.lookup)
        if (lowered(entry.value("bundleId", "")) == wanted && soldIn(entry, country))
          results.push_back(entry);
    }
    // Apple answers its JSON as JavaScript text.
    res.status = 200;
    res.set_content(JSON({{"resultCount", results.size()}, {"results", results}}).dump(),
                    "text/javascript; charset=utf-8");
  });
}

}  // namespace refsvc
