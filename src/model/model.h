#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apple/apple_session.h"
#include "backend/settlement_journal.h"
#include "backend/transfer_cancel.h"
#include "devices/phone_stack.h"
#include "platform/json.h"

class Toolchain;
class Backend;
class Store;
class Devices;
class DeviceWatch;

// Shared texts of the activity line.
extern const std::string kGenericFailure;
extern const std::string kDetailsHint;

// The application model: one JSON state record that the page renders,
// published whole after every change, plus the activity line and the
// operation log. Flows of the other subsystems are member operations
// defined beside their subsystem's code.
class Model {
 public:
  Model(Toolchain& toolchain, Backend& backend, Store& store, Devices& devices);
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Event sink (channel, data); installed once at start-up.
  std::function<void(const std::string&, const JSON&)> emit;

  // --- State record -------------------------------------------------------
  void set(const JSON& patch);
  JSON snapshot() const;
  // Reads never publish; a missing key or a value of another type gives the
  // default.
  bool stateBool(const std::string& key, bool fallback = false) const;
  std::string stateString(const std::string& key) const;
  JSON stateValue(const std::string& key) const;

  // --- Activity line and operation log ------------------------------------
  void working(const std::string& message);
  void success(const std::string& message);
  void failure(const std::string& raw);
  void log(const std::string& text);
  void clearLog();

  void showApplications();
  void dismissSheet(const std::string& name);
  void requestStop();

  // --- Start-up preparation -----------------------------------------------
  // Provisions the tools and restores a saved Apple ID session; moves
  // "step" from "setup" to "application" or "account".
  void prepare();

  // --- Apple ID sign-in ----------------------------------------------------
  void appleLogin(const std::string& email, const std::string& password);
  void submitCode(const std::string& code);
  void cancelLogin();
  void appleLogout();
  // Applies a result of AppleSession::login or submitCode to the state.
  void handleLogin(const JSON& result);

  // --- Devices ---------------------------------------------------------------
  // Lists the connected iPhones with their names into "devices", keeps or
  // moves the selection; a silent refresh reports nothing on the activity
  // line.
  void refreshDevices(bool silent);
  // One tick of the device timer: the silent refresh when the device watch
  // says the phones may have changed, only the due names, or nothing.
  void deviceTimerRefresh();
  // An empty UDID clears the selection.
  void selectDevice(const std::string& udid);
  void installAppleDriver();
  void recheckAppleTools();
  // A go-ios tunnel for iOS 17+ is up (its listing carries an address).
  bool tunnelReady();
  // Starts the userspace tunnel, which outlives the request, and watches
  // its log until it answers, fails or a short wait runs out.
  void startTunnel();
  // Whether the bundle id is on the device: "present", "absent", "unknown".
  std::string verifyInstalled(const std::string& bundleId, const std::string& udid);
  // Publishes "phoneStack" (is usbmuxd answering, which listed devices have
  // not trusted this computer) when it changed; after each device refresh.
  void reportPhoneStack(const JSON& deviceList);

  // --- Carrier profiles -----------------------------------------------------
  // The service's search answer for the text.
  JSON carrierSearch(const std::string& query);
  // The selected phone's carrier information, or {"ok": false, "reason":
  // "no-device"}.
  JSON carrierDevice();
  // Downloads a catalog item's profile, checks its digest and saves it in
  // the download folder's "carrier"; returns the path.
  std::string fetchCarrierProfile(const JSON& item);
  // Fetches the profile and shows it in the file manager: {"path"}.
  JSON carrierSave(const JSON& item);
  // Checks the profile against the phone's SIM cards and installed bundle,
  // then installs it: {"ok", "message", "device"}.
  JSON carrierInstall(const JSON& item);

  // --- Catalog installs -------------------------------------------------------
  // Downloads the first of the ids the Apple ID can get and installs it as a
  // paid install; a cancel stops the whole of it, also between two ids.
  void installCatalog(const std::string& key, const std::string& name,
                      const std::vector<std::string>& ids);
  // Keeps the installed package's bundle id under the catalog key.
  void rememberInstalled(const std::string& key);
  // Which entries are on the selected iPhone: {"keys"}, {"busy": true} or
  // {"error": "list-failed"}.
  JSON installedCatalog(const JSON& entries);
  // A catalog install runs / was asked to stop.
  std::atomic<bool> catalogActive{false};
  std::atomic<bool> catalogCancelled{false};

  // --- Paid install ------------------------------------------------------------
  // Installs "downloadedIPA" on the selected iPhone: reserves one install on
  // the balance first (unless prepaidInstall), then completes or refunds
  // it. True when the app reached the phone.
  bool installApp(const std::string& appKey, const std::string& appName, const std::string& appId);
  // One install-failure report for the service's diagnostics; never throws.
  void reportFailure(const std::string& stage, const std::string& appKey,
                     const std::string& appName, const std::string& appId,
                     const std::string& error);
  // Completes or refunds the paid operations left open by an earlier run
  // or a failed call ("pendingSettlements"), each only with the session of
  // the account it belongs to; runs on the worker. Without retryAnswered,
  // entries the service already answered in this run are left for the
  // retry timer.
  void settlePending(bool retryAnswered = true);
  // Publishes what waits in the journal as "pendingSettlements".
  void publishPendingSettlements();

  // --- App Store download ----------------------------------------------------
  // Gets the package of an App Store ID or bundle ID into the download
  // folder, with progress, a start deadline, retries and cancellation.
  // clearLog empties the log first; chooseDevice moves the wizard on to the
  // iPhone step; publishFlags shows the licence and availability failures.
  // A version id downloads that version of the app (see listVersions); an
  // empty one is refused.
  void download(const std::string& id, bool clearLog, bool chooseDevice, bool publishFlags,
                const std::optional<std::string>& versionId = std::nullopt);
  // Ends a running download; safe from any thread.
  void cancelDownload();
  // One attempt, restarted once when the tool sends no byte in time.
  ProcResult runDownloadDeadline(const std::string& id, const std::string& outPath);
  ProcResult runDownloadOnce(const std::string& id, const std::string& outPath);
  // Raises "downloadedBytes" to the bytes on disk; never lowers it.
  void noteBytes(const std::string& outPath);

  // Timing of the download flow; tests lower it.
  struct DownloadTiming {
    int32_t startDeadlineMs = 120000;  // the first byte must arrive within
    int32_t retryPauseMs = 2000;       // times the attempt number
    int32_t tickMs = 350;              // progress published at most this often
  };
  DownloadTiming downloadTiming;

  // --- App versions -----------------------------------------------------------
  // The app's version ids, newest first: {"identifier", "versions"}. Runs on
  // request threads; the list and each version's facts are kept per account
  // and app for the session. Throws AppError with the download's licence,
  // availability and expired-session outcomes.
  JSON listVersions(const std::string& id);
  // {"id", "displayVersion", "releaseDate"} of one listed version.
  JSON versionInfo(const std::string& id, const std::string& versionId);
  // Ends the running and waiting version queries (the user left the list).
  void cancelVersions();
  // The Russian reason a version id cannot be used for the app, or "" when
  // it is one of the listed ones; may list the versions first.
  std::string versionIdProblem(const std::string& id, const std::string& versionId);

  // --- Cloud cabinet -----------------------------------------------------------
  // Saves "downloadedIPA" to the cabinet: a paid purchase, then a resumable
  // chunked upload that a cancel request stops between chunks.
  void saveIpaToCloud();
  void cancelIpaTransfer();
  // The saved files; {"packages": []} when signed out or on any error.
  JSON saveIpaPackages();
  // A paid fetch into the Downloads folder under a free name: {"path", "name"}.
  JSON downloadSavedIpa(const std::string& id);
  // A paid fetch into the download folder, ready for an install without a
  // second charge.
  void installSavedIpa(const std::string& id);
  // Buys one fetch of a saved file and places it at path, which must be
  // free, only once its digest is verified; any other outcome is refunded.
  // Returns the package with the verified "sha256" and "size".
  JSON fetchPaidIpa(const std::string& id, const std::string& path,
                    const std::function<void(uint64_t)>& onProgress);

  bool downloadSucceeded = false;
  // The last failed download's classification (the catalog install reads it).
  bool licenseRequired = false;
  bool appUnavailable = false;
  std::string appUnavailableReason;

  Toolchain& toolchain;
  Backend& backend;
  Store& store;
  Devices& devices;
  AppleSession session;
  // Installs whose payment is not settled yet, on disk.
  SettlementJournal settlements;
  // "downloadedIPA" came from the cloud cabinet and is already paid.
  std::atomic<bool> prepaidInstall{false};

  // Device flows: the driver was once found present (never probed again),
  // the Apple companion applications were probed, a refresh is running.
  // Atomic because refreshes also come from request threads.
  std::atomic<bool> driverKnownPresent{false};
  std::atomic<bool> appleToolsChecked{false};
  std::atomic<bool> refreshingDevices{false};
  // Where the phone stack is looked at; tests point it at their own.
  PhoneStackPlaces phoneStackPlaces = systemPhoneStackPlaces();
  // The go-ios listener and the name cache behind the timer's refresh.
  std::unique_ptr<DeviceWatch> deviceWatch;
  // Pause between the tunnel start's looks at its log; tests shorten it.
  int32_t tunnelPollMs = 1000;

  // Cancel flags of the App Store download; raised by requestStop.
  std::atomic<bool> downloadCancelled{false};
  std::atomic<bool> downloadActive{false};
  std::shared_ptr<std::atomic<bool>> toolCancel = std::make_shared<std::atomic<bool>>(false);

  TransferCancel ipaTransferCancel;

 private:
  // Computes a patch from the current record and merges it, under the state
  // mutex, then publishes the result outside it.
  void update(const std::function<JSON(const JSON& state)>& makePatch);

  mutable std::mutex stateMutex_;  // guards state_
  // One settlement pass at a time.
  std::mutex settleMutex_;
  // Keeps publications in the order of their merges without holding
  // stateMutex_ while emit runs.
  std::mutex publishMutex_;
  JSON state_;

  // Download bookkeeping of the worker: the transfer's start was logged in
  // this attempt; the waiting checkpoints already logged.
  bool transferAnnounced_ = false;
  std::set<int> waitNotices_;
  // The version the worker's download asks for ("" for the newest).
  std::string downloadVersionId_;

  // "downloadedVersion": the chosen version with what is known of it and
  // whether it is the newest.
  JSON chosenVersion(const std::string& id);
  // One version query through ipatool, waiting for one of the few slots.
  ProcResult runVersionQuery(const std::vector<std::string>& args);
  // Throws the Russian error of a failed version query.
  [[noreturn]] void versionQueryFailed(const ProcResult& r, const std::string& fallback);

  std::mutex versionsMutex_;  // guards the members below
  std::condition_variable versionSlotFreed_;
  int versionRuns_ = 0;
  // {"<account>\n<app>": {"versions": [...], "info": {"<version id>": {...}}}}
  JSON versionCache_ = JSON::object();
  std::shared_ptr<std::atomic<bool>> versionCancel_ = std::make_shared<std::atomic<bool>>(false);
};
