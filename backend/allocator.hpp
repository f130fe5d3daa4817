// How the programs ask the C library to manage their memory.
#pragma once

namespace pairwick {

// Every block of 128 KiB or more gets pages of its own, given back to the system when freed.
// glibc otherwise raises that threshold each time such a block is freed, so a scan's large
// lists (a few per candidate file) land in the heap, and the holes they leave stay resident.
void give_large_blocks_back();

}  // namespace pairwick
