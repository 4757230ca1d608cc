#pragma once

#include <string>

// A copy of a file under a plain name, in a folder made fresh for it that
// only this user may enter (mkdtemp, 0700): nobody else can read it or plant
// a link where it is written, and the copy itself is created exclusively
// without following links. The folder and the copy are removed on every way
// out.
class PrivateCopy {
 public:
  // folderName names the private folder ($TMPDIR/vuzur-<folderName>-XXXXXX),
  // fileName the copy inside it.
  PrivateCopy(const std::string& source, const std::string& folderName,
              const std::string& fileName);
  ~PrivateCopy();
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;

  bool ok() const { return error_.empty(); }
  // The copy's path; valid when ok().
  const std::string& path() const { return path_; }
  // Why the copy could not be made (the system's words), else empty.
  const std::string& error() const { return error_; }

 private:
  std::string dir_;
  std::string path_;
  std::string error_;
};
