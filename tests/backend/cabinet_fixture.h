// A model signed in to the reference service (small upload chunks), with
// its events recorded and the Downloads folder and file manager of a
// private home.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "apple/toolchain.h"
#include "backend/backend.h"
#include "backend/store.h"
#include "devices/devices.h"
#include "model/model.h"
#include "testing/service/service_fixture.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace cabinet {

constexpr size_t kChunk = 65536;

// The default seed with small chunks, so that a file of a few hundred
// kilobytes takes several.
inline zztest::ServiceFixture::Options smallChunks(const TempDir& dir) {
  JSON seed = JSON::parse(std::ifstream(ZZ_SOURCE_DIR "/testing/service/seed.json"));
  seed["chunk_size"] = kChunk;
  const std::string path = dir.path() + "/seed.json";
  std::ofstream(path) << seed.dump();
  zztest::ServiceFixture::Options options;
  options.seed = path;
  return options;
}

// Bytes that differ from chunk to chunk.
inline std::string fileBytes(size_t size, int salt = 0) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7 + salt) & 0xFF);
  return data;
}

struct Event {
  std::string channel;
  JSON data;
};

class CabinetFixture {
 public:
  CabinetFixture()
      : service(smallChunks(scratch)),
        home_("HOME", scratch.path() + "/home"),
        config_("XDG_CONFIG_HOME", scratch.path() + "/home/.config"),
        opener(scratch.path() + "/opener") {
    service.writeServerUrl(configDir.path());
    backend.saveToken(service.tokenFor());
    model.emit = [this](const std::string& channel, const JSON& data) {
      {
        std::lock_guard lock(mutex_);
        events_.push_back({channel, data});
      }
      if (onEvent) onEvent(channel, data);
    };
  }

  // Writes an IPA-named file of the given bytes and makes it the
  // downloaded package.
  std::string download(const std::string& bytes, const std::string& identifier = "686449807") {
    const std::string path = scratch.path() + "/Telegram.ipa";
    std::ofstream(path, std::ios::binary) << bytes;
    model.set({{"downloadedIPA", path},
               {"downloadedIdentifier", identifier},
               {"downloadedIPAInfo",
                {{"bundleID", "ph.telegra.Telegraph"},
                 {"displayName", "Telegram"},
                 {"version", "10.1"}}}});
    return path;
  }

  // Saves bytes to the cabinet through the model; the saved package.
  JSON saved(const std::string& bytes) {
    download(bytes);
    model.saveIpaToCloud();
    const auto list = eventsOn("ipaSaved");
    return list.empty() ? JSON() : list.back();
  }

  std::vector<JSON> eventsOn(const std::string& channel) const {
    std::lock_guard lock(mutex_);
    std::vector<JSON> out;
    for (const Event& e : events_)
      if (e.channel == channel) out.push_back(e.data);
    return out;
  }

  JSON activity() const { return model.stateValue("activity"); }
  std::string message() const { return activity().value("message", ""); }

  std::filesystem::path downloads() const { return scratch.path() + "/home/Downloads"; }
  // Names in the Downloads folder, sorted.
  std::vector<std::string> downloadsListing() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(downloads(), ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Recorded API calls matching the pattern.
  JSON calls(const std::string& pattern) const { return service.calls(pattern); }

  // Ledger entries of one kind ("ipa_save", "ipa_fetch").
  std::vector<JSON> ledgerOf(const std::string& kind) const {
    std::vector<JSON> out;
    const JSON ledger = service.ledger();
    for (const JSON& e : ledger["entries"])
      if (e["kind"] == kind) out.push_back(e);
    return out;
  }

  TempDir scratch;
  TempDir configDir;
  zztest::ServiceFixture service;

 private:
  ScopedEnv home_;
  ScopedEnv config_;

 public:
  RecordingOpener opener;
  Store store{scratch.path()};
  Backend backend{store, configDir.path()};
  Toolchain toolchain{scratch.path(), scratch.path()};
  Devices devices;
  Model model{toolchain, backend, store, devices};
  // Called on the publishing thread after each event is recorded.
  std::function<void(const std::string&, const JSON&)> onEvent;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace cabinet
