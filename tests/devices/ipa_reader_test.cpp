/*
 * Tests reading an .ipa package: which archive entry counts as the app's own Info.plist, the light
 * XML plist key scanner, the full readIpa path over zip archives built by writeZip, and the
 * folded-name comparison done by ipaDisguised. Every test is table-driven. ReadIpaTest gives each
 * archive a new numbered file in one temporary folder, so cases never share a file. The expected
 * error strings are the exact texts readIpa returns: if a message changes there, the tables here
 * must change with it.
 */
#include "devices/ipa_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "devices/ipa_entry.h"
#include "devices/plist_xml.h"
#include "tests/devices/bplist_fixture.h"
#include "tests/devices/temp_folder.h"
#include "tests/devices/zip_fixture.h"

namespace {

// Wraps key/value lines in the plist header and a dict, so each case spells out only the keys it
// tests.
std::string xmlPlist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n" + body +
         "</dict></plist>\n";
}

// The "&amp;" in the display name must come back decoded, as "R&D Demo". The display name, not
// CFBundleName, is what readIpa reports when both are strings.
const std::string kDemoXml = xmlPlist(
    "<key>CFBundleIdentifier</key><string>com.example.demo</string>\n"
    "<key>CFBundleName</key><string>DemoName</string>\n"
    "<key>CFBundleDisplayName</key><string>R&amp;D Demo</string>\n"
    "<key>CFBundleShortVersionString</key><string>2.5.1</string>\n"
    "<key>MinimumOSVersion</key><string>15.0</string>\n");

// Carries a different identifier. If readIpa ever picked this plug-in plist, bundleId would end in
// ".widget" and the plug-in-first case below would fail.
const std::string kPluginXml =
    xmlPlist("<key>CFBundleIdentifier</key><string>com.example.demo.widget</string>\n");

TEST(IpaEntryRule, QualifiesOnlyTheAppsOwnInfoPlist) {
  const struct {
    const char* line;
    bool qualifies;
  } cases[] = {
      {"Payload/Demo.app/Info.plist", true},
      {"Payload/X.app/Info.plist", true},
      {"Payload\\Demo.app\\Info.plist\r", true},
      {"Payload/Demo.app/Info.plist\r\r", false},
      {"Payload/.app/Info.plist", false},
      {"Payload/Demo.app/PlugIns/Ext.appex/Info.plist", false},
      {"Payload/Demo.app/Frameworks/Y.framework/Info.plist", false},
      {"Info.plist", false},
      {"Payload/Info.plist", false},
      {"payload/Demo.app/Info.plist", false},
      {"Payload/Demo.apps/Info.plist", false},
      {"Payload/Demo.app/Info.plist.bak", false},
      {"Payload/Demo.app/", false},
      {"", false},
  };
  // Streaming the entry name makes a failing row identify itself.
  for (const auto& c : cases) EXPECT_EQ(isAppInfoPlistEntry(c.line), c.qualifies) << c.line;
}

TEST(XmlPlist, DecodesEntitiesOnceAndHonoursTheValueDistance) {
  // 399 spaces plus the newline put "<string>" exactly 400 bytes after the key's closing tag. The
  // one extra space in the next row makes it 401, and the key is dropped.
  const std::string gap400(400 - 1, ' ');
  const struct {
    std::string body;
    JSON expected;
  } cases[] = {
      {"<key>CFBundleDisplayName</key><string>R&amp;D</string>", {{"CFBundleDisplayName", "R&D"}}},
      {"<key>CFBundleName</key><string>&amp;lt;</string>", {{"CFBundleName", "&lt;"}}},
      {"<key>CFBundleName</key><string>&lt;&gt;&quot;&apos;&amp;x;&bogus;</string>",
       {{"CFBundleName", "<>\"'&x;&bogus;"}}},
      // "<string>" 400 bytes after the key still counts; 401 does not.
      {"<key>CFBundleName</key>" + gap400 + "\n<string>ok</string>", {{"CFBundleName", "ok"}}},
      {"<key>CFBundleName</key>" + gap400 + "\n <string>far</string>", JSON::object()},
      // A value that is an array: the next "<string>" is far away.
      {"<key>CFBundleName</key><array>" + std::string(420, ' ') +
           "</array><key>X</key><string>other</string>",
       JSON::object()},
      {"<key>CFBundleName</key><string>unterminated", JSON::object()},
      {"<key>CFBundleIdentifier</key><string></string>", {{"CFBundleIdentifier", ""}}},
      {"<key>MinimumOSVersion</key><string>12</string><key>MinimumOSVersion</key><string>99</"
       "string>",
       {{"MinimumOSVersion", "12"}}},
  };
  // readXmlPlistKeys returns an object holding only the keys it found, and an empty object when
  // none qualify.
  for (const auto& c : cases) EXPECT_EQ(readXmlPlistKeys(c.body), c.expected) << c.body;
}

class ReadIpaTest : public ::testing::Test {
 protected:
  // Entries are written in the given order, which the plug-in-first case depends on. Because of
  // the pre-increment, names run a1.ipa, a2.ipa and so on.
  std::string archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    const auto path = dir_ / ("a" + std::to_string(++n_) + ".ipa");
    writeZip(path, entries);
    return path.string();
  }
  TempFolder dir_;
  int n_ = 0;
};

TEST_F(ReadIpaTest, ReadsXmlAndBinaryLists) {
  BplistWriter bp;
  // In the binary plist format, non-ASCII strings are stored as UTF-16. This checks that the
  // Cyrillic name and the emoji, a surrogate pair, come back as the same UTF-8 text.
  const std::string utf16 = bp.encode({{"CFBundleIdentifier", "ru.example.app"},
                                       {"CFBundleDisplayName", "Карты 🗺"},
                                       {"CFBundleShortVersionString", "1.0"},
                                       {"MinimumOSVersion", "16.0"},
                                       {"UIDeviceFamily", JSON::array({1, 2})}});
  // The display name is an integer, so readIpa falls back to CFBundleName "Fallback". Version and
  // minimum OS are absent and stay empty.
  const std::string nameOnly = bp.encode(
      {{"CFBundleIdentifier", "a.b"}, {"CFBundleName", "Fallback"}, {"CFBundleDisplayName", 7}});
  const struct {
    std::vector<std::pair<std::string, std::string>> entries;
    IpaInfo expected;
  } cases[] = {
      {{{"Payload/Demo.app/Info.plist", kDemoXml}},
       {true, "com.example.demo", "R&D Demo", "2.5.1", "15.0", ""}},
      // The plug-in's Info.plist is listed first and is skipped.
      {{{"Payload/Demo.app/PlugIns/Ext.appex/Info.plist", kPluginXml},
        {"Payload/Demo.app/Info.plist", kDemoXml}},
       {true, "com.example.demo", "R&D Demo", "2.5.1", "15.0", ""}},
      {{{"Payload\\Demo.app\\Info.plist", kDemoXml}},
       {true, "com.example.demo", "R&D Demo", "2.5.1", "15.0", ""}},
      {{{"Payload/Maps.app/Info.plist", utf16}},
       {true, "ru.example.app", "Карты 🗺", "1.0", "16.0", ""}},
      {{{"Payload/A.app/Info.plist", nameOnly}}, {true, "a.b", "Fallback", "", "", ""}},
      // The display name's value is a dictionary: the next "<string>" lies
      // more than 400 bytes on and belongs to the version, so the bundle
      // name stands in.
      {{{"Payload/A.app/Info.plist",
         xmlPlist("<key>CFBundleIdentifier</key><string>a.b</string>\n"
                  "<key>CFBundleName</key><string>Plain</string>\n"
                  "<key>CFBundleDisplayName</key><dict><key>Comment</key><data>" +
                  std::string(400, 'A') +
                  "</data></dict>\n"
                  "<key>CFBundleShortVersionString</key><string>3.0</string>\n")}},
       {true, "a.b", "Plain", "3.0", "", ""}},
      {{{"Payload/.app/Info.plist", kDemoXml}, {"Info.plist", kDemoXml}},
       {false, "", "", "", "", "В архиве не найден Info.plist приложения."}},
      {{{"Payload/A.app/Info.plist", ""}},
       {false, "", "", "", "", "Не удалось прочитать Info.plist приложения."}},
      {{{"Payload/A.app/Info.plist", "bplist00" + std::string(30, '\0')}},
       {false, "", "", "", "", "Не удалось прочитать Info.plist приложения."}},
      {{{"Payload/A.app/Info.plist", bp.encode(JSON::array({"x"}))}},
       {false, "", "", "", "", "Не удалось прочитать Info.plist приложения."}},
      {{{"Payload/A.app/Info.plist", xmlPlist("<key>CFBundleName</key><string>N</string>")}},
       {false, "", "", "", "", "В Info.plist приложения нет CFBundleIdentifier."}},
      {{{"Payload/A.app/Info.plist", std::string(8u << 20, ' ') + kDemoXml}},
       {false, "", "", "", "", "Не удалось прочитать Info.plist приложения."}},
  };
  for (const auto& c : cases) {
    const IpaInfo got = readIpa(archive(c.entries));
    // The first entry's name labels each failure, since several cases share one Info.plist path.
    const std::string where = c.entries.front().first;
    EXPECT_EQ(got.ok, c.expected.ok) << where;
    EXPECT_EQ(got.bundleId, c.expected.bundleId) << where;
    EXPECT_EQ(got.displayName, c.expected.displayName) << where;
    EXPECT_EQ(got.version, c.expected.version) << where;
    EXPECT_EQ(got.minimumIos, c.expected.minimumIos) << where;
    EXPECT_EQ(got.error, c.expected.error) << where;
  }
}

TEST_F(ReadIpaTest, FilesThatAreNoArchiveCannotBeOpened) {
  const auto text = dir_ / "not-a-zip.ipa";
  std::ofstream(text) << "just text";
  // A plain text file, a path that does not exist and the folder itself all fail at opening, and
  // all give the same message.
  for (const std::string& path :
       {text.string(), (dir_ / "missing.ipa").string(), dir_.path().string()}) {
    const IpaInfo got = readIpa(path);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "Не удалось открыть скачанный файл приложения.") << path;
  }
}

TEST_F(ReadIpaTest, DamagedEntryDataIsUnreadable) {
  const auto path = dir_ / "damaged.ipa";
  // The entry is stored uncompressed so that the plist text appears verbatim in the file and can
  // be found by searching the raw bytes.
  writeZip(path, {{"Payload/A.app/Info.plist", kDemoXml}}, /*stored=*/true);
  // Flip one byte of the stored Info.plist text: the checksum no longer fits.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), {});
  const size_t at = bytes.find("com.example.demo");
  ASSERT_NE(at, std::string::npos);
  f.seekp(static_cast<std::streamoff>(at));
  // Replacing 'c' with 'C' keeps the length, so only the entry's CRC check can notice the change,
  // and readIpa reports it as an unreadable plist.
  f.put('C');
  f.close();
  EXPECT_EQ(readIpa(path.string()).error, "Не удалось прочитать Info.plist приложения.");
}

TEST(IpaDisguised, ComparesFoldedNamesByContainment) {
  const struct {
    const char* packageName;
    const char* expected;
    bool disguised;
  } cases[] = {
      {"Notes", "notes pro", false},
      {"Notes Pro", "NOTES", false},
      {"ТЕЛЕГРАМ ЁЖ", "телеграм ёж", false},
      {"ÉCOLE", "école", false},
      {"Cafe\xCC\x81", "CAFE", false},  // combining acute accent dropped
      {"Foo", "Bar", true},
      {"", "Bar", false},
      {"Foo", "", false},
      {"\xCC\x81", "Bar", false},  // only a combining mark: empty after folding
      {"×", "÷", true},
  };
  for (const auto& c : cases) {
    IpaInfo info;
    // Only displayName is set; every other IpaInfo field keeps its default.
    info.displayName = c.packageName;
    EXPECT_EQ(ipaDisguised(info, c.expected), c.disguised) << c.packageName << " / " << c.expected;
  }
}

}  // namespace
