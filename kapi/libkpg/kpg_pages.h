// Backing of fresh memory ahead of its first writes.
#pragma once

#include <cstddef>

// Backs the pages wholly inside a block about to be written whole in one
// call: each first write to a fresh page is a fault of its own, and on a
// virtual machine the faults cost more than the writing. Where the call is
// not known or fails, the pages are backed as they are written.
void kpgBackPages(const void *first, size_t bytes);

// As kpgBackPages, with the system's large pages where it hands them out on
// request, for the large pages wholly inside the block: a list read at
// random all over its length (a mesh's triangles as a decimation works on
// them) then takes one address translation for each large page rather
// than for each small one, and those no longer fit the processor's cache
// of them.
void kpgBackLargePages(const void *first, size_t bytes);
