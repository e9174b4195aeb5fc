// Failure to load an image file or to read it as an NVRAM store.
#pragma once

#include <stdexcept>

namespace host {

// what() is a one-line message fit for a user.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace host
