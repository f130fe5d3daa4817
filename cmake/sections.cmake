# Every function and datum in a section of its own, and the linker leaves out what nothing uses:
# a program with less in it maps fewer pages in each run (resident memory, docs/benchmarks.md).
add_library(pairwick_sections INTERFACE)
target_compile_options(pairwick_sections INTERFACE -ffunction-sections -fdata-sections)
target_link_options(pairwick_sections INTERFACE LINKER:--gc-sections)
target_link_libraries(pairwick_options INTERFACE pairwick_sections)
