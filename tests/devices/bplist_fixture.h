/*
 * Serializes a JSON value into a binary property list so tests can hand devices data in that form.
 * encode() resets the object list and walks the value through add(), which stores every value as
 * one encoded object and returns its index for use as a reference. encode() then places the
 * objects after the magic, writes a table of their offsets and ends with the trailer that locates
 * that table. header() and appendBe() build the type markers and the big-endian numbers that both
 * stages use.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json.h"

// Encodes JSON as a binary property list ("bplist00"): strings as ASCII
// or, when they hold non-ASCII text, UTF-16; numbers as integers; objects
// and arrays by reference. Offsets take 4 bytes, references 2.
class BplistWriter {
 public:
  // Each call starts from an empty object list, so one writer can encode several documents in
  // turn.
  std::string encode(const JSON& top) {
    objects_.clear();
    // add() reserves the parent's slot before it visits any children, so the top value always ends
    // up as object 0.
    const uint16_t root = add(top);
    std::string out = "bplist00";
    std::vector<uint32_t> offsets;
    for (const std::string& o : objects_) {
      offsets.push_back(static_cast<uint32_t>(out.size()));
      out += o;
    }
    // The offset table begins right after the last object, and the trailer records this position.
    const uint64_t table = out.size();
    for (uint32_t off : offsets) appendBe(out, off, 4);
    // The trailer is 32 bytes: six unused zero bytes, the two size bytes, then the object count,
    // the root index and the table offset, each written as 8 bytes.
    out.append(6, '\0');
    out.push_back(4);  // offset size
    out.push_back(2);  // reference size
    appendBe(out, objects_.size(), 8);
    appendBe(out, root, 8);
    appendBe(out, table, 8);
    return out;
  }

  // Writes the low `width` bytes of v, most significant first; 0x0102 with width 2 gives 01 02,
  // and bits above that width are dropped.
  static void appendBe(std::string& out, uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }

  // Packs the type into the high nibble and a count below 15 into the low nibble, so an array of 3
  // gets 0xA3. A larger count sets the nibble to 0xF and follows it with an integer object holding
  // the count in 8 bytes.
  static std::string header(uint8_t type, uint64_t count) {
    std::string h;
    if (count < 15) {
      h.push_back(static_cast<char>((type << 4) | count));
    } else {
      h.push_back(static_cast<char>((type << 4) | 0x0F));
      h.push_back(static_cast<char>(0x13));
      appendBe(h, count, 8);
    }
    return h;
  }

 private:
  // Gives values their indices in preorder: the slot is pushed first and filled only after the
  // children are encoded, so nested objects get higher indices than their container.
  uint16_t add(const JSON& v) {
    const size_t index = objects_.size();
    objects_.emplace_back();
    std::string body;
    if (v.is_null()) {
      body.push_back('\0');
    } else if (v.is_boolean()) {
      body.push_back(v.get<bool>() ? '\x09' : '\x08');
    } else if (v.is_number()) {
      body.push_back('\x13');
      appendBe(body, static_cast<uint64_t>(v.get<int64_t>()), 8);
    } else if (v.is_string()) {
      body = stringObject(v.get<std::string>());
    } else if (v.is_array()) {
      std::vector<uint16_t> refs;
      for (const JSON& e : v) refs.push_back(add(e));
      body = header(0xA, refs.size());
      for (uint16_t r : refs) appendBe(body, r, 2);
    } else {
      std::vector<uint16_t> keys, values;
      // Each key is stored as a string object of its own; all key references are written first,
      // then all value references, in the same order.
      for (const auto& [k, e] : v.items()) {
        keys.push_back(add(k));
        values.push_back(add(e));
      }
      body = header(0xD, keys.size());
      for (uint16_t r : keys) appendBe(body, r, 2);
      for (uint16_t r : values) appendBe(body, r, 2);
    }
    objects_[index] = body;
    return static_cast<uint16_t>(index);
  }

  // Text that is all ASCII is stored byte for byte. Any other text is decoded from UTF-8 and
  // stored as big-endian UTF-16, and the header count is then the number of 16-bit units.
  static std::string stringObject(const std::string& s) {
    bool ascii = true;
    for (unsigned char c : s) ascii = ascii && c < 0x80;
    if (ascii) return header(0x5, s.size()) + s;
    std::u16string units;
    for (size_t i = 0; i < s.size();) {
      const unsigned char b = static_cast<unsigned char>(s[i]);
      char32_t cp;
      int extra;
      // The lead byte gives the number of continuation bytes: below 0x80 none, below 0xE0 one,
      // below 0xF0 two, otherwise three.
      if (b < 0x80)
        cp = b, extra = 0;
      else if (b < 0xE0)
        cp = b & 0x1F, extra = 1;
      else if (b < 0xF0)
        cp = b & 0x0F, extra = 2;
      else
        cp = b & 0x07, extra = 3;
      // Each continuation byte adds its low six bits to the code point.
      for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
      i += 1 + extra;
      // Code points above the 16-bit range become a surrogate pair. U+1F600 minus 0x10000 is
      // 0xF600, which gives 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
      if (cp >= 0x10000) {
        cp -= 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        units.push_back(static_cast<char16_t>(cp));
      }
    }
    std::string out = header(0x6, units.size());
    for (char16_t u : units) appendBe(out, u, 2);
    return out;
  }

  // The encoded objects, in reference order, for the encode() call in progress.
  std::vector<std::string> objects_;
};
