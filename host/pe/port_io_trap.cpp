#include "host/pe/port_io_trap.h"

#include <signal.h>
#include <ucontext.h>

#include <cerrno>
#include <iterator>
#include <span>
#include <stdexcept>
#include <system_error>

#include "host/pe/image_fault_line.h"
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

// The signals a fault of the processor raises; each gets the handler below
// while a trap is registered.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr std::size_t kFaultSignalCount = std::size(kFaultSignals);
struct sigaction gPrevious[kFaultSignalCount] {};

// The handler's own stack, for a thread that has none: an image that wrecks
// its stack pointer still gets its fault reported.
alignas(16) char gSignalStack[64 * 1024];
stack_t gPreviousSignalStack{};
bool gOwnSignalStack = false;

std::size_t SignalIndex(int signal) {
  std::size_t index = 0;
  while (index + 1 < kFaultSignalCount && kFaultSignals[index] != signal) ++index;
  return index;
}

void PassOn(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = gPrevious[SignalIndex(signal)];
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
      return;
    }
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // The default action, raised again: running the instruction once more
  // would not trap after a breakpoint (SA_NODEFER leaves it unblocked).
  (void)sigaction(signal, &previous, nullptr);
  (void)raise(signal);
}

// The page fault's error code says an instruction fetch: control reached
// memory that holds no code. (A store to the faulting instruction's own
// address has the same fault address, but is no fetch.)
constexpr greg_t kPageFaultFetch = 0x10;

bool Fetched(int signal, const siginfo_t* info, const mcontext_t& machine) {
  return signal == SIGSEGV && info->si_code != SI_KERNEL && (machine.gregs[REG_ERR] & kPageFaultFetch) != 0;
}

std::uintptr_t AnyTrapStart() {
  for (const TrapRange& trap : gTraps) {
    if (trap.Ports != nullptr) return trap.Start;
  }
  return 0;
}

void OnFault(int signal, siginfo_t* info, void* context) {
  auto* user = static_cast<ucontext_t*>(context);
  const auto rip = static_cast<std::uintptr_t>(user->uc_mcontext.gregs[REG_RIP]);
  if (const TrapRange* trap = TrapAt(rip)) {
    // Port instructions fault as general protection, never as a page fault.
    if (signal == SIGSEGV && info->si_code == SI_KERNEL && EmulatePortInstruction(*trap, user->uc_mcontext)) {
      return;
    }
    WriteImageFaultLine(trap->Start, rip, signal, info->si_code, Fetched(signal, info, user->uc_mcontext));
  } else if (Fetched(signal, info, user->uc_mcontext)) {
    WriteStrayJumpLine(AnyTrapStart(), rip);
  }
  PassOn(signal, info, context);
}

void InstallSignalStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0) {
    throw std::system_error(errno, std::generic_category(), "sigaltstack");
  }
  gOwnSignalStack = (current.ss_flags & SS_DISABLE) != 0;
  if (!gOwnSignalStack) return;
  gPreviousSignalStack = current;
  stack_t own{};
  own.ss_sp = gSignalStack;
  own.ss_size = sizeof(gSignalStack);
  if (sigaltstack(&own, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "sigaltstack");
  }
}

void RestoreHandlers(std::size_t installed) {
  for (std::size_t i = 0; i < installed; ++i) (void)sigaction(kFaultSignals[i], &gPrevious[i], nullptr);
  if (gOwnSignalStack) (void)sigaltstack(&gPreviousSignalStack, nullptr);
  gOwnSignalStack = false;
}

void InstallHandlers() {
  InstallSignalStack();
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  // SA_NODEFER: a fault inside a device callback reaches the previous
  // handler through this one instead of killing the process silently.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kFaultSignalCount; ++i) {
    if (sigaction(kFaultSignals[i], &action, &gPrevious[i]) != 0) {
      const int error = errno;
      RestoreHandlers(i);
      throw std::system_error(error, std::generic_category(), "sigaction");
    }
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
  if (gRegistered == 0) InstallHandlers();
  gTraps[free] = TrapRange{start, end, &ports};
  ++gRegistered;
  slot_ = free;
}

PortIoTrap::~PortIoTrap() {
  gTraps[slot_] = TrapRange{};
  if (--gRegistered == 0) RestoreHandlers(kFaultSignalCount);
}

}  // namespace host::pe
