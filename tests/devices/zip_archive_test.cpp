/*
 * Checks findZipEntry and readZipEntry against archives built byte by byte with rawzip, where each
 * case bends one field of an otherwise valid archive. Every case first asks findZipEntry for a
 * ZipFind answer, using isAppInfoPlistEntry as the filter. Only when the answer is found does it
 * call readZipEntry with a one-megabyte limit and compare the optional data. A second test checks
 * the read limit at exactly the data's size and one byte under it, for both stored and deflated
 * entries.
 */
#include "devices/zip_archive.h"

#include <gtest/gtest.h>

#include "devices/ipa_entry.h"
#include "tests/devices/raw_zip.h"

namespace {

using rawzip::build;
using rawzip::deflated;
using rawzip::stored;

// This is the name isAppInfoPlistEntry accepts in these cases; the first case shows that a deeper
// Info.plist under PlugIns placed before it is passed over.
const std::string kName = "Payload/A.app/Info.plist";
const std::string kPlist =
    "<plist><dict><key>CFBundleIdentifier</key><string>com.example.a</string></dict></plist>";

// The entry is taken by value, so the change applies to a copy and the caller's entry stays as
// built; captureless lambdas convert to the function pointer.
RawEntry with(RawEntry e, void (*change)(RawEntry&)) {
  change(e);
  return e;
}

// Only the first occurrence of from is replaced, and a string without it comes back unchanged, so
// the ZIP64 case relies on the built archive containing that exact byte run.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(ZipArchive, FindsTheFirstMatchingEntryAndReadsIt) {
  const RawEntry plugin = stored("Payload/A.app/PlugIns/E.appex/Info.plist", "plugin");
  // This is the checksum of kName + "~". Paired with an entry stored under that name, the Unicode
  // Path field matches its entry; paired with an entry stored as kName, it does not.
  const uint32_t renamedCrc = rawzip::crcOf(kName + "~");
  const struct {
    const char* what;
    std::string archive;
    ZipFind find;
    std::optional<std::string> data;
  } cases[] = {
      {"stored after a plug-in", build({plugin, stored(kName, kPlist)}), ZipFind::found, kPlist},
      {"deflated", build({deflated(kName, kPlist)}), ZipFind::found, kPlist},
      {"first of two", build({stored(kName, kPlist), stored(kName, "second")}), ZipFind::found,
       kPlist},
      {"ZIP64 field and end record",
       build({with(deflated(kName, kPlist), [](RawEntry& e) { e.zip64 = true; })},
             {.zip64End = true}),
       ZipFind::found, kPlist},
      {"data descriptor",
       build({with(deflated(kName, kPlist), [](RawEntry& e) { e.flags = 0x08; })}), ZipFind::found,
       kPlist},
      {"comment holding an end signature",
       build({stored(kName, kPlist)}, {.comment = "PK\x05\x06" + std::string(18, '\0') + "!"}),
       ZipFind::found, kPlist},
      {"bytes appended after the archive", build({stored(kName, kPlist)}) + "trailing",
       ZipFind::found, kPlist},
      {"Unicode Path field names the entry", build({[&] {
         // The stored name fails the filter, but the field's checksum matches that stored name, so
         // the field's name kName is used and the entry is found.
         RawEntry e = stored(kName + "~", kPlist);
         e.centralExtra = rawzip::unicodePath(renamedCrc, kName);
         return e;
       }()}),
       ZipFind::found, kPlist},
      {"Unicode Path field written for another name is ignored", build({[&] {
         RawEntry e = stored(kName, kPlist);
         // The checksum belongs to kName + "~", not to the stored name kName, so the field is
         // ignored and kName still matches.
         e.centralExtra = rawzip::unicodePath(renamedCrc, "Payload/A.app/Other");
         return e;
       }()}),
       ZipFind::found, kPlist},
      {"Unicode Path field renames the entry away", build({[&] {
         RawEntry e = stored(kName, kPlist);
         // Here the checksum does match the stored name, so the name ending in .orig takes over
         // and no entry passes the filter.
         e.centralExtra = rawzip::unicodePath(rawzip::crcOf(kName), kName + ".orig");
         return e;
       }()}),
       ZipFind::none, std::nullopt},
      {"no qualifying name", build({plugin}), ZipFind::none, std::nullopt},
      {"empty archive", build({}), ZipFind::none, std::nullopt},
      {"not an archive", "just text, no end record", ZipFind::damaged, std::nullopt},
      {"end record cut short", build({stored(kName, kPlist)}).substr(0, 60), ZipFind::damaged,
       std::nullopt},
      {"directory past the end record", build({stored(kName, kPlist)}, {.directoryOffsetDelta = 1}),
       ZipFind::damaged, std::nullopt},
      {"directory offset off by one", build({stored(kName, kPlist)}, {.directoryOffsetDelta = -1}),
       ZipFind::damaged, std::nullopt},
      {"more entries counted than written", build({plugin}, {.entryCountDelta = 1}),
       ZipFind::damaged, std::nullopt},
      {"second disk", build({stored(kName, kPlist)}, {.disk = 1}), ZipFind::damaged, std::nullopt},
      {"ZIP64 values missing",
       replaced(build({with(stored(kName, kPlist), [](RawEntry& e) { e.zip64 = true; })}),
                std::string("\x01\x00\x18\x00", 4), std::string("\x09\x00\x18\x00", 4)),
       ZipFind::damaged, std::nullopt},
      // Found, but the data cannot be read.
      {"encrypted", build({with(stored(kName, kPlist), [](RawEntry& e) { e.flags = 1; })}),
       ZipFind::found, std::nullopt},
      {"other compression method",
       build({with(stored(kName, kPlist), [](RawEntry& e) { e.method = 12; })}), ZipFind::found,
       std::nullopt},
      {"stated size too small",
       build({with(deflated(kName, kPlist), [](RawEntry& e) { --e.size; })}), ZipFind::found,
       std::nullopt},
      {"stated size too large",
       build({with(deflated(kName, kPlist), [](RawEntry& e) { ++e.size; })}), ZipFind::found,
       std::nullopt},
      {"stored sizes differ", build({with(stored(kName, kPlist), [](RawEntry& e) { ++e.size; })}),
       ZipFind::found, std::nullopt},
      {"checksum differs", build({with(deflated(kName, kPlist), [](RawEntry& e) { e.crc ^= 1; })}),
       ZipFind::found, std::nullopt},
      {"deflate stream cut short",
       build(
           {with(deflated(kName, kPlist), [](RawEntry& e) { e.data.resize(e.data.size() / 2); })}),
       ZipFind::found, std::nullopt},
      {"local header missing", "XXXX" + build({stored(kName, kPlist)}).substr(4), ZipFind::found,
       std::nullopt},
  };
  // Each case gets its own MemoryBytes over the archive string and a fresh ZipEntry. The read is
  // checked only when the find answer is found; none and damaged cases stop after the first check.
  for (const auto& c : cases) {
    MemoryBytes bytes(c.archive);
    ZipEntry entry;
    const ZipFind find = findZipEntry(bytes, isAppInfoPlistEntry, entry);
    EXPECT_EQ(find, c.find) << c.what;
    if (find != ZipFind::found) continue;
    // The limit of 1 << 20 is 1048576 bytes, far above any data here, so a nullopt in these cases
    // comes from the case's damage, not from the limit.
    EXPECT_EQ(readZipEntry(bytes, entry, 1 << 20), c.data) << c.what;
  }
}

TEST(ZipArchive, DataAboveTheLimitIsRefusedWhateverItsCompression) {
  // Both compressions are held to the same limit of kPlist.size(), so the limit is compared with
  // the data as read out, not with its compressed size in the archive.
  for (const RawEntry& e : {stored(kName, kPlist), deflated(kName, kPlist)}) {
    const std::string archive = build({e});
    MemoryBytes bytes(archive);
    ZipEntry entry;
    ASSERT_EQ(findZipEntry(bytes, isAppInfoPlistEntry, entry), ZipFind::found);
    EXPECT_EQ(readZipEntry(bytes, entry, kPlist.size()), kPlist);
    // One byte under the data's size gives nullopt while exactly its size succeeds, so the limit
    // is inclusive.
    EXPECT_EQ(readZipEntry(bytes, entry, kPlist.size() - 1), std::nullopt);
  }
}

}  // namespace
