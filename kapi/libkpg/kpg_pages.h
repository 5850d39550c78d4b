// Backing of fresh memory ahead of its first writes.
#pragma once

#include <cstddef>

// Backs the pages wholly inside a block about to be written whole in one
// call: each first write to a fresh page is a fault of its own, and on a
// virtual machine the faults cost more than the writing. Where the call is
// not known or fails, the pages are backed as they are written.
void kpgBackPages(const void *first, size_t bytes);
