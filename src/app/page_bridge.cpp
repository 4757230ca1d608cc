#include "app/page_bridge.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "app/app_context.h"
#include "app/dispatcher.h"
#include "app/page_shell.h"
#include "app/request_slots.h"
#include "app/worker.h"
#include "platform/json_parse.h"

namespace {
PageShell* g_shell = nullptr;
std::atomic<int> g_detachedInFlight{0};
}  // namespace

int detachedRequestsInFlight() { return g_detachedInFlight.load(); }

const char* const kPageBridgeScript =
    "(function(){var listeners=[];window.chrome=window.chrome||{};window.chrome.webview={"
    "postMessage:function(m){window.webkit.messageHandlers.vuzur.postMessage(JSON.stringify(m));"
    "},addEventListener:function(t,cb){if(t==='message')listeners.push(cb);},"
    "removeEventListener:function(t,cb){var i=listeners.indexOf(cb);if(i>=0)listeners.splice(i,"
    "1);}};window.__vuzurPush=function(d){listeners.slice().forEach(function(cb){try{cb({data:d}"
    ");}catch(e){}});};})();";

void setPageShell(PageShell* shell) { g_shell = shell; }
PageShell* pageShell() { return g_shell; }

std::string pagePushScript(const std::string& jsonText) {
  return "window.__vuzurPush&&window.__vuzurPush(" + jsonText + ");";
}

void pushPage(const JSON& message) {
  if (g_closing) return;
  PageShell* shell = g_shell;
  if (!shell) return;
  std::string text = message.dump(-1, ' ', false, JSON::error_handler_t::replace);
  shell->runOnMain([shell, text = std::move(text)] {
    // Termination may have begun while the message waited for the loop.
    if (g_closing) return;
    shell->deliverToPage(text);
  });
}

void requestAppClose() {
  PageShell* shell = g_shell;
  if (!shell) return;
  shell->runOnMain([shell] { shell->terminate(); });
}

void receivePageMessage(const std::string& body) {
  JSON request = parseJson(body);
  if (!request.is_object()) return;  // also a parse error (discarded value)
  auto channelIt = request.find("channel");
  if (channelIt != request.end() && !channelIt->is_string()) return;
  auto idIt = request.find("id");
  if (idIt != request.end() && !idIt->is_number()) return;
  const std::string channel = channelIt == request.end() ? "" : channelIt->get<std::string>();

  // A paid request already queued or running refuses its double here, before
  // it is queued: the model's own check comes only when the job starts.
  const RequestSlot* slot = requestSlot(channel);
  if (slot && !claimRequestSlot(*slot)) {
    pushPage(rpcFailure(request, requestSlotBusyMessage(*slot), "busy"));
    return;
  }
  // The slot is free again before the reply is handed over, so a request
  // the page sends on that reply is accepted.
  auto run = [slot](const JSON& request) {
    JSON reply;
    try {
      reply = rpcReply(request);
    } catch (...) {
    }
    if (slot) releaseRequestSlot(*slot);
    if (reply.is_null()) return;
    try {
      pushPage(reply);
    } catch (...) {
    }
  };

  if (rpcRunsDetached(channel)) {
    ++g_detachedInFlight;
    try {
      std::thread([run, request = std::move(request)] {
        run(request);
        --g_detachedInFlight;
      }).detach();
    } catch (const std::system_error&) {
      --g_detachedInFlight;
      if (slot) releaseRequestSlot(*slot);
      // No thread could be started: the request is dropped like one without
      // a worker.
    }
    return;
  }
  if (g_worker) {
    g_worker->post([run, request = std::move(request)] { run(request); });
  } else if (slot) {
    releaseRequestSlot(*slot);
  }
}
