#include "app/app_context.h"
#include "app/channel_table.h"
#include "app/rpc_args.h"
#include "model/model.h"

namespace {

Model& model() { return *g_rpc.model; }

// The non-empty texts of the entry's "appStoreIDs", in order.
std::vector<std::string> appStoreIds(const JSON& entry) {
  std::vector<std::string> ids;
  if (!entry.is_object()) return ids;
  auto list = entry.find("appStoreIDs");
  if (list == entry.end() || !list->is_array()) return ids;
  for (const JSON& id : *list)
    if (std::string text = jsonString(id); !text.empty()) ids.push_back(std::move(text));
  return ids;
}

}  // namespace

void addCatalogChannels(ChannelTable& t) {
  t["model:installCatalog"] = [](const JSON& args) {
    const JSON entry = argAt(args, 0);
    // Not an object: the key lookup fails and the request gets an error.
    const std::string key = entry.value("key", std::string());
    model().installCatalog(key, entry.value("title", std::string()), appStoreIds(entry));
    return JSON();
  };
  t["model:installedCatalog"] = [](const JSON& args) {
    return model().installedCatalog(argAt(args, 0));
  };
}
