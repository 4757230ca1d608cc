// Prices, accounts, promo codes and catalog content read from the seed file.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace refsvc {

using JSON = nlohmann::json;

struct Prices {
  int64_t install = 50;    // one reserved installation
  int64_t ipaSave = 30;    // saving one file (per digest) to the cabinet
  int64_t ipaFetch = 10;   // each paid fetch of a saved file
  int64_t topupUnit = 50;  // price of one unit bought through "topup/"
};

struct SeedAccount {
  std::string email;
  std::string name;
  int64_t balance = 0;
};

struct PromoCode {
  std::string code;
  int64_t amount = 0;
};

struct CarrierItem {
  std::string id;
  std::string digest;
  std::string bundle;
  std::string build;
  std::string filename;
  std::string name;
  std::vector<std::string> mccmnc;
  std::string bytes;  // the generated archive
  JSON toJson() const;
};

struct Seed {
  Prices prices;
  std::vector<SeedAccount> accounts;
  std::vector<PromoCode> promoCodes;
  JSON catalog = JSON::array();  // entries without "icon"; it is added per request
  JSON lookup = JSON::array();   // App Store lookup answers: trackId, bundleId, fileSizeBytes
  JSON announcement;             // null when there is none
  std::vector<CarrierItem> carrier;
  int64_t signInTtlSeconds = 600;
  int64_t chunkSize = 1048576;
  int64_t maxUploadSize = int64_t{4} << 30;
};

// Throws std::runtime_error with a readable message on a malformed file.
Seed loadSeed(const std::string& path);
Seed parseSeed(const JSON& doc);

}  // namespace refsvc
