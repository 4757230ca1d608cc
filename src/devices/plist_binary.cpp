/*
 * Decodes a binary property list by reading its trailer for the offset-table position, entry
 * widths, object count and top object, then walking objects recursively from the top. Each object
 * is found through the offset table, and strings and containers take their length from the marker
 * byte or a following integer. Every read is bounds-checked, and a budget of nodes and string
 * bytes shared by all objects aborts the whole decode.
 */
#include "devices/plist_binary.h"

#include <cstdint>
#include <string>

#include "platform/wide_text.h"

namespace {

constexpr size_t kTrailerSize = 32;
constexpr size_t kMinSize = 40;
constexpr int kMaxDepth = 12;
// Limits on the decoded form: a few thousand entries are normal for an
// Info.plist, so these only stop hostile files.
constexpr uint64_t kMaxNodes = 1u << 17;
constexpr uint64_t kMaxStringBytes = 16u << 20;

// Thrown by spend and caught only in decode, so going over the budget at any depth yields null for
// the whole list.
struct BudgetExceeded {};

class BinaryPlist {
 public:
  explicit BinaryPlist(std::string_view data) : d_(data) {}

  JSON decode() {
    if (d_.size() < kMinSize || d_.substr(0, 8) != "bplist00") return nullptr;
    const size_t t = d_.size() - kTrailerSize;
    // The trailer's byte 6 is the width of offset-table entries, byte 7 the width of object
    // references, followed by three 8-byte fields: object count, top object and offset-table
    // position.
    offsetSize_ = byte(t + 6);
    refSize_ = byte(t + 7);
    numObjects_ = readUint(t + 8, 8);
    const uint64_t top = readUint(t + 16, 8);
    tablePos_ = readUint(t + 24, 8);
    if (offsetSize_ == 0 || refSize_ == 0) return nullptr;
    // tablePos + numObjects * offsetSize <= size, without overflow.
    if (tablePos_ > d_.size()) return nullptr;
    const uint64_t room = d_.size() - tablePos_;
    // Once this holds, each table entry read in object lies inside the data, since index stays
    // below numObjects_.
    if (numObjects_ > room / offsetSize_) return nullptr;
    try {
      return object(top, 0);
    } catch (const BudgetExceeded&) {
      return nullptr;
    }
  }

 private:
  unsigned byte(uint64_t at) const { return static_cast<unsigned char>(d_[at]); }

  // Big-endian unsigned integer of `width` bytes; the caller has checked the
  // range. Widths above 8 keep the low 64 bits.
  uint64_t readUint(uint64_t at, uint64_t width) const {
    uint64_t v = 0;
    for (uint64_t i = 0; i < width; ++i) v = (v << 8) | byte(at + i);
    return v;
  }

  bool fits(uint64_t at, uint64_t width) const {
    return at <= d_.size() && width <= d_.size() - at;
  }

  void spend(uint64_t nodes, uint64_t bytes) {
    nodes_ += nodes;
    bytes_ += bytes;
    if (nodes_ > kMaxNodes || bytes_ > kMaxStringBytes) throw BudgetExceeded{};
  }

  JSON object(uint64_t index, int depth) {
    spend(1, 0);
    // A node is spent before any check, so shared objects cost again on each visit; deeper than
    // twelve levels or past the table gives null.
    if (depth > kMaxDepth || index >= numObjects_) return nullptr;
    const uint64_t offset = readUint(tablePos_ + index * offsetSize_, offsetSize_);
    if (offset >= d_.size()) return nullptr;

    const unsigned marker = byte(offset);
    if (marker == 0x00) return nullptr;
    if (marker == 0x08) return false;
    if (marker == 0x09) return true;
    const unsigned type = marker >> 4;
    if (type != 0x5 && type != 0x6 && type != 0xA && type != 0xD) return nullptr;

    uint64_t count = marker & 0x0F;
    uint64_t body = offset + 1;
    // A low nibble of 0x0F means the length follows as an integer object, marker 0x1n with 2^n
    // bytes, n at most 3: 0x5F 0x11 0x00 0x20 is a 32-byte ASCII string.
    if (count == 0x0F) {
      if (!fits(body, 1)) return nullptr;
      const unsigned intMarker = byte(body);
      if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return nullptr;
      const uint64_t width = uint64_t{1} << (intMarker & 0x0F);
      if (!fits(body + 1, width)) return nullptr;
      count = readUint(body + 1, width);
      body += 1 + width;
    }

    switch (type) {
      case 0x5:
        return asciiString(body, count);
      case 0x6:
        return utf16String(body, count);
      case 0xA:
        return array(body, count, depth);
      default:
        return dictionary(body, count, depth);
    }
  }

  JSON asciiString(uint64_t at, uint64_t count) {
    if (!fits(at, count)) return nullptr;
    // A truncated ASCII string decodes to null, whereas UTF-16 strings and containers are clipped
    // to the data.
    spend(0, count);
    return std::string(d_.substr(at, count));
  }

  JSON utf16String(uint64_t at, uint64_t count) {
    const uint64_t available = at < d_.size() ? (d_.size() - at) / 2 : 0;
    const uint64_t units = count < available ? count : available;
    // Three bytes per unit bound the UTF-8 output: one unit needs at most three, and a surrogate
    // pair needs four for two units.
    spend(0, units * 3);
    std::string out;
    out.reserve(units * 3);
    for (uint64_t i = 0; i < units; ++i) {
      uint32_t cp = static_cast<uint32_t>(readUint(at + 2 * i, 2));
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
        const uint32_t low = static_cast<uint32_t>(readUint(at + 2 * (i + 1), 2));
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
      // A lone surrogate cannot be written as UTF-8.
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
      appendUtf8(out, cp);
    }
    return out;
  }

  // Number of references of refSize bytes that fit from `at` to the end.
  uint64_t refsThatFit(uint64_t at) const {
    return at < d_.size() ? (d_.size() - at) / refSize_ : 0;
  }

  JSON array(uint64_t at, uint64_t count, int depth) {
    JSON out = JSON::array();
    const uint64_t n = count < refsThatFit(at) ? count : refsThatFit(at);
    for (uint64_t i = 0; i < n; ++i)
      out.push_back(object(readUint(at + i * refSize_, refSize_), depth + 1));
    return out;
  }

  JSON dictionary(uint64_t at, uint64_t count, int depth) {
    JSON out = JSON::object();
    const uint64_t fit = refsThatFit(at);
    // Keys come first, then the values; a pair counts only when both of
    // its references lie inside the data.
    if (count > fit) return out;
    // Values start count references after the keys, so with count 3 and room for 5 references only
    // 2 pairs are read.
    const uint64_t pairs = count <= fit - count ? count : fit - count;
    for (uint64_t i = 0; i < pairs; ++i) {
      JSON key = object(readUint(at + i * refSize_, refSize_), depth + 1);
      JSON value = object(readUint(at + (count + i) * refSize_, refSize_), depth + 1);
      // A pair with a non-string key is dropped; a repeated key keeps its last value.
      if (key.is_string()) out[key.get<std::string>()] = std::move(value);
    }
    return out;
  }

  // A view only: the data must outlive the decoder, which decodeBinaryPlist keeps within one call.
  std::string_view d_;
  uint64_t offsetSize_ = 0;
  uint64_t refSize_ = 0;
  uint64_t numObjects_ = 0;
  uint64_t tablePos_ = 0;
  uint64_t nodes_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace

JSON decodeBinaryPlist(std::string_view data) { return BinaryPlist(data).decode(); }
