/*
 * Adds the backend account, catalog and payment channels. Each forwards to the backend reached
 * through the dispatch context, and the login start also tries to open the verification link in
 * the browser.
 */
#include "app/app_context.h"
#include "app/channel_table.h"
#include "app/rpc_args.h"
#include "backend/backend.h"
#include "platform/desktop.h"

namespace {

Backend& backend() { return *g_rpc.backend; }

}  // namespace

void addBackendChannels(ChannelTable& t) {
  t["backend:hasToken"] = [](const JSON&) { return JSON(backend().hasToken()); };
  t["backend:me"] = [](const JSON&) { return backend().me(); };
  t["backend:loginStart"] = [](const JSON&) {
    JSON result = backend().loginStart();
    // A result that is not an object, or that lacks the member, yields an empty link; a member
    // that is not a string also yields an empty link.
    const JSON url = result.is_object() ? result.value("verification_url", JSON("")) : JSON("");
    const std::string link = url.is_string() ? url.get<std::string>() : "";
    // Only a secure link goes to the browser.
    result["browser_opened"] = link.starts_with("https://") && openExternal(link);
    return result;
  };
  t["backend:loginPoll"] = [](const JSON&) { return backend().loginPoll(); };
  t["backend:loginCancel"] = [](const JSON&) {
    backend().loginCancel();
    // Cancel and logout reply true whatever the backend did, unless it throws.
    return JSON(true);
  };
  t["backend:logout"] = [](const JSON&) {
    backend().logout();
    return JSON(true);
  };
  t["backend:catalog"] = [](const JSON&) { return backend().catalog(); };
  t["backend:announcement"] = [](const JSON&) { return backend().announcement(); };
  t["backend:topup"] = [](const JSON& args) {
    return backend().topUp(argInt(args, 0), argString(args, 1));
  };
  t["backend:redeemPromo"] = [](const JSON& args) {
    return backend().redeemPromo(argString(args, 0));
  };
  t["backend:orderStatus"] = [](const JSON& args) {
    return backend().orderStatus(argString(args, 0));
  };
}
