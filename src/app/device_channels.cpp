#include "app/app_context.h"
#include "app/channel_table.h"
#include "app/rpc_args.h"
#include "model/model.h"

namespace {

Model& model() { return *g_rpc.model; }

// The object's member when it is a string, else the default.
std::string textOr(const JSON& o, const char* key, const std::string& fallback) {
  if (!o.is_object()) return fallback;
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;
}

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
  // Asked before a paid install, so that paying again for an app the phone
  // already has is the user's choice: "present", "absent" or "unknown".
  t["model:installedOnDevice"] = [](const JSON& args) {
    const std::string udid = model().stateString("selectedDeviceID");
    const std::string bundle = argString(args, 0);
    if (udid.empty() || bundle.empty()) return JSON{{"state", "unknown"}};
    return JSON{{"state", model().verifyInstalled(bundle, udid)}};
  };
  t["model:install"] = [](const JSON& args) {
    const JSON o = argAt(args, 0);
    return JSON(model().installApp(textOr(o, "appKey", "manual"),
                                   textOr(o, "appName", "Приложение"),
                                   o.is_object() ? jsonString(o.value("appID", JSON())) : ""));
  };
  t["model:recheckAppleTools"] = [](const JSON&) {
    model().recheckAppleTools();
    return JSON();
  };
  // The store page of Apple's device companion exists only on other
  // platforms; here the request has nothing to open.
  t["model:openAppleDevices"] = [](const JSON&) { return JSON(true); };
}
