/*
 * Adds the carrier channels, each a one-line forward to the model. Search takes a string argument,
 * while save and install pass the first argument's JSON unchanged.
 */
#include "app/app_context.h"
#include "app/channel_table.h"
#include "app/rpc_args.h"
#include "model/model.h"

namespace {

Model& model() { return *g_rpc.model; }

}  // namespace

void addCarrierChannels(ChannelTable& t) {
  t["carrier:search"] = [](const JSON& args) { return model().carrierSearch(argString(args, 0)); };
  t["carrier:device"] = [](const JSON&) { return model().carrierDevice(); };
  t["carrier:save"] = [](const JSON& args) { return model().carrierSave(argAt(args, 0)); };
  t["carrier:install"] = [](const JSON& args) { return model().carrierInstall(argAt(args, 0)); };
}
