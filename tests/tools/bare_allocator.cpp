// An allocator with no malloc_usable_size of its own, put first with LD_PRELOAD in the wipe's test:
// the malloc family over the C library's, under names of its own.

#include <cstddef>

extern "C" {

void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) {
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    return __libc_realloc(block, size);
}
void free(void* block) {
    __libc_free(block);
}

}  // extern "C"
