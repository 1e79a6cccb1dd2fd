# The whole project built for fuzzing: clang's coverage instrumentation for libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer, every report fatal. Only the fuzz targets link
# libFuzzer itself (fuzz/CMakeLists.txt).
# The check of indirect calls against the callee's exact type (-fsanitize=function) stays off:
# messages are sent through the runtime's method pointers cast to the type that the sender
# expects (a result it ignores, BOOL for signed char), as objc_msgSend is on the platform.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "FERROWICK_FUZZ needs clang: configure with CXX=clang++-14")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize=function -fno-sanitize-recover=all)
add_link_options(-fsanitize=address,undefined)

# GCC's Objective-C runtime headers live in GCC's own include folder, which clang does not
# search. Only their objc/ folder is made visible (through a link in the build folder), so that
# GCC's other compiler headers cannot shadow clang's.
file(GLOB FERROWICK_OBJC_HEADER_CANDIDATES /usr/lib/gcc/${CMAKE_LIBRARY_ARCHITECTURE}/*/include/objc/runtime.h)
if(NOT FERROWICK_OBJC_HEADER_CANDIDATES)
  message(FATAL_ERROR "GCC's Objective-C runtime headers (libobjc-12-dev) are not installed")
endif()
list(SORT FERROWICK_OBJC_HEADER_CANDIDATES COMPARE NATURAL ORDER DESCENDING)
list(GET FERROWICK_OBJC_HEADER_CANDIDATES 0 FERROWICK_OBJC_RUNTIME_HEADER)
get_filename_component(FERROWICK_OBJC_HEADERS ${FERROWICK_OBJC_RUNTIME_HEADER} DIRECTORY)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/objc-headers)
file(CREATE_LINK ${FERROWICK_OBJC_HEADERS} ${CMAKE_BINARY_DIR}/objc-headers/objc SYMBOLIC)
include_directories(SYSTEM ${CMAKE_BINARY_DIR}/objc-headers)
