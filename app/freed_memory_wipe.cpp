// Every heap block of the program is wiped before it goes back to the allocator. Passwords pass
// through many hands on their way, most of them Qt's: key events, a field's text and its undo
// history, layout caches, the record list's rows, the prompts, UTF-8 and UTF-16 temporaries. None
// of them wipes what it frees, so a freed secret would stay readable in the process's memory (a core
// image, a swap page, a debugger) until the allocator happens to reuse the block. Wiping at free()
// reaches them all, whichever library freed them.
//
// These definitions take the place of the C library's free, realloc and reallocarray for the whole
// process (operator delete ends in free). Allocation itself stays the C library's. Not built with the
// sanitizers, which bring their own allocator.

#include <malloc.h>
#include <string.h>

#include <cerrno>
#include <cstddef>

extern "C" {

// The C library's own entry points, which the definitions below wrap.
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);

void free(void* block) noexcept {
    if (block)
        explicit_bzero(block, malloc_usable_size(block));
    __libc_free(block);
}

// The C library's realloc would free a moved block, or the cut-off tail of a shrunk one, unwiped:
// a block that still fits stays where it is, and a moved one is copied and then freed through free().
void* realloc(void* block, std::size_t size) noexcept {
    if (!block)
        return __libc_malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    const std::size_t usable = malloc_usable_size(block);
    if (size <= usable)
        return block;
    void* moved = __libc_malloc(size);
    if (!moved)
        return nullptr;
    memcpy(moved, block, usable);
    free(block);
    return moved;
}

void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept {
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, total);
}

}  // extern "C"
