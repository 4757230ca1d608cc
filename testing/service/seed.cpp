/*
 * Turns the seed JSON document into a Seed. loadSeed reads the file and requires a top-level
 * object. parseSeed copies prices, accounts, promo codes, the raw catalog, lookup and announcement
 * JSON, and the tuning numbers, keeping the struct defaults for absent keys. carrierFrom builds
 * each carrier item together with its generated archive bytes, digest and id. JSON errors raised
 * while parsing leave loadSeed as a runtime_error that names the file.
 */
#include "seed.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "digest.h"
#include "ipcc_archive.h"

namespace refsvc {

JSON CarrierItem::toJson() const {
  return JSON{{"id", id},       {"digest", digest},     {"bundle", bundle},
              {"build", build}, {"filename", filename}, {"mccmnc", mccmnc},
              {"name", name}};
}

namespace {

CarrierItem carrierFrom(const JSON& j) {
  CarrierItem item;
  item.bundle = j.at("bundle").get<std::string>();
  item.build = j.at("build").get<std::string>();
  item.name = j.value("name", "");
  // With no "filename", bundle "x" and build "1" give "x-1.ipcc".
  item.filename = j.value("filename", item.bundle + "-" + item.build + ".ipcc");
  item.mccmnc = j.value("mccmnc", std::vector<std::string>{});
  std::string algorithm = j.value("digest_algorithm", "sha256");
  // Only these three names pass; an absent key means sha256.
  if (algorithm != "sha1" && algorithm != "sha256" && algorithm != "sha384")
    throw std::runtime_error("carrier item " + item.bundle + ": unknown digest_algorithm");
  // The archive is built first because the digest is taken over its bytes.
  item.bytes = buildIpcc(item.bundle, item.build);
  item.digest = hexDigest(algorithm, item.bytes);
  // The id depends only on bundle and build, so two items with the same pair share an id.
  item.id = hexDigest("sha256", item.bundle + " " + item.build).substr(0, 16);
  return item;
}

}  // namespace

Seed parseSeed(const JSON& doc) {
  Seed seed;
  JSON prices = doc.value("prices", JSON::object());
  // An absent key keeps the struct default, e.g. install stays 50.
  seed.prices.install = prices.value("install", seed.prices.install);
  seed.prices.ipaSave = prices.value("ipa_save", seed.prices.ipaSave);
  seed.prices.ipaFetch = prices.value("ipa_fetch", seed.prices.ipaFetch);
  seed.prices.topupUnit = prices.value("topup_unit", seed.prices.topupUnit);
  for (const auto& a : doc.value("accounts", JSON::array()))
    seed.accounts.push_back(
        {a.at("email").get<std::string>(), a.value("name", ""), a.value("balance", int64_t{0})});
  for (const auto& p : doc.value("promo_codes", JSON::array()))
    seed.promoCodes.push_back({p.at("code").get<std::string>(), p.at("amount").get<int64_t>()});
  seed.catalog = doc.value("catalog", JSON::array());
  seed.lookup = doc.value("lookup", JSON::array());
  seed.announcement = doc.value("announcement", JSON());
  for (const auto& c : doc.value("carrier", JSON::array())) seed.carrier.push_back(carrierFrom(c));
  seed.signInTtlSeconds = doc.value("sign_in_ttl_seconds", seed.signInTtlSeconds);
  seed.chunkSize = doc.value("chunk_size", seed.chunkSize);
  seed.maxUploadSize = doc.value("max_upload_size", seed.maxUploadSize);
  return seed;
}

Seed loadSeed(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read seed file " + path);
  std::stringstream text;
  text << in.rdbuf();
  // Parsing without exceptions turns invalid text into a discarded value, which fails the
  // is_object check below.
  JSON doc = JSON::parse(text.str(), nullptr, false);
  if (!doc.is_object()) throw std::runtime_error("seed file " + path + " is not a JSON object");
  try {
    return parseSeed(doc);
  } catch (const JSON::exception& e) {
    throw std::runtime_error("seed file " + path + ": " + e.what());
  }
}

}  // namespace refsvc
