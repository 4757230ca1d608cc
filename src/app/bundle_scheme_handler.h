#pragma once

#include <string>
#include <utility>
#include <vector>

// The answer to one request of the page's private scheme.
struct BundleReply {
  int status = 404;
  std::string body;
  // Exactly "Content-Type", "Cache-Control" and "Content-Length", in this order.
  std::vector<std::pair<std::string, std::string>> headers;

  const std::string& header(const std::string& name) const;
};

// Serves the page folder to the web view: maps a request URI to a file under
// root, refuses anything that would leave the folder, answers with the whole
// file and a content type from a fixed table. Nothing is cached.
class BundleSchemeHandler {
 public:
  const std::string& root() const { return root_; }
  void setRoot(const std::string& root) { root_ = root; }

  BundleReply answer(const std::string& uri) const;

 private:
  std::string root_;
};

// Content type by the path's extension (case-insensitive);
// "application/octet-stream" for an unknown extension or none.
std::string bundleContentType(const std::string& path);

// The percent-decoded path of a URI; scheme, host, query and fragment play no
// part.
std::string bundleRequestPath(const std::string& uri);

// Lexically standardised absolute path: empty and "." components removed,
// ".." resolved, no trailing "/".
std::string standardizedPath(const std::string& path);
