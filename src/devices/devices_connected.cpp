/*
 * Lists attached UDIDs by asking go-ios first, then idevice_id under up to two environments, the
 * one that last found a device going first. An environment under which idevice_id finds a device
 * is remembered for later runs. The result tells no phone attached apart from no device tool at
 * all.
 */
#include "devices/devices.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr int32_t kListTimeoutMs = 12000;

const ToolEnv kSocketEnv = {{"USBMUXD_SOCKET_ADDRESS", "127.0.0.1:27015"}};

JSON udidList(const std::vector<std::string>& udids) { return {{"udids", udids}}; }

JSON noTools() { return {{"error", "no-tools"}, {"udids", JSON::array()}}; }

}  // namespace

JSON Devices::connected() {
  const std::lock_guard calls(callMutex_);
  const std::string goIos = goIosPath();
  const bool goIosPresent = goIosReady();
  bool goIosAnswered = false;
  if (goIosPresent) {
    const ProcResult r = run(goIos, {"list"}, kListTimeoutMs, {});
    if (!r.notFound) {
      // go-ios may print the list on its error stream, which is read only when standard output is
      // empty.
      const std::vector<std::string> udids = extractUdids(r.output.empty() ? r.error : r.output);
      if (!udids.empty()) return udidList(udids);
      // An answer without UDIDs still shows go-ios ran, so later failures give an empty list, not
      // no-tools.
      goIosAnswered = true;
    }
  }

  // The environment that found a device last time goes first.
  std::vector<ToolEnv> attempts;
  if (!knownEnvValid()) {
    attempts = {ToolEnv{}, kSocketEnv};
  } else {
    const ToolEnv known = knownEnv();
    // With the socket environment remembered the order is socket, then inherited; with the
    // inherited one remembered, inherited, then socket.
    attempts = {known, known == kSocketEnv ? ToolEnv{} : kSocketEnv};
  }

  const std::string ideviceId = tool("idevice_id");
  for (const ToolEnv& env : attempts) {
    const ProcResult r = run(ideviceId, {"-l"}, kListTimeoutMs, env);
    // A missing idevice_id ends the search at once, since another attempt would fail the same way.
    if (r.notFound || (r.startFailed && !fileExists(pathFromUtf8(ideviceId)))) {
      // go-ios having answered is enough to say that no iPhone is attached.
      return goIosAnswered ? udidList({}) : noTools();
    }
    const std::vector<std::string> udids = extractUdids(r.output);
    if (!udids.empty()) {
      rememberEnv(env);
      return udidList(udids);
    }
  }

  // A go-ios that is present but gave no answer still means a tool exists, so the result is an
  // empty list.
  if (goIosAnswered || fileExists(pathFromUtf8(ideviceId)) || goIosPresent) return udidList({});
  return noTools();
}
