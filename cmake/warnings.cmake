# Warnings as errors for every target of the project.
add_library(pairwick_warnings INTERFACE)
target_compile_options(pairwick_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
# g++ 12 at -O3 reports -Wrestrict inside libstdc++ for `"text" + std::string` (GCC bug 105329,
# fixed in 13): a false alarm about the library's own copy, which the optimised builds would
# otherwise fail on. The other builds keep the warning.
target_compile_options(pairwick_warnings INTERFACE
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<CONFIG:Release>>:-Wno-restrict>)
