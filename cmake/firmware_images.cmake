# The drivers as shipped: PE32+ images for x86-64 (EFI boot service drivers,
# no imports, base relocations kept), compiled with clang for the Windows
# target, whose default calling convention is the EFIAPI one, and linked with
# lld-link, into <build>/firmware/. Each image also gets the linker's map,
# which the image check reads for the address of the entry function.
#
# The compiler sees no host header: the freestanding flags of
# cmake/firmware_flags.txt, its own header folder, cmake/firmware_include/ for
# the two C++ headers the drivers include, and the mingw-w64 target headers for
# anything else of C.
find_program(NVRAM_FIRMWARE_CLANG NAMES clang++ clang++-14 clang++-15 clang++-16)
find_program(NVRAM_LLD_LINK NAMES lld-link lld-link-14 lld-link-15 lld-link-16)
find_path(NVRAM_MINGW_INCLUDE _mingw.h PATHS /usr/x86_64-w64-mingw32/include NO_DEFAULT_PATH)
foreach(needed NVRAM_FIRMWARE_CLANG NVRAM_LLD_LINK NVRAM_MINGW_INCLUDE)
  if(NOT ${needed})
    message(FATAL_ERROR "The firmware images need clang++, lld-link and the mingw-w64 "
                        "x86-64 headers; ${needed} was not found (bash scripts/setup.sh "
                        "installs clang, lld and mingw-w64-x86-64-dev)")
  endif()
endforeach()
execute_process(COMMAND ${NVRAM_FIRMWARE_CLANG} -print-resource-dir
                OUTPUT_VARIABLE firmware_resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/firmware_flags.txt firmware_flags REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/cmake/firmware_flags.txt)
set(NVRAM_FIRMWARE_DIR ${PROJECT_BINARY_DIR}/firmware)
set(firmware_compile
  ${NVRAM_FIRMWARE_CLANG} --target=x86_64-unknown-windows-gnu ${firmware_flags} -nostdinc
  -isystem ${PROJECT_SOURCE_DIR}/cmake/firmware_include -isystem ${firmware_resource_dir}/include
  -isystem ${NVRAM_MINGW_INCLUDE} -I${PROJECT_SOURCE_DIR})

# nvram_firmware_image(DRIVER ENTRY symbol SOURCES file... [DEPENDS target...])
# Builds <build>/firmware/DRIVER.efi and DRIVER.map; target DRIVER_image, whose
# properties NVRAM_IMAGE_FILE, NVRAM_IMAGE_MAP and NVRAM_IMAGE_ENTRY name them.
# ENTRY is the entry function's linker name (the C++ name, mangled): a changed
# signature fails the link rather than entering elsewhere.
function(nvram_firmware_image driver)
  cmake_parse_arguments(IMAGE "" "ENTRY" "SOURCES;DEPENDS" ${ARGN})
  set(object_dir ${NVRAM_FIRMWARE_DIR}/objects/${driver})
  set(objects)
  foreach(source ${IMAGE_SOURCES})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    if(relative MATCHES "^\\.\\.")
      file(RELATIVE_PATH relative ${PROJECT_BINARY_DIR} ${source})
    endif()
    string(REPLACE "/" "_" object_name "${relative}")
    set(object ${object_dir}/${object_name}.o)
    # Ninja makes the folders of its outputs, the other generators do not.
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND ${firmware_compile} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${relative} for the firmware image of ${driver}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  set(image ${NVRAM_FIRMWARE_DIR}/${driver}.efi)
  set(map ${NVRAM_FIRMWARE_DIR}/${driver}.map)
  # /timestamp:0 keeps the image reproducible without the debug directory
  # that /Brepro would add.
  add_custom_command(
    OUTPUT ${image} ${map}
    COMMAND ${NVRAM_LLD_LINK} /nologo /machine:x64 /subsystem:efi_boot_service_driver
            /entry:${IMAGE_ENTRY} /nodefaultlib /dynamicbase /fixed:no /timestamp:0
            /map:${map} /out:${image} ${objects}
    DEPENDS ${objects}
    COMMENT "Linking the firmware image ${driver}.efi"
    VERBATIM)
  add_custom_target(${driver}_image ALL DEPENDS ${image})
  # For the image check and the firmware volume.
  set_target_properties(${driver}_image PROPERTIES
    NVRAM_IMAGE_FILE ${image} NVRAM_IMAGE_MAP ${map} NVRAM_IMAGE_ENTRY ${IMAGE_ENTRY})
  if(IMAGE_DEPENDS)
    add_dependencies(${driver}_image ${IMAGE_DEPENDS})
  endif()
endfunction()
