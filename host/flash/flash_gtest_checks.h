// GoogleTest checks on an emulated flash part, for test code only:
//   EXPECT_TRUE(host::NoFlashViolations(flash));
#pragma once

#include <gtest/gtest.h>

#include "host/flash/nor_flash.h"

namespace host {

inline ::testing::AssertionResult NoFlashViolations(const NorFlash& flash) {
  if (flash.Violations().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << flash.Violations().size() << " flash violation(s):\n"
                                       << DescribeViolations(flash.Violations());
}

inline ::testing::AssertionResult WriteWindowClosed(const NorFlash& flash) {
  if (!flash.WritesEnabled()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "flash writes are still enabled";
}

}  // namespace host
