// Barriers between a check of an untrusted size and the accesses it guards, and
// between accesses to memory another agent reads at the same time.
#pragma once

// Keeps the compiler from moving memory accesses across this point: after a copy
// was taken of memory outside SMRAM, every later use goes through the copy; a
// store announced by a flag is not made before the flag.
inline void CompilerBarrier() { asm volatile("" ::: "memory"); }

// Stops the processor from running ahead of a size check: loads after it do not
// start before the check has been resolved. On x86-64 this is lfence; on other
// host targets the compiler barrier alone.
inline void SpeculationBarrier() {
#if defined(__x86_64__)
  asm volatile("lfence" ::: "memory");
#else
  CompilerBarrier();
#endif
}
