#include "app/app_context.h"
#include "app/channel_table.h"
#include "app/rpc_args.h"
#include "model/model.h"

namespace {

Model& model() { return *g_rpc.model; }

}  // namespace

void addDeviceChannels(ChannelTable& t) {
  t["model:refreshDevices"] = [](const JSON&) {
    model().refreshDevices(false);
    return JSON();
  };
  t["model:selectDevice"] = [](const JSON& args) {
    model().selectDevice(argString(args, 0));
    return JSON();
  };
  t["model:installAppleDriver"] = [](const JSON&) {
    model().installAppleDriver();
    return JSON();
  };
  t["model:startTunnel"] = [](const JSON&) {
    model().startTunnel();
    return JSON();
  };
  t["model:recheckAppleTools"] = [](const JSON&) {
    model().recheckAppleTools();
    return JSON();
  };
  // The store page of Apple's device companion exists only on other
  // platforms; here the request has nothing to open.
  t["model:openAppleDevices"] = [](const JSON&) { return JSON(true); };
}
