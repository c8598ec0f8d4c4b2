// Every heap block of the program is wiped before it goes back to the allocator. Passwords pass
// through many hands on their way, most of them Qt's: key events, a field's text and its undo
// history, layout caches, the record list's rows, the prompts, UTF-8 and UTF-16 temporaries. None
// of them wipes what it frees, so a freed secret would stay readable in the process's memory (a core
// image, a swap page, a debugger) until the allocator happens to reuse the block. Wiping at free()
// reaches them all, whichever library freed them.
//
// These definitions take the place of free, realloc, reallocarray, the sized frees and operator
// delete for the whole process. They wrap whatever allocator the process runs on: the
// next definition of free after this program's (the C library's, or one put first with LD_PRELOAD),
// and that allocator's own malloc and malloc_usable_size. A block is wiped while it is still the
// program's, over its usable part only, so nothing the allocator keeps for itself (headers, free
// lists, guard bytes) is ever written: its own checks, of a double free above all, still see what
// they expect. Not built with the sanitizers, which bring their own allocator.

#include <dlfcn.h>
#ifdef __GLIBC__
#include <gnu/libc-version.h>
#endif
#include <link.h>
#include <malloc.h>
#include <sched.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

using FreeFunction = void (*)(void*);
using ReallocFunction = void* (*)(void*, std::size_t);
using UsableSizeFunction = std::size_t (*)(void*);

// What is known of the allocator underneath, found on first use.
struct NextAllocator {
    FreeFunction free = nullptr;
    ReallocFunction realloc = nullptr;
    // The allocator's own malloc_usable_size; null where it has none, and then nothing is wiped.
    UsableSizeFunction usable_size = nullptr;
    // glibc's own allocator, whose block layout the wipe may read (see glibc_block below).
    bool glibc = false;
    // glibc's thread cache writes a per-process key into bytes 8-15 of every block it takes in, and
    // takes a freed block that bears it for a double free; 0 where no such key was seen.
    std::uint64_t cache_key = 0;
    std::uintptr_t page = 4096;
};

NextAllocator next;
std::atomic<FreeFunction> ready{nullptr};  // next.free once all of `next` is set

constexpr std::uint64_t kFill = 0xa5a5a5a5a5a5a5a5;

// The key glibc's thread cache writes into a block it takes in: two blocks of different sizes, filled
// with a known pattern, freed, read again. The same new value in both is the key; under any other
// allocator the bytes keep the pattern (or hold unrelated links) and no key is used.
std::uint64_t learn_cache_key(FreeFunction next_free) {
    std::uint64_t seen[2] = {};
    for (std::size_t i = 0; i < 2; ++i) {
        auto* block = static_cast<unsigned char*>(malloc(24 + 16 * i));
        if (!block)
            return 0;
        memset(block, 0xa5, 24 + 16 * i);
        next_free(block);
        memcpy(&seen[i], block + 8, sizeof seen[i]);  // read as the allocator's own check reads it
    }
    return seen[0] == seen[1] && seen[0] != kFill && seen[0] != 0 ? seen[0] : 0;
}

// The version the C library gives its malloc family on this machine. A debugging allocator of the C
// library (libc_malloc_debug.so) defines them under that version only, where a plain lookup by
// name does not find them.
#if defined(__GLIBC__) && defined(__x86_64__)
constexpr const char* kMallocVersion = "GLIBC_2.2.5";
#elif defined(__GLIBC__) && (defined(__aarch64__) || defined(__powerpc64__))
constexpr const char* kMallocVersion = "GLIBC_2.17";
#else
constexpr const char* kMallocVersion = nullptr;
#endif

// The loaded object that holds `address`; null if none.
const link_map* object_of(void* address) {
    Dl_info info{};
    link_map* object = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP))
        return nullptr;
    return object;
}

// The definition of `name` that this program's own references would have bound to, had it none:
// the first after it in load order, whether defined under a version or without one.
void* next_definition(const char* name) {
    void* plain = dlsym(RTLD_NEXT, name);
    void* versioned = kMallocVersion ? dlvsym(RTLD_NEXT, name, kMallocVersion) : nullptr;
    if (!plain || !versioned || plain == versioned)
        return plain ? plain : versioned;
    const link_map* plain_object = object_of(plain);
    for (const link_map* m = object_of(versioned); m; m = m->l_next) {
        if (m == plain_object)
            return versioned;
    }
    return plain;
}

// Whether `address` lies in the C library itself: glibc, whose block layout the wipe may read.
bool in_glibc(void* address) {
#ifdef __GLIBC__
    const link_map* object = object_of(address);
    return object && object == object_of(reinterpret_cast<void*>(&gnu_get_libc_version));
#else
    (void)address;
    return false;
#endif
}

// Finds the allocator underneath, once for the process: another thread that comes meanwhile waits.
// Returns null to the thread doing it if the lookup itself frees a block (that one is left unfreed).
FreeFunction set_up() {
    // Initial-exec: this code is always part of the program itself, and the general model would
    // call into the dynamic loader (and make the program depend on it by name).
    static thread_local bool busy __attribute__((tls_model("initial-exec"))) = false;
    static std::atomic_flag taken = ATOMIC_FLAG_INIT;
    if (busy)
        return nullptr;
    if (taken.test_and_set(std::memory_order_acquire)) {
        while (!ready.load(std::memory_order_acquire))
            sched_yield();
        return ready.load(std::memory_order_acquire);
    }
    busy = true;
    auto next_free = reinterpret_cast<FreeFunction>(next_definition("free"));
    next.realloc = reinterpret_cast<ReallocFunction>(next_definition("realloc"));
    if (!next_free || !next.realloc) {
        std::fputs("tessarine: no allocator found under the freed-memory wipe\n", stderr);
        std::abort();
    }
    // An allocator without a malloc_usable_size of its own would have its blocks measured by the C
    // library's, which knows nothing of them: then nothing can be wiped.
    void* usable_size = next_definition("malloc_usable_size");
    if (usable_size && object_of(usable_size) == object_of(reinterpret_cast<void*>(next_free)))
        next.usable_size = reinterpret_cast<UsableSizeFunction>(usable_size);
    else
        std::fputs("tessarine: freed memory is not wiped: the allocator has no malloc_usable_size\n", stderr);
    next.glibc = in_glibc(reinterpret_cast<void*>(next_free));
    next.page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    next.cache_key = learn_cache_key(next_free);
    next.free = next_free;
    ready.store(next_free, std::memory_order_release);
    busy = false;
    return next_free;
}

FreeFunction next_free() {
    const FreeFunction f = ready.load(std::memory_order_acquire);
    return f ? f : set_up();
}

// glibc keeps a block's size just before it, with a flag for a block mapped on its own. Its free()
// refuses a pointer that is misaligned or whose size is implausible ("free(): invalid pointer"): such
// a block is passed on untouched so that glibc reports it, rather than sized and wiped by us. So is a
// block that reaches to the end of the main heap (the program's break): only the free space at its
// end does, which a block freed twice has been merged into ("double free or corruption (top)"), and
// measuring it would read the size word of a block after it, past the end of the heap.
struct GlibcBlock {
    bool plausible = false;
    bool mapped = false;  // given back to the kernel by munmap when freed: nothing left to wipe
};
GlibcBlock glibc_block(const void* block) {
    constexpr std::uintptr_t kAlign = 2 * sizeof(std::size_t);
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    if (at % kAlign != 0)
        return {};
    std::size_t word = 0;
    memcpy(&word, static_cast<const unsigned char*>(block) - sizeof word, sizeof word);
    const std::size_t size = word & ~std::size_t{7};
    if (size < 2 * kAlign || size % kAlign != 0 || at - kAlign > UINTPTR_MAX - size)
        return {};
    const bool mapped = (word & 2) != 0;
    const auto heap_end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t start = at - kAlign;
    if (!mapped && start < heap_end && heap_end - start < size + kAlign)
        return {};
    return {true, mapped};
}

// Zeroes [block, block + size). The whole pages of a huge block are handed back to the kernel instead
// (MADV_DONTNEED: they read as zeros afterwards, take no memory until written again, and leave no copy
// in swap), so that wiping a huge block that was never written does not first bring it into memory.
// Only past the size from which glibc always maps a block on its own (and then unmaps it, unwiped):
// for smaller blocks, pages handed back and taken again cost more than writing zeros.
constexpr std::size_t kPagesFrom = std::size_t{32} << 20;
void wipe(void* block, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(block);
    if (size >= kPagesFrom) {
        const auto at = reinterpret_cast<std::uintptr_t>(bytes);
        const std::uintptr_t first = (at + next.page - 1) & ~(next.page - 1);
        const std::uintptr_t last = (at + size) & ~(next.page - 1);
        auto* pages = bytes + (first - at);
        if (last > first && madvise(pages, last - first, MADV_DONTNEED) == 0) {
            explicit_bzero(bytes, first - at);
            explicit_bzero(pages + (last - first), at + size - last);
            return;
        }
    }
    explicit_bzero(bytes, size);
}

// Wipes a block about to be freed, unless the allocator is to see it as it is: a pointer glibc will
// refuse, a block glibc unmaps, a block already in glibc's thread cache (a double free).
void wipe_before_free(void* block) {
    if (!next.usable_size)
        return;
    if (next.glibc) {
        const GlibcBlock b = glibc_block(block);
        if (!b.plausible || b.mapped)
            return;
    }
    // Looked at before the block is measured: glibc's debugging allocator takes a question about a
    // freed block for corruption, and would report that instead of the double free. Every block of an
    // allocator with this key has at least 24 usable bytes.
    if (next.cache_key) {
        std::uint64_t mark = 0;
        memcpy(&mark, static_cast<unsigned char*>(block) + 8, sizeof mark);
        if (mark == next.cache_key)
            return;
    }
    wipe(block, next.usable_size(block));
}

// A block that grows is given at least twice its old size, so that growing in small steps copies each
// byte a few times in all, not once a step.
std::size_t grown_size(std::size_t usable, std::size_t size) {
    return std::max(size, usable <= SIZE_MAX / 2 ? 2 * usable : size);
}

}  // namespace

extern "C" {

void free(void* block) noexcept {
    if (!block)
        return;
    const FreeFunction f = next_free();
    if (!f)
        return;
    wipe_before_free(block);
    f(block);
}

// The allocator's own realloc would free a moved block, or the cut-off tail of a shrunk one, unwiped.
// Here a block that still fits stays where it is; one that shrinks below half its size, or grows, is
// copied into a new block and the old one freed through free() above. A block glibc mapped on its
// own is left to glibc's realloc, which moves its pages with mremap (no copy stays behind) and gives
// a cut-off tail straight back to the kernel.
void* realloc(void* block, std::size_t size) noexcept {
    if (!block)
        return malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    if (!next_free())
        return nullptr;
    if (!next.usable_size)
        return next.realloc(block, size);
    if (next.glibc) {
        const GlibcBlock b = glibc_block(block);
        if (!b.plausible)
            return next.realloc(block, size);  // for glibc to report
        if (b.mapped) {
            const std::size_t usable = next.usable_size(block);
            void* moved = size > usable ? next.realloc(block, grown_size(usable, size)) : nullptr;
            return moved ? moved : next.realloc(block, size);
        }
    }
    // A block the allocator does not know (tcmalloc, for one, is handed blocks the C library made
    // before it took over) has no size to copy by: the allocator's realloc deals with it as it can.
    const std::size_t usable = next.usable_size(block);
    if (usable == 0)
        return next.realloc(block, size);
    if (size <= usable && size >= usable / 2)
        return block;
    void* moved = size > usable ? malloc(grown_size(usable, size)) : nullptr;
    if (!moved)
        moved = malloc(size);
    if (!moved)
        return size <= usable ? block : nullptr;
    memcpy(moved, block, std::min(size, usable));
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

// C23's sized frees, which a newer C library would otherwise serve past the wipe.
void free_sized(void* block, std::size_t) noexcept {
    free(block);
}

void free_aligned_sized(void* block, std::size_t, std::size_t) noexcept {
    free(block);
}

}  // extern "C"

// operator delete, in every form: the library behind operator new may bring its own (jemalloc and
// tcmalloc do), which would free past the wipe. Each one ends in free() above.
void operator delete(void* block) noexcept {
    free(block);
}
void operator delete[](void* block) noexcept {
    free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    free(block);
}
