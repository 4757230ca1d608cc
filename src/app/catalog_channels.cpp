#include "app/app_context.h"
#include "app/channel_table.h"
#include "app/rpc_args.h"
#include "model/model.h"

namespace {

Model& model() { return *g_rpc.model; }

}  // namespace

void addCatalogChannels(ChannelTable& t) {
  t["model:installedCatalog"] = [](const JSON& args) {
    return model().installedCatalog(argAt(args, 0));
  };
}
