#include "file_identity.h"

#include <sys/stat.h>

#include <system_error>

namespace nvramctl {

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  const bool firstThere = stat(a.c_str(), &first) == 0;
  const bool secondThere = stat(b.c_str(), &second) == 0;
  if (firstThere || secondThere) {
    return firstThere && secondThere && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
  }
  // Made absolute first: a relative path none of whose parts is there yet
  // would come back as it was.
  std::error_code error;
  const std::filesystem::path firstPath =
      std::filesystem::weakly_canonical(std::filesystem::absolute(a, error), error);
  if (error) return false;
  const std::filesystem::path secondPath =
      std::filesystem::weakly_canonical(std::filesystem::absolute(b, error), error);
  return !error && firstPath == secondPath;
}

}  // namespace nvramctl
