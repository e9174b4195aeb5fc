# Compiler options shared by every target.
set(NVRAM_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                   -Wnon-virtual-dtor -Wcast-align)
if(NVRAM_WERROR)
  list(APPEND NVRAM_WARNINGS -Werror)
  # GCC 12 at -O3 reports these inside inlined standard-library code (string
  # concatenation, vector growth, test aggregates) where nothing is wrong; in a
  # Release build they stay warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND NVRAM_WARNINGS
         $<$<CONFIG:Release>:-Wno-error=restrict>
         $<$<CONFIG:Release>:-Wno-error=stringop-overread>
         $<$<CONFIG:Release>:-Wno-error=stringop-overflow>
         $<$<CONFIG:Release>:-Wno-error=array-bounds>
         $<$<CONFIG:Release>:-Wno-error=maybe-uninitialized>)
  endif()
endif()
add_compile_options(${NVRAM_WARNINGS})

if(NVRAM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Driver code keeps the firmware's language subset on the host too. Possible
# null dereferences are worth a warning there; in host code GCC reports too
# many of them inside inlined standard-library code of optimised builds.
function(nvram_driver_options target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -Wnull-dereference)
endfunction()
