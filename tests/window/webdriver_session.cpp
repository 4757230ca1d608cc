/*
 * Each WebDriver command goes out as an HTTP request through httpRequest to the driver URL, and
 * call() unwraps the JSON reply into its "value" or null. start() must succeed first, because it
 * stores the session id that every later path embeds; end() deletes the session and clears that
 * id. find() returns element references as strings, and they go back into commands either in the
 * path or wrapped by elementArg(). doubleClick and pressKey send action sequences and then release
 * the input state each time.
 */
#include "tests/window/webdriver_session.h"

#include <glib.h>

#include <fstream>

#include "tests/window/http_client.h"

using nlohmann::json;

namespace {

// The W3C key of an element reference.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

}  // namespace

// Every outcome becomes a value or null. Status 0 means no answer, and a non-object body or a
// non-200 status records lastError_, using the W3C error and message when value is an object.
// Success clears lastError_.
json WebDriverSession::call(const std::string& method, const std::string& path, const json& body,
                            long timeoutSeconds) {
  // A null body still goes out as "{}", for GET and DELETE too.
  const HttpReply reply =
      httpRequest(method, driver_ + path, body.is_null() ? std::string("{}") : body.dump(),
                  "application/json; charset=utf-8", timeoutSeconds);
  if (reply.status == 0) {
    lastError_ = method + " " + path + ": the driver did not answer";
    return nullptr;
  }
  json parsed = json::parse(reply.body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    lastError_ = method + " " + path + ": " + std::to_string(reply.status) + " " + reply.body;
    return nullptr;
  }
  json value = parsed.value("value", json());
  if (reply.status != 200) {
    lastError_ = method + " " + path + ": " +
                 (value.is_object() ? value.value("error", std::string()) + ": " +
                                          value.value("message", std::string())
                                    : reply.body);
    return nullptr;
  }
  lastError_.clear();
  // A successful null value becomes an empty object, so callers can treat is_null() as failure
  // alone.
  return value.is_null() ? json::object() : value;
}

bool WebDriverSession::driverReady() {
  // The 5-second limit keeps each status probe short while waiting for the driver to come up.
  const HttpReply reply = httpRequest("GET", driver_ + "/status", {}, {}, 5);
  return reply.status == 200;
}

bool WebDriverSession::start(const json& capabilities) {
  // Starting the browser on a loaded machine takes a while.
  const json value = call("POST", "/session", {{"capabilities", capabilities}}, 300);
  // A reply without sessionId counts as a refusal, and id_ stays empty, so started() stays false.
  if (value.is_null() || !value.contains("sessionId")) return false;
  id_ = value["sessionId"].get<std::string>();
  capabilities_ = value.value("capabilities", json::object());
  return true;
}

void WebDriverSession::end() {
  // Returns at once when no session was started, so the destructor can call it on any instance.
  if (id_.empty()) return;
  call("DELETE", "/session/" + id_, nullptr, 30);
  // The id is cleared whatever the DELETE answered.
  id_.clear();
}

json WebDriverSession::execute(const std::string& script, const json& args) {
  return call("POST", "/session/" + id_ + "/execute/sync", {{"script", script}, {"args", args}});
}

std::string WebDriverSession::find(const std::string& xpath) {
  const json value =
      call("POST", "/session/" + id_ + "/element", {{"using", "xpath"}, {"value", xpath}}, 30);
  // With no match, call() answers null, which is not an object, so a miss and an unexpected reply
  // shape both give an empty reference.
  if (!value.is_object() || !value.contains(kElementKey)) return {};
  return value[kElementKey].get<std::string>();
}

json WebDriverSession::elementArg(const std::string& element) const {
  return {{kElementKey, element}};
}

bool WebDriverSession::click(const std::string& element) {
  return !call("POST", "/session/" + id_ + "/element/" + element + "/click").is_null();
}

bool WebDriverSession::doubleClick(const std::string& element) {
  // Moves to offset 0,0 from the element origin, then sends two down/up pairs of button 0, all in
  // one actions command.
  const json pointer = {
      {"type", "pointer"},
      {"id", "mouse"},
      {"parameters", {{"pointerType", "mouse"}}},
      {"actions",
       json::array({{{"type", "pointerMove"}, {"origin", elementArg(element)}, {"x", 0}, {"y", 0}},
                    {{"type", "pointerDown"}, {"button", 0}},
                    {{"type", "pointerUp"}, {"button", 0}},
                    {{"type", "pointerDown"}, {"button", 0}},
                    {{"type", "pointerUp"}, {"button", 0}}})}};
  const bool ok =
      !call("POST", "/session/" + id_ + "/actions", {{"actions", json::array({pointer})}})
           .is_null();
  // Releasing actions lifts anything still pressed, so the next sequence starts with nothing held.
  // It runs even when the actions failed.
  call("DELETE", "/session/" + id_ + "/actions");
  return ok;
}

bool WebDriverSession::type(const std::string& element, const std::string& text) {
  return !call("POST", "/session/" + id_ + "/element/" + element + "/value", {{"text", text}})
              .is_null();
}

bool WebDriverSession::pressKey(const std::string& key) {
  const json keys = {{"type", "key"},
                     {"id", "keyboard"},
                     {"actions", json::array({{{"type", "keyDown"}, {"value", key}},
                                              {{"type", "keyUp"}, {"value", key}}})}};
  const bool ok =
      !call("POST", "/session/" + id_ + "/actions", {{"actions", json::array({keys})}}).is_null();
  call("DELETE", "/session/" + id_ + "/actions");
  return ok;
}

bool WebDriverSession::screenshot(const std::string& pngPath) {
  const json value = call("GET", "/session/" + id_ + "/screenshot", nullptr, 30);
  if (!value.is_string()) return false;
  gsize length = 0;
  guchar* bytes = g_base64_decode(value.get<std::string>().c_str(), &length);
  std::ofstream out(pngPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
  // The buffer from g_base64_decode is freed with g_free once written.
  g_free(bytes);
  // True only when the file opened and the write succeeded.
  return static_cast<bool>(out);
}
