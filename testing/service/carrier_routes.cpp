// Carrier profile search and the generated ".ipcc" files.
#include "service.h"

namespace refsvc {

namespace {
std::string lowerAscii(std::string text) {
  // Only A-Z are folded. Non-ASCII bytes such as UTF-8 Cyrillic are left unchanged, so those
  // letters must match case exactly.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// An empty query matches every item. Text fields are compared after ASCII lower-casing, and mccmnc
// codes are compared as they are. For example, the query "MTS" becomes "mts" and matches a name
// "Mts Net".
bool matches(const CarrierItem& item, const std::string& query) {
  if (query.empty()) return true;
  std::string q = lowerAscii(query);
  for (const std::string& field : {item.bundle, item.filename, item.name, item.build})
    if (lowerAscii(field).find(q) != std::string::npos) return true;
  for (const auto& code : item.mccmnc)
    if (code.find(q) != std::string::npos) return true;
  return false;
}
}  // namespace

void Service::routeCarrier() {
  route("GET", "/api/desktop/carrier/search", [this](const Request& req, Response& res) {
    {
      // The inner block releases mu_ before the seed search and reply, so the lock covers only the
      // token lookup, which reads the database.
      std::lock_guard lock(mu_);
      if (!requireAccount(req, res)) return;
    }
    std::string query = req.get_param_value("q");
    JSON items = JSON::array();
    for (const auto& item : seed_.carrier)
      if (matches(item, query)) items.push_back(item.toJson());
    replyJson(res, 200, {{"query", query}, {"items", items}});
  });

  route("GET", R"(/api/desktop/carrier/file/([^/]+))", [this](const Request& req, Response& res) {
    {
      std::lock_guard lock(mu_);
      if (!requireAccount(req, res)) return;
    }
    for (const auto& item : seed_.carrier) {
      // The id must equal the captured path segment exactly. The first match is sent, and a 404 is
      // sent when none matches.
      if (item.id != req.matches[1].str()) continue;
      // The download name comes from the item id, not from item.filename.
      res.set_header("Content-Disposition", "attachment; filename=\"" + item.id + ".ipcc\"");
      res.set_content(item.bytes, "application/octet-stream");
      return;
    }
    replyDetail(res, 404, "Профиль не найден.");
  });
}

}  // namespace refsvc
