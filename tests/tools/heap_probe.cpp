// A small program on the freed-memory wipe, as the two programs run on it, for the wipe's test.
//
//   heap_probe double-free SIZE   frees a block of SIZE bytes twice, then takes two blocks of its size;
//                                 prints whether they are one ("two owners"): the allocator should
//                                 have stopped it first
//   heap_probe double-free SIZE top   the same with nothing after the block, which glibc merges into
//                                 the free space at the end of its heap when it is first freed
//   heap_probe secrets       puts a secret into blocks of many sizes, through malloc, calloc, realloc
//                            growing and shrinking, operator new and a huge block; frees them all but
//                            one; then counts the secret in its own writable memory: 1 (the live
//                            block) when every freed copy was wiped

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// The secret, kept inverted so that neither the program file nor this array holds it.
constexpr std::array<unsigned char, 20> kInverted = [] {
    constexpr char plain[] = "heap-probe-secret-7Q";
    std::array<unsigned char, 20> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<unsigned char>(~plain[i]);
    return out;
}();

void put_secret(void* block, std::size_t offset = 0) {
    auto* bytes = static_cast<volatile unsigned char*>(block) + offset;
    for (std::size_t i = 0; i < kInverted.size(); ++i)
        bytes[i] = static_cast<unsigned char>(~kInverted[i]);
}

bool secret_at(const unsigned char* at) {
    for (std::size_t i = 0; i < kInverted.size(); ++i) {
        if (static_cast<unsigned char>(~at[i]) != kInverted[i])
            return false;
    }
    return true;
}

int double_free(std::size_t size, bool into_top) {
    // A first free, as any program has made long before: the wipe then finds the allocator (taking
    // blocks of its own) before the block is taken, not between it and the free space after it.
    void* volatile first = std::malloc(1);
    std::free(first);
    void* volatile block = std::malloc(size);
    // Unless asked for, a block after it keeps it from joining the free space after it: one too large
    // for glibc's thread cache, which could hand out a block from before it instead.
    void* volatile after = into_top ? nullptr : std::malloc(2048);
    std::free(block);
    std::free(block);
    void* a = std::malloc(size);
    void* b = std::malloc(size);
    std::free(after);
    std::printf(a == b ? "two owners\n" : "two blocks\n");
    return a == b ? 1 : 0;
}

// Every copy of the secret in the process's writable mappings, read through /proc/self/mem into a
// buffer of its own that is not searched.
int count_secret() {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    auto* buffer = static_cast<unsigned char*>(
        mmap(nullptr, kChunk + kInverted.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (buffer == MAP_FAILED || mem < 0)
        return -1;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int found = 0;
    while (std::getline(maps, line)) {
        unsigned long begin = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, perms) != 3 || perms[1] != 'w' ||
            begin == reinterpret_cast<unsigned long>(buffer))
            continue;
        for (unsigned long at = begin; at < end; at += kChunk) {
            const std::size_t want = std::min<std::size_t>(kChunk + kInverted.size() - 1, end - at);
            const ssize_t got = ::pread(mem, buffer, want, static_cast<off_t>(at));
            for (ssize_t i = 0; got > 0 && i + static_cast<ssize_t>(kInverted.size()) <= got &&
                                i < static_cast<ssize_t>(kChunk);
                 ++i)
                found += secret_at(buffer + i);
        }
    }
    ::close(mem);
    return found;
}

int secrets() {
    for (std::size_t size : {20, 24, 40, 100, 1000, 4000, 70000, 300000, 3 << 20}) {
        void* block = std::malloc(size);
        put_secret(block, size - kInverted.size());
        put_secret(block);
        std::free(block);
    }
    for (std::size_t size : {64, 5000, 1 << 20}) {
        void* block = std::calloc(1, size);
        put_secret(block, size / 2);
        std::free(block);
    }
    // A block that grows step by step, moving now and then, and one cut short twice.
    void* grown = std::malloc(32);
    put_secret(grown);
    for (std::size_t size = 64; size <= (std::size_t{8} << 20); size *= 3)
        grown = std::realloc(grown, size);
    std::free(grown);
    auto* shrunk = static_cast<unsigned char*>(std::malloc(std::size_t{2} << 20));
    put_secret(shrunk, std::size_t{1} << 20);
    put_secret(shrunk, 4000);
    shrunk = static_cast<unsigned char*>(std::realloc(shrunk, 8000));
    shrunk = static_cast<unsigned char*>(std::realloc(shrunk, 100));
    std::free(shrunk);
    {
        std::string text(200, 'x');
        put_secret(text.data(), 50);
    }
    auto object = std::make_unique<std::array<unsigned char, 48>>();
    put_secret(object->data());
    object.reset();

    void* live = std::malloc(64);
    put_secret(live);
    const int found = count_secret();
    std::printf("%d\n", found);
    std::free(live);
    return found == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "double-free" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "top")))
        return double_free(std::strtoul(argv[2], nullptr, 10), argc == 4);
    if (mode == "secrets")
        return secrets();
    std::fputs("usage: heap_probe double-free SIZE [top] | secrets\n", stderr);
    return 2;
}
