/*
 * Adds the version and updater channels to the table; when an install's result carries a true
 * "restarted" member, the app is also asked to close.
 */
#include "app/app_context.h"
#include "app/channel_table.h"
#include "app/dispatcher.h"
#include "app/page_bridge.h"
#include "app/updater.h"

void addAppChannels(ChannelTable& t) {
  t["app:version"] = [](const JSON&) { return JSON(kAppVersion); };
  t["update:check"] = [](const JSON&) { return g_rpc.updater->check(); };
  t["update:install"] = [](const JSON&) {
    JSON result = g_rpc.updater->install();
    if (result.value("restarted", false)) requestAppClose();
    return result;
  };
}
