// The driver image of the loader tests: a freestanding PE32+ image with an
// EFIAPI entry, absolute pointers in its data (so it needs base relocations),
// port I/O in every IN and OUT form, and faults of every kind on request.
#include "test_image_interface.h"

using namespace pe_test_image;

namespace {

const char* const kWords[] = {"relocated", "twice", "thrice"};

unsigned long long Square(unsigned long long value) { return value * value; }
unsigned long long Double(unsigned long long value) { return value + value; }
unsigned long long Negate(unsigned long long value) { return 0 - value; }
unsigned long long (*const kOperations[])(unsigned long long) = {Square, Double, Negate};

unsigned long long gCounter = 41;
// volatile: the pointer stays in writable data, with a fix-up of its own.
unsigned long long* volatile gCounterPointer = &gCounter;

// Immediate ports are part of the instruction: "i" puts them there.
void PortForms(TestTable* table) {
  unsigned long long byte = kInPreload, word = kInPreload, dword = kInPreloadWide;
  __asm__ volatile("inb %1, %%al" : "+a"(byte) : "i"(kInByteImmediate));
  __asm__ volatile("inw %1, %%ax" : "+a"(word) : "i"(kInWordImmediate));
  __asm__ volatile("inl %1, %%eax" : "+a"(dword) : "i"(kInDwordImmediate));
  table->In[0] = byte;
  table->In[1] = word;
  table->In[2] = dword;

  byte = kInPreload, word = kInPreload, dword = kInPreloadWide;
  const unsigned short in = table->DxInPort;
  __asm__ volatile("inb %%dx, %%al" : "+a"(byte) : "d"(in));
  __asm__ volatile("inw %%dx, %%ax" : "+a"(word) : "d"(in));
  __asm__ volatile("inl %%dx, %%eax" : "+a"(dword) : "d"(in));
  table->In[3] = byte;
  table->In[4] = word;
  table->In[5] = dword;

  __asm__ volatile("outb %%al, %1" : : "a"(table->Out[0]), "i"(kOutByteImmediate));
  __asm__ volatile("outw %%ax, %1" : : "a"(table->Out[1]), "i"(kOutWordImmediate));
  __asm__ volatile("outl %%eax, %1" : : "a"(table->Out[2]), "i"(kOutDwordImmediate));
  const unsigned short out = table->DxOutPort;
  __asm__ volatile("outb %%al, %%dx" : : "a"(table->Out[3]), "d"(out));
  __asm__ volatile("outw %%ax, %%dx" : : "a"(table->Out[4]), "d"(out));
  __asm__ volatile("outl %%eax, %%dx" : : "a"(table->Out[5]), "d"(out));
}

void RelocatedData(TestTable* table) {
  const unsigned long long count = table->Count < 3 ? table->Count : 3;
  for (unsigned long long i = 0; i < count; ++i) {
    table->Report(table->Context, kWords[i], kOperations[i](count));
  }
  table->Report(table->Context, kCounterWord, ++*gCounterPointer);
}

}  // namespace

extern "C" __attribute__((ms_abi)) unsigned long long TestImageEntry(void* imageHandle,
                                                                      TestTable* table) {
  (void)imageHandle;
  switch (table->Request) {
    case kPortForms:
      PortForms(table);
      return 0;
    case kRelocatedData:
      RelocatedData(table);
      return 0;
    case kHalt:
      __asm__ volatile("hlt");
      return 0;
    case kWriteCode:
      *reinterpret_cast<volatile unsigned char*>(reinterpret_cast<unsigned long long>(&Square)) = 0xC3;
      return 0;
    case kWriteConstant:
      *const_cast<volatile char*>(kWords[table->Count % 3]) = 'X';
      return 0;
    case kIllegalInstruction:
      __asm__ volatile("ud2");
      return 0;
    case kBreakpoint:
      __asm__ volatile("int3");
      return 0;
    case kDivide: {
      unsigned long long low = 1, high = 0;
      __asm__ volatile("divq %2" : "+a"(low), "+d"(high) : "r"(table->Count));
      return low;
    }
    case kRead:
      return *table->Address;
    case kWreckStack:
      __asm__ volatile("movq $0x10, %%rsp\n\tpushq %%rax" : : : "memory");
      return 0;
    case kJump:
      __asm__ volatile("jmp *%0" : : "r"(table->Address));
      return 0;
    case kWriteOverItself:
      __asm__ volatile("1: movb $0xC3, 1b(%%rip)" : : : "memory");
      return 0;
  }
  return 0x8000000000000002ull;  // EFI_INVALID_PARAMETER
}
