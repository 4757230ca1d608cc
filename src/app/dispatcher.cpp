/*
 * Turns one page request into one reply. The channel name picks a handler from the table and the
 * args are passed to it. Its result, or any thrown failure, becomes a reply object carrying the
 * request's id. Failure text goes through userFacing with a generic fallback. The file also lists
 * the channels that run detached instead of on the worker.
 */
#include "app/dispatcher.h"

#include <array>
#include <string_view>

#include "app/app_context.h"
#include "app/channel_table.h"
#include "app/page_bridge.h"
#include "errors/app_error.h"
#include "model/model.h"
#include "model/user_facing.h"

const char* const kAppVersion = "1.2.9";

bool rpcRunsDetached(const std::string& channel) {
  static constexpr std::array<std::string_view, 15> kDetached = {
      "update:check",         "model:downloadSavedIpa", "model:cancelIpaTransfer",
      "model:cancelDownload", "carrier:search",         "carrier:device",
      "carrier:save",         "model:ipaPackages",      "model:openAppleDevices",
      "app:openExternal",     "app:copyText",           "app:version",
      "model:listVersions",   "model:versionInfo",      "model:cancelVersions"};
  // Every channel starting with "backend:" is detached, besides the fifteen listed names.
  if (channel.starts_with("backend:")) return true;
  for (std::string_view d : kDetached)
    if (channel == d) return true;
  return false;
}

std::string stateString(const std::string& key) {
  // Gives an empty string while no model is set.
  return g_model ? g_model->stateString(key) : std::string();
}

namespace {

JSON failureReply(long long id, const std::string& what, const std::string& kind) {
  return {{"type", "rpc"},
          {"id", id},
          {"ok", false},
          {"error", userFacing(what, kGenericFailure)},
          {"kind", kind.empty() ? "error" : kind}};
}

long long requestId(const JSON& request) {
  // A missing or non-numeric id becomes 0.
  if (auto it = request.find("id"); it != request.end() && it->is_number())
    return it->get<long long>();
  return 0;
}

}  // namespace

JSON rpcFailure(const JSON& request, const std::string& message, const std::string& kind) {
  return failureReply(requestId(request), message, kind);
}

JSON rpcReply(const JSON& request) {
  // Declared outside the try so that the catch blocks can still echo the id; it stays 0 if reading
  // it threw.
  long long id = 0;
  try {
    id = requestId(request);
    std::string channel;
    if (auto it = request.find("channel"); it != request.end() && it->is_string())
      channel = it->get<std::string>();
    JSON args = JSON::array();
    // The args are passed as sent, even when they are not an array; the default is an empty array.
    if (auto it = request.find("args"); it != request.end()) args = *it;

    const ChannelHandler* handler = findChannel(channel);
    // An unknown channel, or a missing one (empty name), fails with kind "error".
    if (!handler) throw AppError("Неизвестная команда", "error");
    JSON result = (*handler)(args);
    return {{"type", "rpc"}, {"id", id}, {"ok", true}, {"data", std::move(result)}};
  } catch (const AppError& e) {
    return failureReply(id, e.what(), e.kind);
  } catch (const std::exception& e) {
    return failureReply(id, e.what(), "error");
  } catch (...) {
    // Other throwables give an empty message, and the generic fallback is passed along with it.
    return failureReply(id, "", "error");
  }
}

void handleRpc(const JSON& request) {
  try {
    // Anything thrown while sending is swallowed, so the caller never sees an exception.
    pushPage(rpcReply(request));
  } catch (...) {
  }
}
