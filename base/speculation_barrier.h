// Barriers between a check of an untrusted size and the accesses it guards.
#pragma once

// Keeps the compiler from reading memory outside SMRAM again after a copy was
// taken of it: every later use goes through the copy.
inline void CompilerBarrier() { asm volatile("" ::: "memory"); }

// Stops the processor from running ahead of a size check: loads after it do not
// start before the check has been resolved. On x86-64 this is lfence; on other
// host targets the compiler barrier alone.
inline void SpeculationBarrier() {
#if defined(__x86_64__)
  asm volatile("lfence" ::: "memory");
#else
  asm volatile("" ::: "memory");
#endif
}
