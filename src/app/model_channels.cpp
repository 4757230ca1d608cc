/*
 * Adds the general model channels: the state snapshot, showing applications, clearing the log and
 * dismissing a sheet named by the first argument. Only the dismissal replies true.
 */
#include "app/app_context.h"
#include "app/channel_table.h"
#include "app/rpc_args.h"
#include "model/model.h"

namespace {

Model& model() { return *g_rpc.model; }

}  // namespace

void addModelChannels(ChannelTable& t) {
  t["model:state"] = [](const JSON&) { return model().snapshot(); };
  t["model:showApplications"] = [](const JSON&) {
    model().showApplications();
    return JSON();
  };
  t["model:clearLog"] = [](const JSON&) {
    model().clearLog();
    return JSON();
  };
  t["model:dismissSheet"] = [](const JSON& args) {
    model().dismissSheet(argString(args, 0));
    return JSON(true);
  };
}
