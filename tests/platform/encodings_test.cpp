/*
 * Checks the small encoding helpers against fixed inputs and outputs: digests of strings and
 * streamed files, padded Base64, random bytes, version-4 UUID text, lenient UTF-8 to wide text and
 * back, and UTF-8 paths. Each test is independent, and only the file digest test uses the scratch
 * folder fixture.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "platform/base64.h"
#include "platform/digests.h"
#include "platform/paths.h"
#include "platform/random_bytes.h"
#include "platform/uuid.h"
#include "platform/wide_text.h"
#include "tests/platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The digest size in bytes selects the algorithm. Sizes 16, 0 and 64 expect an empty string, so
// `digestHex` answers unsupported sizes with "" rather than failing.
TEST(Digests, MatchKnownVectors) {
  struct Case {
    size_t digestSize;
    std::string input, hex;
  };
  const std::string abc = "abc";
  const Case cases[] = {
      {32, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {32, abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {32, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {20, abc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {48, abc,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c"
       "8"
       "25a7"},
      {16, abc, ""},
      {0, abc, ""},
      {64, abc, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(digestHex(c.digestSize, c.input.data(), c.input.size()), c.hex) << c.digestSize;
    // For size 32 the same case also checks `sha256Hex`, so both entry points must agree.
    if (c.digestSize == 32) {
      EXPECT_EQ(sha256Hex(c.input.data(), c.input.size()), c.hex);
    }
  }
}

using FileDigest = TempDirTest;

TEST_F(FileDigest, StreamsWholeFiles) {
  // A missing file gives an empty string, which is distinct from the digest of an empty file
  // checked next.
  EXPECT_EQ(sha256File(dir_ / "missing"), "");
  std::ofstream(dir_ / "empty");
  EXPECT_EQ(sha256File(dir_ / "empty"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Spans several 64 KiB blocks and ends in a short one.
  std::string data(65536 * 3 + 17, '\0');
  // The multiplier makes the bytes vary across the data, so two blocks swapped or repeated would
  // change the digest.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  std::ofstream(dir_ / "blocks", std::ios::binary) << data;
  // Streaming the file in blocks must give the same digest as hashing the whole buffer at once.
  EXPECT_EQ(sha256File(dir_ / "blocks"), sha256Hex(data.data(), data.size()));
}

TEST(Base64, PadsToWholeQuads) {
  struct Case {
    std::string in, out;
  };
  // The inputs of length 1 to 6 walk through two, one and zero padding characters. The last case
  // yields the two non-alphanumeric symbols.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64Encode(c.in.data(), c.in.size()), c.out) << c.in;
}

TEST(Identifiers, RandomBytesAndUuids) {
  // Zero bytes requested gives an empty result, not an error.
  EXPECT_TRUE(randomBytes(0).empty());
  const Bytes a = randomBytes(32), b = randomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  // Two 32-byte draws being equal would point to a fixed or reused source.
  EXPECT_NE(a, b);

  // xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx, y one of 8 9 a b.
  auto wellFormed = [](const std::string& id) {
    // Index 14 holds the version digit and index 19 the variant digit.
    if (id.size() != 36 || id[14] != '4' || std::string("89ab").find(id[19]) == std::string::npos) {
      return false;
    }
    for (size_t i = 0; i < id.size(); ++i) {
      const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
      if (hyphen != (id[i] == '-')) return false;
      // Only lowercase hex digits are allowed between the hyphens.
      if (!hyphen && std::string("0123456789abcdef").find(id[i]) == std::string::npos) return false;
    }
    return true;
  };
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = newUuid();
    EXPECT_TRUE(wellFormed(id)) << id;
    seen.insert(id);
  }
  // All 100 ids must be distinct.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(WideText, DecodesLenientlyAndEncodesBySize) {
  struct Decode {
    std::string in;
    std::wstring out;
  };
  // Each bad sequence becomes U+FFFD, after which decoding goes on with the next byte. The decoder
  // checks the lead byte and the count of bytes left, but not the form of what follows.
  const Decode decodes[] = {
      {"\xC3\xA9", L"\u00E9"},
      {"\xC3", L"\uFFFD"},
      {"\x80\x41", L"\uFFFDA"},
      {"\xF8\x41", L"\uFFFDA"},              // 11111xxx never leads
      {"\xE2\x82", L"\uFFFD\uFFFD"},         // lead without enough bytes
      {"\xC0\x80", std::wstring(1, L'\0')},  // overlong form accepted
      {"\xC3\x41", L"\u00C1"},               // following byte not checked
      {"Жa\xF0\x9F\x98\x80", L"Жa\U0001F600"},
  };
  for (const auto& c : decodes) EXPECT_EQ(u8w(c.in), c.out) << testing::PrintToString(c.in);

  struct Encode {
    std::wstring in;
    std::string out;
  };
  const Encode encodes[] = {
      {L"A", "A"},
      {L"\u00E9\u0416", "\xC3\xA9\xD0\x96"},
      {L"\u20AC", "\xE2\x82\xAC"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::wstring(1, static_cast<wchar_t>(0xD800)), "\xED\xA0\x80"},
      {std::wstring(1, static_cast<wchar_t>(0x110000)), "\xF4\x90\x80\x80"},
  };
  for (const auto& c : encodes) EXPECT_EQ(w8(c.in), c.out);
  // Valid text survives the round trip from UTF-8 to wide text and back unchanged.
  EXPECT_EQ(w8(u8w("Привет, мир")), "Привет, мир");
}

TEST(Paths, CarryUtf8TextUnchanged) {
  const std::string text = "/tmp/Загрузки/файл.ipa";
  // The path must hold the UTF-8 bytes as they are, in both directions and in `filename()`.
  EXPECT_EQ(pathUtf8(pathFromUtf8(text)), text);
  EXPECT_EQ(pathFromUtf8(text).filename().string(), "файл.ipa");
}

}  // namespace
