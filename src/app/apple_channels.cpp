/*
 * Adds the Apple account, download and version channels. Each is a thin call into the model
 * reached through the dispatch context, with positional arguments read by index.
 */
#include <optional>

#include "app/app_context.h"
#include "app/channel_table.h"
#include "app/rpc_args.h"
#include "model/model.h"

namespace {

// Requires the context's model to be set before any handler runs.
Model& model() { return *g_rpc.model; }

}  // namespace

void addAppleChannels(ChannelTable& t) {
  t["model:prepare"] = [](const JSON&) {
    model().prepare();
    // Handlers with nothing to report return a null JSON as their data.
    return JSON();
  };
  t["model:appleLogin"] = [](const JSON& args) {
    model().appleLogin(argString(args, 0), argString(args, 1));
    return JSON();
  };
  t["model:submitCode"] = [](const JSON& args) {
    model().submitCode(argString(args, 0));
    return JSON();
  };
  t["model:cancelLogin"] = [](const JSON&) {
    model().cancelLogin();
    return JSON();
  };
  t["model:appleLogout"] = [](const JSON&) {
    model().appleLogout();
    return JSON();
  };
  t["model:download"] = [](const JSON& args) {
    // An optional second argument names the version; absent or null is
    // the newest.
    std::optional<std::string> versionId;
    if (const JSON v = argAt(args, 1); !v.is_null()) versionId = jsonString(v);
    // With no second argument, or a null one, versionId stays empty and the model is asked for the
    // newest version.
    model().download(argString(args, 0), true, true, true, versionId);
    // The reply is the model's downloadSucceeded flag as it stands after download returns.
    return JSON(model().downloadSucceeded);
  };
  // Version queries run on request threads, several at once, beside the
  // worker's download.
  t["model:listVersions"] = [](const JSON& args) {
    return model().listVersions(argString(args, 0));
  };
  t["model:versionInfo"] = [](const JSON& args) {
    return model().versionInfo(argString(args, 0), argString(args, 1));
  };
  t["model:cancelVersions"] = [](const JSON&) {
    model().cancelVersions();
    return JSON();
  };
  t["model:cancelDownload"] = [](const JSON&) {
    model().cancelDownload();
    return JSON();
  };
}
