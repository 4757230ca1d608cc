/*
 * Tests decodeBinaryPlist on files from BplistWriter and on hand-built ones from rawPlist, whose
 * sizes, counts and trailer can be set to any value. Unsupported types and bad references become
 * null where they stand. Broken headers, trailers or counts make the whole result null. Nesting
 * past twelve levels is cut to null at that depth, and references that would multiply without
 * bound null everything.
 */
#include "devices/plist_binary.h"

#include <gtest/gtest.h>

#include "tests/devices/bplist_fixture.h"

namespace {

// Builds a list from raw object bodies: offsets of 1 byte, references of
// 1 byte, the given top object.
std::string rawPlist(const std::vector<std::string>& objects, uint64_t top = 0,
                     uint8_t offsetSize = 1, uint8_t refSize = 1) {
  // Object bodies follow the magic in order, each start recorded; then comes the offset table,
  // then a 32-byte trailer. The trailer holds six zero bytes, the two sizes, and three 8-byte
  // big-endian numbers: object count, top index and table position. Example: a single two-byte
  // object starts at 8, the table at 10, and the file is 43 bytes.
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  const uint64_t table = out.size();
  for (uint64_t off : offsets) BplistWriter::appendBe(out, off, offsetSize);
  out.append(6, '\0');
  out.push_back(static_cast<char>(offsetSize));
  out.push_back(static_cast<char>(refSize));
  BplistWriter::appendBe(out, objects.size(), 8);
  BplistWriter::appendBe(out, top, 8);
  BplistWriter::appendBe(out, table, 8);
  return out;
}

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

TEST(BinaryPlist, DecodesSupportedTypesAndNullsTheRest) {
  BplistWriter w;
  const JSON nested = {{"list", JSON::array({"a", true, false, nullptr, 5})},
                       {"dict", {{"Имя", "Значение"}, {"emoji", "😀"}}},
                       {"long", std::string(300, 'x')}};
  JSON expected = nested;
  expected["list"][4] = nullptr;  // integers are not read
  EXPECT_EQ(decodeBinaryPlist(w.encode(nested)), expected);
}

TEST(BinaryPlist, MalformedInputDecodesToNullOrSkips) {
  const std::string dictAB =  // {"k": "v"}
      bytes({0xD1, 1, 2});
  // A bad reference only nulls that element, a non-string key drops its pair, and a duplicate key
  // keeps the later value. Errors in the magic, sizes, top index or counts null the whole result.
  const struct {
    const char* what;
    std::string data;
    JSON expected;
  } cases[] = {
      {"too short", std::string("bplist00") + std::string(31, '\0'), nullptr},
      {"wrong magic", rawPlist({dictAB, "\x51k", "\x51v"}).replace(6, 2, "01"), nullptr},
      {"plain", rawPlist({dictAB, "\x51k", "\x51v"}), {{"k", "v"}}},
      {"offset size 0", rawPlist({dictAB, "\x51k", "\x51v"}, 0, 0, 1), nullptr},
      {"reference size 0", rawPlist({dictAB, "\x51k", "\x51v"}, 0, 1, 0), nullptr},
      {"top index outside table", rawPlist({"\x51k"}, 5), nullptr},
      {"reference outside table", rawPlist({bytes({0xA2, 1, 9}), "\x51k"}),
       JSON::array({"k", nullptr})},
      {"string runs past end", rawPlist({"\x5Fz"}), nullptr},
      {"count marker not an integer", rawPlist({bytes({0x5F, 0x51})}), nullptr},
      {"huge count",
       rawPlist({bytes({0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}), nullptr},
      {"array count beyond data",
       rawPlist({bytes({0xAF, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1}), "\x51k"}),
       nullptr},
      {"non-string key skipped",
       rawPlist({bytes({0xD2, 1, 2, 3, 3}), "\x09", "\x51k", "\x51v"}),
       {{"k", "v"}}},
      {"later duplicate wins",
       rawPlist({bytes({0xD2, 1, 1, 2, 3}), "\x51k", "\x51v", "\x51w"}),
       {{"k", "w"}}},
      {"lone surrogate", rawPlist({bytes({0x61, 0xD8, 0x00})}), "\xEF\xBF\xBD"},
      {"date is null", rawPlist({bytes({0x33, 0, 0, 0, 0, 0, 0, 0, 0})}), nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeBinaryPlist(c.data), c.expected) << c.what;
}

TEST(BinaryPlist, TableBeyondDataIsNull) {
  std::string data = rawPlist({"\x51k"});
  // Number of objects so large that the offset table would pass the end
  // (and the product overflows 64 bits).
  for (uint64_t n : {uint64_t{data.size()}, uint64_t{1} << 62, ~uint64_t{0}}) {
    std::string d = data;
    std::string num;
    BplistWriter::appendBe(num, n, 8);
    // The object count is the first of the trailer's three 8-byte fields, 24 bytes before the end.
    // Each n written there needs more table than the bytes left before the trailer.
    d.replace(d.size() - 24, 8, num);
    EXPECT_EQ(decodeBinaryPlist(d), nullptr) << n;
  }
}

TEST(BinaryPlist, Utf16CountPastTheEndStopsAtTheDataEnd) {
  const std::string data =
      rawPlist({bytes({0x6F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x10})});
  const JSON got = decodeBinaryPlist(data);
  ASSERT_TRUE(got.is_string());
  // What follows the object's own body is the offset table and trailer read as text. So only the
  // first two bytes are checked: the one UTF-16 unit the body holds, decoded to UTF-8 although the
  // count claims far more.
  EXPECT_EQ(got.get<std::string>().substr(0, 2), "\xD0\x90");
}

TEST(BinaryPlist, DepthBeyondTwelveIsNull) {
  // Object i is an array holding object i + 1; the last is a string.
  auto chain = [](int arrays) {
    std::vector<std::string> objects;
    for (int i = 0; i < arrays; ++i) objects.push_back(bytes({0xA1, i + 1}));
    objects.push_back("\x51z");
    return rawPlist(objects);
  };
  JSON deepest = "z";
  for (int i = 0; i < 12; ++i) deepest = JSON::array({deepest});
  // Twelve arrays around the string decode in full. With thirteen, only the string past the limit
  // becomes null, and the arrays above it remain.
  EXPECT_EQ(decodeBinaryPlist(chain(12)), deepest);
  JSON cut = nullptr;
  for (int i = 0; i < 13; ++i) cut = JSON::array({cut});
  EXPECT_EQ(decodeBinaryPlist(chain(13)), cut);
}

TEST(BinaryPlist, SharedReferencesCannotMultiplyWithoutBound) {
  // Each level is an array of 14 references to the next level: 14^12
  // strings if decoded naively.
  std::vector<std::string> objects;
  for (int level = 0; level < 12; ++level) {
    std::string arr = bytes({0xAE});
    arr.append(14, static_cast<char>(level + 1));
    objects.push_back(arr);
  }
  objects.push_back("\x5E" + std::string(14, 'x'));
  // Each level is only 15 bytes, yet expanding every reference would build 14 to the 12th strings.
  // The whole result is null instead of being cut at some depth.
  EXPECT_EQ(decodeBinaryPlist(rawPlist(objects)), nullptr);
}

}  // namespace
