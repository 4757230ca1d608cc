#include "app/app_context.h"
#include "app/channel_table.h"
#include "app/rpc_args.h"
#include "model/model.h"

namespace {

Model& model() { return *g_rpc.model; }

}  // namespace

void addAppleChannels(ChannelTable& t) {
  t["model:prepare"] = [](const JSON&) {
    model().prepare();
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
    model().download(argString(args, 0), true, true, true);
    return JSON(model().downloadSucceeded);
  };
  t["model:cancelDownload"] = [](const JSON&) {
    model().cancelDownload();
    return JSON();
  };
}
