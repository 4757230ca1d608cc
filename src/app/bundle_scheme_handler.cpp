/*
 * Answers the page's private scheme from files under a root folder. A request URI is cut to its
 * path and percent-decoded, and it is rejected if it holds ".." or a NUL. The rest is joined to
 * the lexically standardised root and must still lie under it before the whole regular file is
 * read. Replies carry a content type from the fixed extension table, no-store caching and the body
 * length. Every failure is an empty 404.
 */
#include "app/bundle_scheme_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace {

struct ContentType {
  const char* extension;
  const char* type;
};

// Looked up linearly by the lower-cased extension; "jpeg" and "jpg" both map to image/jpeg, and
// the text types name a UTF-8 charset.
constexpr std::array<ContentType, 18> kContentTypes{{
    {"css", "text/css; charset=utf-8"},
    {"gif", "image/gif"},
    {"html", "text/html; charset=utf-8"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"mp4", "video/mp4"},
    {"otf", "font/otf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain; charset=utf-8"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
}};

// A result of -1 marks a non-hex character, which leaves the whole percent sequence undecoded.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present: "a%4" is copied unchanged, while "%41" becomes "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits just consumed; the loop's ++i then moves past the last one.
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The whole content of a regular file; nothing for a folder or an unreadable
// file.
std::optional<std::string> readRegularFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // The type is checked on the descriptor that was opened, so a folder, which opens read-only, is
  // refused here.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  // st_size only sizes the reservation; the loop reads until read returns 0, whatever the size
  // was.
  data.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read error discards everything read so far.
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

BundleReply reply(int status, const std::string& contentType, std::string body) {
  BundleReply r;
  r.status = status;
  // Content-Length is taken from the body before the body is moved into the reply.
  r.headers = {{"Content-Type", contentType},
               {"Cache-Control", "no-store"},
               {"Content-Length", std::to_string(body.size())}};
  r.body = std::move(body);
  return r;
}

// The body is empty, so Content-Length is "0".
BundleReply notFound() { return reply(404, "text/plain", ""); }

}  // namespace

// Returns the first header with exactly this name, matched case-sensitively. When there is none it
// returns a static empty string, so the returned reference stays valid.
const std::string& BundleReply::header(const std::string& name) const {
  static const std::string kNone;
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return kNone;
}

std::string bundleContentType(const std::string& path) {
  // Only the last path component is searched for a dot, so "a.b/file" has no extension.
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A name that only starts with a dot (".hidden") has no extension.
  if (dot == std::string::npos || dot == 0) return "application/octet-stream";
  // "Photo.PNG" gives "png" and so image/png; "name." gives an empty extension, which falls
  // through to octet-stream.
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& entry : kContentTypes)
    if (extension == entry.extension) return entry.type;
  return "application/octet-stream";
}

std::string bundleRequestPath(const std::string& uri) {
  size_t start = 0;
  const size_t colon = uri.find(':');
  const size_t firstDelimiter = uri.find_first_of("/?#");
  // A colon ends a scheme only before the first "/", "?" or "#", so in "/a:b" the whole text is
  // the path.
  if (colon != std::string::npos && (firstDelimiter == std::string::npos || colon < firstDelimiter))
    start = colon + 1;
  if (uri.compare(start, 2, "//") == 0) {
    // Skip the authority (host).
    start = uri.find_first_of("/?#", start + 2);
    if (start == std::string::npos) return "";
  }
  const size_t end = uri.find_first_of("?#", start);
  // Query and fragment are cut before decoding, so an encoded "%3F" stays in the path as "?".
  return percentDecoded(
      uri.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

std::string standardizedPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  // Using <= reads the component after the last slash as well. For example, "/a/./b/../c/" becomes
  // "/a/c", "/../x" becomes "/x", and an empty path becomes "/".
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string part = path.substr(pos, next - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    pos = next + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

BundleReply BundleSchemeHandler::answer(const std::string& uri) const {
  const std::string path = bundleRequestPath(uri);
  // Paths shorter than two characters, such as "" or "/", serve index.html; longer ones drop their
  // first character, the leading slash.
  const std::string rel = path.size() >= 2 ? path.substr(1) : "index.html";
  // A decoded NUL would cut the file name short when opened.
  if (rel.find("..") != std::string::npos || rel.find('\0') != std::string::npos) return notFound();

  // The root is standardised too, so the prefix test compares like with like.
  const std::string root = standardizedPath(root_);
  const std::string full = standardizedPath(root + "/" + rel);
  // Comparing with root plus "/" stops a sibling such as "/srv/page2" from passing for root
  // "/srv/page". The root itself also fails, being one character short of the prefix.
  if (full.compare(0, root.size() + 1, root + "/") != 0) return notFound();

  std::optional<std::string> body = readRegularFile(full);
  if (!body) return notFound();
  return reply(200, bundleContentType(full), std::move(*body));
}
