// The C runtime functions that the compiler may call on its own (block copies,
// structure initialisation). SMM has no C library, so the firmware build of each
// driver carries these; host builds use the C library and leave this file out.
#include <cstddef>

extern "C" {

void* memcpy(void* destination, const void* source, size_t length) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  while (length-- != 0) *to++ = *from++;
  return destination;
}

void* memmove(void* destination, const void* source, size_t length) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  if (to < from) {
    while (length-- != 0) *to++ = *from++;
  } else {
    while (length-- != 0) to[length] = from[length];
  }
  return destination;
}

void* memset(void* buffer, int value, size_t length) {
  auto* to = static_cast<unsigned char*>(buffer);
  while (length-- != 0) *to++ = static_cast<unsigned char>(value);
  return buffer;
}

int memcmp(const void* a, const void* b, size_t length) {
  const auto* left = static_cast<const unsigned char*>(a);
  const auto* right = static_cast<const unsigned char*>(b);
  for (; length != 0; --length, ++left, ++right) {
    if (*left != *right) return *left < *right ? -1 : 1;
  }
  return 0;
}

}  // extern "C"
