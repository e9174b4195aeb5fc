// Port I/O of a mapped driver image, carried out on the emulated port bus.
//
// A user-mode process may not touch I/O ports: each IN or OUT raises a general
// protection fault, which Linux delivers as SIGSEGV with si_code SI_KERNEL.
// While a trap is registered for an image's address range, the process's
// SIGSEGV handler decodes the faulting instruction when it lies in that range,
// performs the access on the range's bus, writes AL/AX/EAX as the processor
// would and steps over the instruction, so that the image runs unchanged.
//
// Every other fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGTRAP) goes to the
// handler that was installed before the first trap (a sanitizer's, or the
// default action), after a line on stderr that names the image offset when the
// fault lies inside an image: a real crash of the image or of the host still
// crashes, and says where.
//
// The handlers are installed while at least one trap is registered, with a
// signal stack of their own when the thread has none, so that an image that
// wrecks its stack pointer is still reported. Traps are meant for one thread:
// a process boots its machines one after another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/smm/port_bus.h"

namespace host::pe {

class PortIoTrap {
 public:
  // Routes the port I/O of code in [start, start + size) to `ports`, which
  // must outlive the trap. Throws std::logic_error when the range overlaps a
  // registered one or every slot is taken, std::system_error when the handler
  // cannot be installed.
  PortIoTrap(std::uintptr_t start, std::size_t size, PortBus& ports);
  ~PortIoTrap();
  PortIoTrap(const PortIoTrap&) = delete;
  PortIoTrap& operator=(const PortIoTrap&) = delete;

 private:
  std::size_t slot_;
};

}  // namespace host::pe
