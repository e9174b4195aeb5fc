#include "host/pe/port_io_trap.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <stdexcept>
#include <system_error>

#include "host/pe/port_instruction.h"

namespace host::pe {
namespace {

struct TrapRange {
  std::uintptr_t Start = 0;
  std::uintptr_t End = 0;
  PortBus* Ports = nullptr;  // null: the slot is free
};

// A few images at once at most: the variable driver, the layout driver, and
// a test's second copy.
constexpr std::size_t kTrapSlots = 8;
TrapRange gTraps[kTrapSlots];
std::size_t gRegistered = 0;
struct sigaction gPrevious {};

const TrapRange* TrapAt(std::uintptr_t address) {
  for (const TrapRange& trap : gTraps) {
    if (trap.Ports != nullptr && address >= trap.Start && address < trap.End) return &trap;
  }
  return nullptr;
}

// Carries out the IN or OUT at RIP; false when the bytes there are not one.
bool EmulatePortInstruction(const TrapRange& trap, mcontext_t& machine) {
  greg_t* registers = machine.gregs;
  const auto rip = static_cast<std::uintptr_t>(registers[REG_RIP]);
  const std::optional<PortInstruction> instruction = DecodePortInstruction(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(rip), trap.End - rip));
  if (!instruction) return false;
  const auto port = static_cast<std::uint16_t>(
      instruction->PortInDx ? static_cast<std::uint64_t>(registers[REG_RDX]) : instruction->Port);
  auto rax = static_cast<std::uint64_t>(registers[REG_RAX]);
  // A wider access reaches the following ports, lowest byte first.
  if (instruction->In) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < instruction->Width; ++i) {
      value |= std::uint64_t{trap.Ports->Read(static_cast<std::uint16_t>(port + i))} << (8 * i);
    }
    // A byte or word lands in AL or AX and keeps the rest; a doubleword, like
    // every 32-bit register write, clears the upper half of RAX.
    const std::uint64_t mask = instruction->Width == 4 ? ~std::uint64_t{0}
                                                       : (std::uint64_t{1} << (8 * instruction->Width)) - 1;
    rax = (rax & ~mask) | value;
    registers[REG_RAX] = static_cast<greg_t>(rax);
  } else {
    for (unsigned i = 0; i < instruction->Width; ++i) {
      trap.Ports->Write(static_cast<std::uint16_t>(port + i), static_cast<std::uint8_t>(rax >> (8 * i)));
    }
  }
  registers[REG_RIP] = static_cast<greg_t>(rip + instruction->Length);
  return true;
}

// write(2) of a line, as a signal handler may.
void WriteHex(char* out, std::size_t& at, std::uint64_t value) {
  out[at++] = '0';
  out[at++] = 'x';
  int shift = 60;
  while (shift > 0 && ((value >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out[at++] = "0123456789ABCDEF"[(value >> shift) & 0xF];
}

void ReportImageFault(const TrapRange& trap, std::uintptr_t rip, int code) {
  char line[192];
  std::size_t at = 0;
  for (const char* text = "host: fault inside a driver image at offset "; *text != '\0'; ++text)
    line[at++] = *text;
  WriteHex(line, at, rip - trap.Start);
  for (const char* text = " (address "; *text != '\0'; ++text) line[at++] = *text;
  WriteHex(line, at, rip);
  const char* what = code == SI_KERNEL ? "), an instruction user mode may not run and not a port access\n"
                                       : "), a memory access the image may not make\n";
  for (; *what != '\0' && at < sizeof(line); ++what) line[at++] = *what;
  (void)!write(STDERR_FILENO, line, at);
}

void PassOn(int signal, siginfo_t* info, void* context) {
  if ((gPrevious.sa_flags & SA_SIGINFO) != 0) {
    if (gPrevious.sa_sigaction != nullptr) {
      gPrevious.sa_sigaction(signal, info, context);
      return;
    }
  } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    gPrevious.sa_handler(signal);
    return;
  }
  // The default action: back in place, the faulting instruction runs again
  // on return and ends the process with this signal.
  (void)sigaction(SIGSEGV, &gPrevious, nullptr);
}

void OnSegmentationFault(int signal, siginfo_t* info, void* context) {
  auto* user = static_cast<ucontext_t*>(context);
  const auto rip = static_cast<std::uintptr_t>(user->uc_mcontext.gregs[REG_RIP]);
  if (const TrapRange* trap = TrapAt(rip)) {
    // Port instructions fault as general protection, never as a page fault.
    if (info->si_code == SI_KERNEL && EmulatePortInstruction(*trap, user->uc_mcontext)) return;
    ReportImageFault(*trap, rip, info->si_code);
  }
  PassOn(signal, info, context);
}

void InstallHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnSegmentationFault;
  // SA_NODEFER: a fault inside a device callback reaches the previous
  // handler through this one instead of killing the process silently.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGSEGV, &action, &gPrevious) != 0) {
    throw std::system_error(errno, std::generic_category(), "sigaction(SIGSEGV)");
  }
}

}  // namespace

PortIoTrap::PortIoTrap(std::uintptr_t start, std::size_t size, PortBus& ports) {
  const std::uintptr_t end = start + size;
  std::size_t free = kTrapSlots;
  for (std::size_t i = 0; i < kTrapSlots; ++i) {
    const TrapRange& trap = gTraps[i];
    if (trap.Ports == nullptr) {
      if (free == kTrapSlots) free = i;
    } else if (start < trap.End && trap.Start < end) {
      throw std::logic_error("PortIoTrap: the range overlaps a registered one");
    }
  }
  if (free == kTrapSlots) throw std::logic_error("PortIoTrap: every slot is taken");
  if (gRegistered == 0) InstallHandler();
  gTraps[free] = TrapRange{start, end, &ports};
  ++gRegistered;
  slot_ = free;
}

PortIoTrap::~PortIoTrap() {
  gTraps[slot_] = TrapRange{};
  if (--gRegistered == 0) (void)sigaction(SIGSEGV, &gPrevious, nullptr);
}

}  // namespace host::pe
