// Writes the package that bench/devices/run.sh reads:
//   zz_bench_ipa_make <ipa> <bytes>
// about <bytes> in thousands of entries, laid out as an App Store package,
// with the app's Info.plist near the end of the archive. A program of its
// own, so that the timed reader does not load libzip.
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One archive entry whose bytes are made on demand while libzip writes
// the archive, so a 1 GiB package never sits in memory.
struct Entry {
  std::string name;
  uint64_t size = 0;
  bool text = false;  // compressible text, deflated; otherwise random, stored
  std::string fixed;  // exact content when not empty
  uint64_t seed = 0;
  uint64_t pos = 0;
  uint64_t state = 0;
  zip_error_t error{};
};

uint64_t nextRandom(uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

void fill(Entry& e, char* out, uint64_t len) {
  if (!e.fixed.empty()) {
    std::memcpy(out, e.fixed.data() + e.pos, len);
    return;
  }
  if (!e.text) {
    uint64_t i = 0;
    for (; i + 8 <= len; i += 8) {
      const uint64_t r = nextRandom(e.state);
      std::memcpy(out + i, &r, 8);
    }
    for (; i < len; ++i) out[i] = static_cast<char>(nextRandom(e.state));
    return;
  }
  static const char* const kWords[] = {"\"title\" = ", "\"Cancel\";\n", "\"OK\";\n", "button",
                                       "<key>",        "</key>",        "value ",    "label_",
                                       "<string>",     "</string>\n",   "Settings",  "hash"};
  uint64_t i = 0;
  while (i < len) {
    const char* w = kWords[nextRandom(e.state) % (sizeof kWords / sizeof kWords[0])];
    for (; *w && i < len; ++w) out[i++] = *w;
  }
}

zip_int64_t entrySource(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  Entry& e = *static_cast<Entry*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      e.pos = 0;
      e.state = e.seed * 0x9E3779B97F4A7C15ull + 1;
      return 0;
    case ZIP_SOURCE_READ: {
      const uint64_t n = len < e.size - e.pos ? len : e.size - e.pos;
      fill(e, static_cast<char*>(data), n);
      e.pos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = e.size;
      st->mtime = 1700000000;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&e.error, data, len);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&e.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::string infoPlistXml() {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n"
      "\t<key>BuildMachineOSBuild</key>\n\t<string>22G91</string>\n"
      "\t<key>CFBundleDevelopmentRegion</key>\n\t<string>en</string>\n"
      "\t<key>CFBundleExecutable</key>\n\t<string>Demo</string>\n";
  // Scenes, URL types, queried schemes: real lists carry a few kilobytes of
  // these before the keys that matter.
  for (int i = 0; i < 60; ++i)
    body += "\t<key>LSApplicationQueriesScheme" + std::to_string(i) +
            "</key>\n\t<array>\n\t\t<string>scheme" + std::to_string(i) + "</string>\n\t</array>\n";
  body +=
      "\t<key>CFBundleIdentifier</key>\n\t<string>com.example.demo</string>\n"
      "\t<key>CFBundleName</key>\n\t<string>Demo</string>\n"
      "\t<key>CFBundleDisplayName</key>\n\t<string>Demo &amp; Co</string>\n"
      "\t<key>CFBundleShortVersionString</key>\n\t<string>7.12.0</string>\n"
      "\t<key>CFBundleVersion</key>\n\t<string>7120042</string>\n"
      "\t<key>MinimumOSVersion</key>\n\t<string>15.0</string>\n"
      "</dict>\n</plist>\n";
  return body;
}

// The layout of an App Store package: frameworks and plug-ins (each with
// its own Info.plist) first, thousands of resources, the main executable,
// then the app's Info.plist with a few hundred localisation entries and
// the signature after it.
std::vector<Entry> layout(uint64_t total) {
  std::vector<Entry> out;
  uint64_t used = 0;
  uint64_t textBytes = 0;
  auto add = [&](std::string name, uint64_t size, bool text) {
    if (text) textBytes += size;
    Entry e;
    e.name = std::move(name);
    e.size = size;
    e.text = text;
    e.seed = out.size() + 1;
    used += size;
    out.push_back(std::move(e));
  };
  const std::string app = "Payload/Demo.app/";
  for (int f = 0; f < 24; ++f) {
    const std::string fw = app + "Frameworks/Kit" + std::to_string(f) + ".framework/";
    add(fw + "Kit" + std::to_string(f), 12u << 20, false);
    add(fw + "Info.plist", 1500, true);
    add(fw + "_CodeSignature/CodeResources", 6000, true);
  }
  for (int p = 0; p < 4; ++p) {
    const std::string ext = app + "PlugIns/Ext" + std::to_string(p) + ".appex/";
    add(ext + "Ext" + std::to_string(p), 8u << 20, false);
    add(ext + "Info.plist", 2000, true);
    add(ext + "_CodeSignature/CodeResources", 4000, true);
  }
  add(app + "Assets.car", 150u << 20, false);
  uint64_t seed = 7;
  for (int i = 0; i < 7000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Images/image_%04d@2x.png", i);
    add(app + name, 4096 + nextRandom(seed) % (72 << 10), false);
  }
  for (int i = 0; i < 400; ++i) add(app + "Nibs/View" + std::to_string(i) + ".nib", 3000, true);
  const size_t executable = out.size();
  add(app + "Demo", 0, false);

  Entry plist;
  plist.name = app + "Info.plist";
  plist.fixed = infoPlistXml();
  plist.size = plist.fixed.size();
  used += plist.size;
  out.push_back(std::move(plist));

  static const char* const kLangs[] = {
      "ar", "ca", "cs", "da", "de", "el", "en", "en-GB", "es",      "fi",      "fr",    "he",
      "hi", "hr", "hu", "id", "it", "ja", "ko", "ms",    "nb",      "nl",      "pl",    "pt",
      "ro", "ru", "sk", "sv", "th", "tr", "uk", "vi",    "zh-Hans", "zh-Hant", "zh-HK", "pt-BR"};
  static const char* const kTables[] = {
      "Localizable.strings", "InfoPlist.strings", "Main.strings",       "LaunchScreen.strings",
      "Settings.strings",    "Errors.strings",    "Onboarding.strings", "Payments.strings"};
  for (const char* lang : kLangs)
    for (const char* table : kTables) add(app + lang + ".lproj/" + table, 20000, true);
  add(app + "_CodeSignature/CodeResources", 900000, true);
  add(app + "embedded.mobileprovision", 12000, false);
  add(app + "SC_Info/Demo.sinf", 1000, false);
  add("iTunesMetadata.plist", 4000, true);
  add("META-INF/com.apple.ZipMetadata.plist", 300, true);

  // The main executable takes whatever is left to reach the total; the
  // text shrinks to a fraction when deflated, so it is counted as nothing.
  const uint64_t stored = used - textBytes;
  out[executable].size = total > stored ? total - stored : 1;
  return out;
}

int makeIpa(const char* path, uint64_t total) {
  std::vector<Entry> entries = layout(total);
  int err = 0;
  zip_t* z = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return 1;
  for (Entry& e : entries) {
    zip_source_t* src = zip_source_function(z, entrySource, &e);
    const zip_int64_t idx = src ? zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      zip_source_free(src);
      zip_discard(z);
      return 1;
    }
    const bool deflate = e.text || !e.fixed.empty();
    zip_set_file_compression(z, static_cast<zip_uint64_t>(idx),
                             deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  if (zip_close(z) != 0) {
    std::fprintf(stderr, "zip_close: %s\n", zip_strerror(z));
    zip_discard(z);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zz_bench_ipa_make <ipa> <bytes>\n");
    return 2;
  }
  return makeIpa(argv[1], std::strtoull(argv[2], nullptr, 10));
}
