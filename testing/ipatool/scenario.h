#pragma once

#include <nlohmann/json.hpp>
#include <string>

// The outcomes a test chose for the simulated tool: what Apple, the network
// or the machine would decide. Read from the JSON file named by
// IPATOOL_SIM_SCENARIO; every key is optional.
//
//   "password"          expected password (any is accepted when absent)
//   "twoFactorCode"     when set, sign-in asks for this code first (a wrong
//                       password without a code asks for it too, as Apple does)
//   "login"             "ok" | "unreachable" | "crash" | "hang" | "tooMany" | "disabled"
//                       | "noAccountSaved" (success, but the keyring keeps nothing)
//   "accountEmail"      the e-mail Apple's sign-in answer carries (default: the one given)
//   "loginDelayMs"      pause before sign-in answers
//   "info"              "ok" | "crash" | "hang"
//   "download"          "ok" | "license" | "unavailable" (Apple refuses) | "expired"
//                       (the token, even after ipatool's own new sign-in) |
//                       "transient" | "invalidZip" (half the file, then the error) |
//                       "stall" (half the file, then nothing) | "noFile" (exit 0, no file)
//                       | "crash" | "hang" | "silent" (no byte, ever)
//   "relogin"           "code": an expired token's new sign-in needs a code
//   "refusedAt"         "purchase": Apple refuses the licence purchase, not the download
//   "price"             "paid": a bundle ID whose licence is missing is a paid app
//   "downloadFailTimes" a failing "download" outcome applies to the first N runs only
//   "errorText"         replaces the error text of the "transient" outcome
//   "customerMessage"   Apple's message of a refusal ("" for none), "failureType" its code
//   "verbose"           "always": debug lines as with "--verbose" (a wrapper adding it)
//   "silentMs"          a download stays silent this long before anything else
//   "bytesPerSecond"    download write rate (unlimited when absent or 0); the
//                       package grows as "<output>.tmp", is copied to the output
//                       and removed at the end
//   "packageFile"       an IPA file to hand out instead of a built one (streamed)
//   "ipaPaddingBytes"   size of the filler entry inside the IPA
//   "bundleId", "displayName", "version", "minimumOS", "plist" ("xml" | "binary")
//   "apps"              {"<App Store ID or bundle ID>": {"bundleId", "displayName",
//                       "version", "minimumOS", "versions"}}: the facts of that package;
//                       "versions" lists its versions oldest first, as Apple does:
//                       [{"id", "version", "releaseDate" (RFC 3339), "minimumOS",
//                       "metadata": "fail" (its Info.plist lacks a release date)}]
//   "versions"          "ok" | "license" | "unavailable" | "expired" | "crash" | "hang":
//                       what list-versions and get-version-metadata meet (default: the
//                       "download" outcome when it is a licence, refusal or expiry)
//   "versionsDelayMs"   pause before those two answer
//   "argsLog"           file that receives every command line as one JSON array line
struct Scenario {
  nlohmann::json data = nlohmann::json::object();
  std::string path;  // empty without a scenario file

  std::string text(const std::string& key, const std::string& fallback = "") const;
  long long number(const std::string& key, long long fallback = 0) const;

  // Counts runs of one kind across processes in a file beside the scenario;
  // returns the count before this run.
  long long bump(const std::string& counter) const;
};

Scenario loadScenario();
