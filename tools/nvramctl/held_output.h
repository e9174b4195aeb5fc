// Output held back until the flash file is saved: a booted command's answer
// must not reach the user before what it wrote is kept. The two streams keep
// their order with each other.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace nvramctl {

class HeldOutput {
 public:
  HeldOutput();
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  std::ostream& Out() { return out_; }
  std::ostream& Err() { return err_; }

  // Everything written so far, in order, onto the real streams.
  void Release(std::ostream& out, std::ostream& err);
  // Only what went to Err(): the answers on Out() are dropped.
  void ReleaseErrors(std::ostream& err);

 private:
  class Sink : public std::streambuf {
   public:
    Sink(HeldOutput& owner, bool isErr) : owner_(owner), isErr_(isErr) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    HeldOutput& owner_;
    bool isErr_;
  };
  struct Chunk {
    bool IsErr;
    std::string Text;
  };
  void Append(bool isErr, std::string_view text);

  std::vector<Chunk> chunks_;
  Sink outSink_;
  Sink errSink_;
  std::ostream out_;
  std::ostream err_;
};

}  // namespace nvramctl
