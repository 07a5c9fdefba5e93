// Advice to the system about memory the program is about to fill: fewer,
// cheaper page faults for large buffers.
#pragma once

#include <cstddef>

namespace tessaro {

// Tells the system that [data, data + size), memory of the caller's own that
// is about to be filled, is best backed by large pages: one page fault then
// brings in megabytes instead of 4 KiB. Only for buffers of several megabytes.
void AdviseLargePages(void* data, size_t size);

// Backs the whole pages inside [data, data + size) with memory now, in one
// call, instead of one page fault per 4 KiB page as the buffer is written: a
// fault costs far more than the page itself, most of all in a virtual
// machine. The content is unchanged. Buffers below 64 KiB are left alone (their
// pages are mostly in use already), and where the system cannot do this it
// does nothing.
void PrepareForWriting(void* data, size_t size);

}  // namespace tessaro
