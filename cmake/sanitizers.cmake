# PAIRWICK_SANITIZE: "address" (ASan + UBSan), "thread" (TSan) or empty.
set(PAIRWICK_SANITIZE "" CACHE STRING "Sanitizer build: address, thread or empty")
add_library(pairwick_options INTERFACE)
target_link_libraries(pairwick_options INTERFACE pairwick_warnings)
if(PAIRWICK_SANITIZE STREQUAL "address")
  target_compile_options(pairwick_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(pairwick_options INTERFACE -fsanitize=address,undefined)
elseif(PAIRWICK_SANITIZE STREQUAL "thread")
  target_compile_options(pairwick_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(pairwick_options INTERFACE -fsanitize=thread)
elseif(NOT PAIRWICK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown PAIRWICK_SANITIZE value: ${PAIRWICK_SANITIZE}")
endif()
if(NOT PAIRWICK_SANITIZE STREQUAL "" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12's flow analysis loses track of initialisation through the sanitizers' checks and
  # reports -Wmaybe-uninitialized inside <regex> and <optional>; plain builds keep the warning.
  target_compile_options(pairwick_options INTERFACE -Wno-maybe-uninitialized)
endif()
# What the test programs' own files link: in the sanitizer builds they are compiled without
# optimisation, since compiling them at -O1 costs more than their whole run; the code under test
# keeps -O1.
add_library(pairwick_test_options INTERFACE)
target_link_libraries(pairwick_test_options INTERFACE pairwick_options)
if(NOT PAIRWICK_SANITIZE STREQUAL "")
  target_compile_options(pairwick_test_options INTERFACE -O0)
endif()
