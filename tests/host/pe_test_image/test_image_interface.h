// What the loader tests and their driver image share: the table a test passes
// to the image's entry in place of the system table, and the requests the
// entry serves. Plain types only: the image is built without any library.
#pragma once

namespace pe_test_image {

enum Request : unsigned long long {
  kPortForms = 1,      // every IN and OUT form, on the ports below
  kRelocatedData = 2,  // reports through pointers and function pointers held in its data
  kHalt = 3,           // HLT: a fault that is no port access
  kWriteCode = 4,      // a store into its own code
  kWriteConstant = 5,  // a store into its read-only data
  // Faults of every other kind, each from an instruction of its own code:
  kIllegalInstruction = 6,  // UD2
  kBreakpoint = 7,          // INT3
  kDivide = 8,              // 1 divided by Count (0: a divide error)
  kRead = 9,                // a load of the byte at Address
  kWreckStack = 10,         // a push with the stack pointer at 0x10
  kJump = 11,               // a jump to Address
  kWriteOverItself = 12,    // a store over the storing instruction
};

// kPortForms reads In[0..2] with IN AL, AX, EAX from the immediate ports
// below and In[3..5] the same way from DxInPort; it writes Out[0..2] with OUT
// AL, AX, EAX to the immediate ports below and Out[3..5] to DxOutPort. Each IN
// of a byte or word starts from RAX = kInPreload, of a doubleword from RAX =
// kInPreloadWide, so that what the instruction leaves of RAX shows.
inline constexpr unsigned char kInByteImmediate = 0x40;
inline constexpr unsigned char kInWordImmediate = 0x42;
inline constexpr unsigned char kInDwordImmediate = 0x44;
inline constexpr unsigned char kOutByteImmediate = 0x80;
inline constexpr unsigned char kOutWordImmediate = 0x82;
inline constexpr unsigned char kOutDwordImmediate = 0x84;
inline constexpr unsigned long long kInPreload = 0x1122334455667788ull;
inline constexpr unsigned long long kInPreloadWide = ~0ull;

// kRelocatedData reports Words[i] for i < Count, in order: word i of its
// table of strings, with the value operation i of its table of functions
// gives for Count; then its counter (41 in the file), incremented.
inline constexpr char kCounterWord[] = "counter";

using ReportFunction = void(__attribute__((ms_abi))*)(void* context, const char* text,
                                                      unsigned long long value);

struct TestTable {
  unsigned long long Request;
  void* Context;  // handed back to Report
  ReportFunction Report;
  unsigned long long Count;
  unsigned short DxInPort;
  unsigned short DxOutPort;
  unsigned int Out[6];
  unsigned long long In[6];
  const volatile unsigned char* Address;  // of kRead and kJump
};

}  // namespace pe_test_image
