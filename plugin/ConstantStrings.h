// The two CoreFoundation stand-ins the connection code needs. On this
// platform the service names are plain texts and the allocator is plain
// memory, so a "constant string" is an interned text that is never freed, and
// the default allocator is a word that holds null.
#pragma once

namespace orvex {

// A text that stays valid for the life of the process; the same pointer for
// equal texts. Null in, null out.
[[nodiscard]] const char* MakeConstantString(const char* text);

// The address of the allocator word (null: plain memory).
[[nodiscard]] void* const* DefaultAllocator();

} // namespace orvex
