#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "flash_file.h"
#include "hex_text.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

struct InputRule {
  InputFile Use;
  const char* Name;
  bool MayBeEmpty;
  bool RegularOnly;
  std::uint64_t MostBytes;
  const char* Most;  // what MostBytes is the size of
};

// A value never outgrows the largest region; certificates and signed data end
// up in one. The bounds of the driver image and the key are far beyond any
// in use: the variable driver's image takes a few hundred KiB, a PEM private
// key a few KiB.
constexpr std::uint64_t kMostDriverImageBytes = 16u << 20;
constexpr std::uint64_t kMostKeyBytes = 1u << 20;
// The largest SPI flash part a board carries.
constexpr std::uint64_t kMostWholeImageBytes = 64u << 20;
constexpr InputRule kInputRules[] = {
    {InputFile::FlashFile, "flash file", false, true, kMaxFlashSize, "the largest flash file"},
    {InputFile::Image, "image file", false, false, kMaxFlashSize, "the largest flash file"},
    {InputFile::WholeImage, "whole image", false, false, kMostWholeImageBytes,
     "the largest flash part"},
    {InputFile::DriverImage, "driver image", false, false, kMostDriverImageBytes,
     "the largest driver image"},
    {InputFile::NewImage, "new image", false, false, kMaxRegionSize, "the largest store"},
    {InputFile::Value, "value file", true, false, kMaxRegionSize, "the largest variable value"},
    {InputFile::Certificate, "certificate file", false, false, kMaxRegionSize,
     "the largest variable value"},
    {InputFile::Key, "key file", false, false, kMostKeyBytes, "the largest key file"},
    {InputFile::SignedData, "data file", true, false, kMaxRegionSize,
     "the largest variable value"},
};

const InputRule& RuleFor(InputFile use) {
  for (const InputRule& rule : kInputRules) {
    if (rule.Use == use) return rule;
  }
  return kInputRules[0];
}

class InputReader {
 public:
  static constexpr std::size_t kChunk = 1u << 16;  // the most one read() takes

  InputReader(const std::string& path, const InputRule& rule) : path_(path), rule_(rule) {}
  ~InputReader() {
    if (fd_ >= 0) close(fd_);
  }
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  std::vector<std::uint8_t> Read() {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) Fail(std::string("cannot open the ") + rule_.Name + ": " + std::strerror(errno));
    struct stat status {};
    if (fstat(fd_, &status) != 0) FailRead(errno);
    CheckKind(status);
    std::vector<std::uint8_t> bytes;
    if (S_ISREG(status.st_mode)) bytes.reserve(static_cast<std::size_t>(status.st_size) + kChunk);
    // A FIFO without a writer reads as its end at once: no data, not an empty file.
    if (S_ISFIFO(status.st_mode) && ReadChunk(bytes) == Chunk::End) {
      FailBecauseIt("is a FIFO that nothing writes to");
    }
    if (fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) FailRead(errno);
    while (ReadChunk(bytes) != Chunk::End) {
    }
    if (bytes.empty() && !rule_.MayBeEmpty) FailBecauseIt("is empty");
    return bytes;
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) const {
    throw ToolError(kExitFailure, path_ + ": " + reason);
  }
  [[noreturn]] void FailRead(int error) const {
    Fail(std::string("cannot read the ") + rule_.Name + ": " + std::strerror(error));
  }
  // "<path>: the <name> <what it is>"
  [[noreturn]] void FailBecauseIt(const std::string& is) const {
    Fail(std::string("the ") + rule_.Name + " " + is);
  }
  [[noreturn]] void FailTooLarge() const {
    FailBecauseIt("holds more than " + Hex(rule_.MostBytes) + " bytes, the size of " + rule_.Most);
  }

  void CheckKind(const struct stat& status) const {
    if (S_ISDIR(status.st_mode)) FailBecauseIt("is a directory");
    if (!S_ISREG(status.st_mode) && rule_.RegularOnly) FailBecauseIt("is not a regular file");
    if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) > rule_.MostBytes) {
      FailTooLarge();
    }
  }

  enum class Chunk { Read, End, NotYet };
  // Appends what one read() gives, and fails once the bytes are more than the
  // most. NotYet: a FIFO's writer has written nothing so far.
  Chunk ReadChunk(std::vector<std::uint8_t>& bytes) const {
    const std::size_t had = bytes.size();
    bytes.resize(had + kChunk);
    ssize_t done = -1;
    do {
      done = read(fd_, bytes.data() + had, kChunk);
    } while (done < 0 && errno == EINTR);
    const int error = errno;
    bytes.resize(had + static_cast<std::size_t>(done < 0 ? 0 : done));
    if (done < 0 && error == EAGAIN) return Chunk::NotYet;
    if (done < 0) FailRead(error);
    if (bytes.size() > rule_.MostBytes) FailTooLarge();
    return done == 0 ? Chunk::End : Chunk::Read;
  }

  const std::string& path_;
  const InputRule& rule_;
  int fd_ = -1;
};

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, InputFile use) {
  return InputReader(path, RuleFor(use)).Read();
}

}  // namespace nvramctl
