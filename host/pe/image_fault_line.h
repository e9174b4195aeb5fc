// The line on stderr for a fault inside a mapped driver image: the signal,
// what it means there, and where in the image it struck; and the one for a
// jump out of an image to where no code lies. Written with
// write(2) alone, as a signal handler may.
#pragma once

#include <cstdint>

namespace host::pe {

// `rip` is the faulting instruction's address (for SIGTRAP, the one after the
// trap), `imageStart` the image's load address, `signal` and `code` what the
// handler was given; `fetch`: the fault was the fetch of that instruction.
void WriteImageFaultLine(std::uintptr_t imageStart, std::uintptr_t rip, int signal, int code, bool fetch);

// The line for a fetch from memory outside every image that holds no code,
// while the image at `imageStart` is mapped: what a jump or return that went
// astray out of an image meets.
void WriteStrayJumpLine(std::uintptr_t imageStart, std::uintptr_t rip);

}  // namespace host::pe
