/*
 * Reads the phone's model, OS version and SIM carrier bundles by running ideviceinfo once per
 * lockdown key. The first query also tells whether the tool exists at all; without it the answer
 * is a "no-tools" error. Carrier bundles come from the parsed CarrierBundleInfoArray, or, when it
 * yields nothing, from the SIM's own country and network codes.
 */
#include "devices/carrier_bundles.h"
#include "devices/devices.h"
#include "platform/trim_space.h"

namespace {

// Each query may take up to 15 seconds, so a full read with the fallback codes may wait up to five
// times that.
constexpr int32_t kInfoTimeoutMs = 15000;

bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// One lockdown value through ideviceinfo: the trimmed output of a run that
// exited 0, else "".
class InfoQuery {
 public:
  InfoQuery(const Devices& devices, const std::string& udid)
      : devices_(devices),
        tool_(devices.tool("ideviceinfo")),
        udid_(udid),
        env_(devices.knownEnv()) {}

  std::string operator()(const std::string& key) {
    std::vector<std::string> args;
    if (!udid_.empty()) args = {"-u", udid_};
    args.insert(args.end(), {"-k", key});
    const ProcResult r = devices_.run(tool_, args, kInfoTimeoutMs, env_);
    // Remembered across queries, so a missing tool seen on the first query stays known.
    if (r.notFound) missing_ = true;
    return r.exitCode == 0 ? trimSpace(r.output) : std::string();
  }

  bool toolMissing() const { return missing_; }

 private:
  const Devices& devices_;
  const std::string tool_;
  const std::string udid_;
  const ToolEnv env_;
  bool missing_ = false;
};

}  // namespace

JSON Devices::carrierInfo(const std::string& udid) const {
  // Held for the whole read, so this caller's queries are not interleaved with other calls guarded
  // by the same mutex.
  const std::lock_guard calls(callMutex_);
  InfoQuery query(*this, udid);
  JSON info = {{"ok", false}, {"product_type", query("ProductType")}};
  // The first query alone decides that the tool is missing; the model read so far is then dropped.
  if (query.toolMissing()) return {{"ok", false}, {"error", "no-tools"}, {"sims", JSON::array()}};
  const std::string version = query("ProductVersion");
  info["product_version"] = version;
  JSON sims = parseCarrierBundles(query("CarrierBundleInfoArray"));
  if (sims.empty()) {
    // Without the bundle list the SIM's own codes still tell its network.
    const std::string mcc = query("MobileSubscriberCountryCode");
    const std::string mnc = query("MobileSubscriberNetworkCode");
    // Both codes must be all digits; an empty or failed query adds no entry.
    if (allDigits(mcc) && allDigits(mnc))
      sims.push_back({{"mcc", mcc}, {"mnc", mnc}, {"slot", "kOne"}});
  }
  info["sims"] = std::move(sims);
  // Success rests on the OS version alone; an empty SIM list still counts as a successful read.
  info["ok"] = !version.empty();
  return info;
}
