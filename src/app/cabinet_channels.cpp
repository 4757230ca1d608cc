/*
 * Adds the cloud IPA channels, forwarding each to the model through the dispatch context; channels
 * whose model call returns nothing reply true.
 */
#include "app/app_context.h"
#include "app/channel_table.h"
#include "app/rpc_args.h"
#include "model/model.h"

namespace {

Model& model() { return *g_rpc.model; }

}  // namespace

void addCabinetChannels(ChannelTable& t) {
  t["model:saveIpaToCloud"] = [](const JSON&) {
    model().saveIpaToCloud();
    return JSON(true);
  };
  t["model:cancelIpaTransfer"] = [](const JSON&) {
    model().cancelIpaTransfer();
    return JSON(true);
  };
  t["model:ipaPackages"] = [](const JSON&) { return model().saveIpaPackages(); };
  // The first argument names the saved package, for both download and install.
  t["model:downloadSavedIpa"] = [](const JSON& args) {
    return model().downloadSavedIpa(argString(args, 0));
  };
  t["model:installSavedIpa"] = [](const JSON& args) {
    model().installSavedIpa(argString(args, 0));
    return JSON(true);
  };
}
