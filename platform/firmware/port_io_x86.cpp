// Port I/O on the processor's I/O space.
#include "platform/port_io.h"

UINT8 IoRead8(UINT16 port) {
  UINT8 value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}

void IoWrite8(UINT16 port, UINT8 value) {
  __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(port));
}
