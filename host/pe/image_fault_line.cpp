#include "host/pe/image_fault_line.h"

#include <signal.h>
#include <unistd.h>

#include <cstddef>

namespace host::pe {
namespace {

struct FaultKind {
  int Signal;
  const char* Says;
};

// A general protection fault (SI_KERNEL) of SIGSEGV is told apart below.
constexpr FaultKind kFaultKinds[] = {
    {SIGSEGV, "SIGSEGV, a memory access the image may not make"},
    {SIGBUS, "SIGBUS, a bus error: memory that no longer backs the address, or a misaligned access"},
    {SIGILL, "SIGILL, an invalid instruction"},
    {SIGFPE, "SIGFPE, an arithmetic fault: a division by zero or one that overflows"},
    {SIGTRAP, "SIGTRAP, a breakpoint or debug trap (the offset is that of the next instruction)"},
};
constexpr const char kPrivileged[] =
    "SIGSEGV, an instruction user mode may not run and not a port access";
constexpr const char kFetch[] = "SIGSEGV, a jump to bytes that are not code";

class Line {
 public:
  void Text(const char* text) {
    while (*text != '\0' && at_ < sizeof(text_)) text_[at_++] = *text++;
  }
  void Hex(std::uint64_t value) {
    char digits[18] = {'0', 'x'};
    std::size_t count = 2;
    int shift = 60;
    while (shift > 0 && ((value >> shift) & 0xF) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) digits[count++] = "0123456789ABCDEF"[(value >> shift) & 0xF];
    for (std::size_t i = 0; i < count && at_ < sizeof(text_); ++i) text_[at_++] = digits[i];
  }
  void Write() const { (void)!write(STDERR_FILENO, text_, at_); }

 private:
  char text_[256];
  std::size_t at_ = 0;
};

const char* Says(int signal, int code, bool fetch) {
  if (signal == SIGSEGV && code == SI_KERNEL) return kPrivileged;
  if (signal == SIGSEGV && fetch) return kFetch;
  for (const FaultKind& kind : kFaultKinds) {
    if (kind.Signal == signal) return kind.Says;
  }
  return "an unexpected signal";
}

}  // namespace

void WriteImageFaultLine(std::uintptr_t imageStart, std::uintptr_t rip, int signal, int code, bool fetch) {
  Line line;
  line.Text("host: fault inside a driver image at offset ");
  line.Hex(rip - imageStart);
  line.Text(" (address ");
  line.Hex(rip);
  line.Text("), ");
  line.Text(Says(signal, code, fetch));
  line.Text("\n");
  line.Write();
}

void WriteStrayJumpLine(std::uintptr_t imageStart, std::uintptr_t rip) {
  Line line;
  line.Text("host: SIGSEGV, a jump to address ");
  line.Hex(rip);
  line.Text(", where no code lies, while a driver image is mapped at ");
  line.Hex(imageStart);
  line.Text(": a jump or return out of the image went astray\n");
  line.Write();
}

}  // namespace host::pe
