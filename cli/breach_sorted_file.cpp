// The downloader's single sorted file, mapped and searched by bisection over byte offsets. The searches
// for all the hashes asked for go a step at a time side by side, and the pages of each step are asked of
// the kernel together before any is read: on a file that is not in the page cache (the real list is
// some 37 GB) the reads then overlap in the device's queue, where one search after another would wait
// out each page fault in turn, some 9,000 of them for 1,000 hashes in a 2 GB file.

#include <setjmp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <map>

#include "cli/breach_lines.h"
#include "cli/cli_error.h"

namespace cli::breach {
namespace {

constexpr std::size_t kOrderSamples = 256;
constexpr std::size_t kNeighbours = 8;  // lines either side of where a hash would be
// A search whose range is down to this is read whole in one step, and ends there: one read of some
// pages costs a device about as much as one of a page, and saves the steps between.
constexpr std::size_t kLastStepBytes = 32 * 1024;
// Between two known lines a bytes apart, a hash's line lies near where its value puts it by linear
// interpolation: SHA-1 values are uniform, so its rank among the n lines between is binomial, within
// sqrt(n)/2 lines either way as one standard deviation; for lines of at most 64 bytes that is at most
// 4 sqrt(a) bytes. The first window reaches that far either side of the guess (some 23 kB in all on
// a 2 GB file, which then holds most lines). A wider one costs every search more steps to spare the
// few that miss one or two: on a 2 GB list of uniform hashes, 1,000 searches read from the disk 3,700
// times with this window, 5,500 times with one four times as wide.
constexpr double kWindowPerRootByte = 4;
constexpr std::size_t kNone = SIZE_MAX;  // no window end to probe on that side

// A file cut shorter while it is mapped (rewritten in place by a download, say) raises SIGBUS where
// its pages are gone. While the mapping is read, that signal ends the reading with an error instead
// of the program. Nothing read needs undoing: every step leaves the searches' state whole.
thread_local sigjmp_buf* t_cut_short = nullptr;

extern "C" void on_cut_short(int) {
    siglongjmp(*t_cut_short, 1);
}

template <typename Reading>
void read_mapping(const std::string& path, const Reading& reading) {
    sigjmp_buf jump;
    struct sigaction ours {};
    struct sigaction before {};
    ours.sa_handler = on_cut_short;
    sigemptyset(&ours.sa_mask);
    ::sigaction(SIGBUS, &ours, &before);
    struct Restore {
        struct sigaction& before;
        sigjmp_buf* outer;
        ~Restore() {
            ::sigaction(SIGBUS, &before, nullptr);
            t_cut_short = outer;
        }
    } restore{before, t_cut_short};
    t_cut_short = &jump;
    if (sigsetjmp(jump, 1) != 0) {
        throw CliError(path + " was cut short while it was read; check again once it is whole");
    }
    reading();
}

// A file mapped read-only, unmapped when it goes.
struct Mapping {
    const char* data = nullptr;
    std::size_t size = 0;
    Mapping(const std::string& path, int fd, std::size_t bytes) : size(bytes) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            throw CliError("cannot map " + path + ": " + std::strerror(errno));
        }
        data = static_cast<const char*>(map);
        // A page fault reads its own page and no more: the searches ask for what they will read.
        ::madvise(map, size, MADV_RANDOM);
    }
    ~Mapping() { ::munmap(const_cast<char*>(data), size); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
};

// Pages about to be read, asked of the kernel all at once (MADV_WILLNEED starts their reads and
// returns), so that the page faults which follow mostly find them there or on their way.
class ReadAhead {
public:
    explicit ReadAhead(const Mapping& map)
        : map_(map), page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {}

    // The bytes from `before` ahead of `at` to `after` past it, as far as the file has them.
    void add(std::size_t at, std::size_t before, std::size_t after) {
        const std::size_t from = (at - std::min(at, before)) / page_ * page_;
        const std::size_t to = std::min(at + after, map_.size);
        if (from < to) {
            ranges_.emplace_back(from, to);
        }
    }

    void ask() {
        std::sort(ranges_.begin(), ranges_.end());
        for (std::size_t i = 0; i < ranges_.size();) {
            const std::size_t from = ranges_[i].first;
            std::size_t to = ranges_[i].second;
            for (++i; i < ranges_.size() && ranges_[i].first <= to; ++i) {
                to = std::max(to, ranges_[i].second);
            }
            // Advice only: where it is refused, the page faults read the same pages one at a time.
            ::madvise(const_cast<char*>(map_.data) + from, to - from, MADV_WILLNEED);
        }
        ranges_.clear();
    }

private:
    const Mapping& map_;
    std::size_t page_;
    std::vector<std::pair<std::size_t, std::size_t>> ranges_;
};

std::uint64_t leading_bits(const HexHash& hash) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const char c = hash[i];  // upper-case hex
        bits = bits << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return bits;
}

// One hash's bisection, a step at a time. The hash, if there, starts a line in [lo, hi). Its first
// step probes both ends of the window its value points to; where the line lies beyond one end, the
// next step probes twice as far out that way, until a window holds it. Whatever each probe finds,
// [lo, hi) stays true: a window that misses only costs steps, never an answer.
struct Search {
    const HexHash* wanted;
    std::uint64_t* count;
    std::size_t lo, hi;
    std::size_t window_lo, window_hi;  // window ends still to probe, or kNone
    std::size_t reach;                 // how far the next window moves out
    bool windowed = false, done = false;

    bool wide() const { return lo < hi && hi - lo > kLastStepBytes; }
    std::size_t mid() const { return lo + (hi - lo) / 2; }
};

class SortedFile final : public BreachList {
public:
    SortedFile(std::string path, int fd, std::size_t size)
        : path_(std::move(path)), map_(path_, fd, size), data_(map_.data), size_(size), ahead_(map_) {
        // The first and last lines, and lines spread evenly between: a file of another form or order
        // shows itself here, before any answer is given. They are where the searches start from, too.
        std::vector<std::size_t> places;
        for (std::size_t i = 1; i < kOrderSamples; ++i) {
            places.push_back(size_ / kOrderSamples * i);
            plan_probe(places.back());
        }
        ahead_.add(0, 0, 2 * kMaxLine);
        ahead_.add(size_, 2 * kMaxLine + 1, 0);
        ahead_.ask();
        read_mapping(path_, [&] {
            sample(0);
            sample(line_before(size_));
            for (const std::size_t place : places) {
                if (const std::size_t start = line_start_from(place); start < size_) {
                    sample(start);
                }
            }
        });
        std::sort(samples_.begin(), samples_.end(), [](auto& a, auto& b) { return a.at < b.at; });
        samples_.erase(
            std::unique(samples_.begin(), samples_.end(), [](auto& a, auto& b) { return a.at == b.at; }),
            samples_.end());
    }

    std::vector<std::uint64_t> counts(const std::vector<Sha1>& digests) override {
        const HexHashes wanted(digests);
        std::vector<std::uint64_t> out(wanted.hashes.size(), 0);
        std::vector<Search> searches;
        for (std::size_t i = 0; i < wanted.hashes.size(); ++i) {
            searches.push_back(start_search(wanted.hashes[i], out[i]));
        }
        // In the file's order, so that each step's reads go through it in one direction.
        std::sort(searches.begin(), searches.end(),
                  [](const Search& a, const Search& b) { return *a.wanted < *b.wanted; });
        const auto open = [](const Search& s) { return !s.done; };
        read_mapping(path_, [&] {
            for (auto left = searches.begin(); left != searches.end();
                 left = std::find_if(searches.begin(), searches.end(), open)) {
                for (auto s = left; s != searches.end(); ++s) {
                    if (!s->done) {
                        plan(*s);
                    }
                }
                ahead_.ask();
                for (auto s = left; s != searches.end(); ++s) {
                    if (!s->done) {
                        step(*s);
                    }
                }
            }
        });
        return out;
    }

private:
    struct Sample {
        std::uint64_t bits;  // the leading 64 bits of its hash
        std::size_t at;      // the start of its line
    };

    std::string path_;
    Mapping map_;
    const char* data_;
    std::size_t size_;
    ReadAhead ahead_;
    std::map<std::size_t, HexHash> read_;  // every line read, by offset, for the order checks
    std::vector<Sample> samples_;          // by offset, hence by hash

    void sample(std::size_t start) {
        std::uint64_t count = 0;
        HexHash hash{};
        read_line(start, count, &hash);
        samples_.push_back({leading_bits(hash), start});
    }

    Search start_search(const HexHash& wanted, std::uint64_t& count) const {
        const std::uint64_t bits = leading_bits(wanted);
        const auto above = std::upper_bound(samples_.begin(), samples_.end(), bits,
                                            [](std::uint64_t b, const Sample& s) { return b < s.bits; });
        const Sample below = above == samples_.begin() ? Sample{0, 0} : *std::prev(above);
        const Sample next = above == samples_.end() ? Sample{UINT64_MAX, size_} : *above;
        const double fraction = next.bits > below.bits ? static_cast<double>(bits - below.bits) /
                                                             static_cast<double>(next.bits - below.bits)
                                                       : 0;
        const std::size_t span = next.at - below.at;
        const std::size_t guess = below.at + static_cast<std::size_t>(fraction * static_cast<double>(span));
        const std::size_t margin =
            static_cast<std::size_t>(kWindowPerRootByte * std::sqrt(static_cast<double>(span))) +
            2 * kMaxLine;
        Search s{&wanted, &count, 0, size_, 0, 0, 2 * margin};
        s.window_lo = guess - std::min(guess, margin);
        s.window_hi = std::min(size_, guess + margin);
        return s;
    }

    // The bytes a probe at `pos` reads: the one before it, up to the end of the line after it.
    void plan_probe(std::size_t pos) { ahead_.add(pos, 1, 2 * kMaxLine); }

    void plan(const Search& s) {
        if (!s.windowed) {
            for (const std::size_t pos : {s.window_lo, s.window_hi}) {
                if (pos != kNone) {
                    plan_probe(pos);
                }
            }
        } else if (s.wide()) {
            plan_probe(s.mid());
        } else {
            ahead_.add(s.lo, (kNeighbours + 1) * kMaxLine,
                       (s.lo < s.hi ? s.hi - s.lo : 0) + (kNeighbours + 2) * kMaxLine);
        }
    }

    void step(Search& s) {
        if (!s.windowed) {
            step_window(s);
        } else if (s.wide()) {
            probe(s, s.mid());
        } else {
            while (!s.done && s.lo < s.hi) {
                probe(s, s.mid());
            }
            if (!s.done) {
                look_beside(s);
            }
            s.done = true;
        }
    }

    void step_window(Search& s) {
        s.windowed = true;
        if (s.window_lo >= s.lo && s.window_lo < s.hi && probe(s, s.window_lo) == Side::below &&
            s.window_lo > 0) {
            s.window_hi = kNone;  // the line is before the window
            s.window_lo -= std::min(s.window_lo, s.reach);
        } else if (!s.done && s.window_hi >= s.lo && s.window_hi < s.hi &&
                   probe(s, s.window_hi) == Side::above && s.lo < s.hi) {
            s.window_lo = kNone;  // the line is after the window
            s.window_hi = std::min(size_, s.window_hi + s.reach);
        } else {
            return;
        }
        s.reach *= 2;
        s.windowed = false;
    }

    enum class Side { found, below, above };  // where the hash is from the probe

    // One bisection step at `pos`, a byte in [lo, hi).
    Side probe(Search& s, std::size_t pos) {
        const std::size_t start = line_start_from(pos);
        if (start >= s.hi) {
            s.hi = pos;  // no line starts in [pos, hi)
            return Side::below;
        }
        std::uint64_t count = 0;
        HexHash hash{};
        const std::size_t next = read_line(start, count, &hash);
        if (hash == *s.wanted) {
            *s.count = count;
            s.done = true;
            return Side::found;
        }
        if (hash < *s.wanted) {
            s.lo = next;
            return Side::above;
        }
        s.hi = start;
        return Side::below;
    }

    // Absent by the bisection. The lines around the place it would have are read too and checked
    // against each other: a hash up to kNeighbours lines from its place is still found.
    void look_beside(Search& s) {
        std::uint64_t count = 0;
        HexHash hash{};
        for (std::size_t i = 0, at = s.lo; i <= kNeighbours && at < size_; ++i) {
            at = read_line(at, count, &hash);
            if (hash == *s.wanted) {
                *s.count = count;
                return;
            }
        }
        for (std::size_t i = 0, at = s.lo; i < kNeighbours && at > 0; ++i) {
            at = line_before(at);
            read_line(at, count, &hash);
            if (hash == *s.wanted) {
                *s.count = count;
                return;
            }
        }
    }

    const char* find_newline(std::size_t from, std::size_t to) const {
        return static_cast<const char*>(std::memchr(data_ + from, '\n', to - from));
    }

    // The first line start at or after pos (size_ past the last line).
    std::size_t line_start_from(std::size_t pos) const {
        if (pos == 0 || data_[pos - 1] == '\n') {
            return pos;
        }
        const std::size_t to = std::min(pos + kMaxLine, size_);
        if (const char* nl = find_newline(pos, to)) {
            return static_cast<std::size_t>(nl - data_) + 1;
        }
        if (to < size_) {
            malformed(path_, "byte " + std::to_string(pos) + " is in a line longer than any SHA1:COUNT line");
        }
        return size_;
    }

    // The start of the line that ends just before `start` (a line start above 0).
    std::size_t line_before(std::size_t start) const {
        std::size_t end = start;
        if (end > 0 && data_[end - 1] == '\n') {
            --end;  // the line's own end
        }
        std::size_t begin = end;
        while (begin > 0 && data_[begin - 1] != '\n') {
            if (end - begin > kMaxLine) {
                malformed(path_,
                          "byte " + std::to_string(begin) + " is in a line longer than any SHA1:COUNT line");
            }
            --begin;
        }
        return begin;
    }

    // Parses and checks the line at `start`; returns where the next begins and its hash by reference.
    std::size_t read_line(std::size_t start, std::uint64_t& count, HexHash* hash_out = nullptr) {
        const std::size_t to = std::min(start + kMaxLine, size_);
        const char* nl = find_newline(start, to);
        if (nl == nullptr && to < size_) {
            malformed(path_, at_byte(start) + " is longer than any SHA1:COUNT line");
        }
        const std::size_t end = nl ? static_cast<std::size_t>(nl - data_) : size_;
        HexHash hash{};
        if (!parse_line({data_ + start, end - start}, kHexDigits, hash, count)) {
            malformed(path_, at_byte(start) + " is not SHA1:COUNT (40 hex digits, a colon, a count)");
        }
        check_order(start, hash);
        if (hash_out) {
            *hash_out = hash;
        }
        return nl ? end + 1 : size_;
    }

    void check_order(std::size_t start, const HexHash& hash) {
        const auto [it, inserted] = read_.emplace(start, hash);
        const auto out_of_order = [&](std::size_t a, std::size_t b) {
            throw CliError(path_ + " is not ordered by hash: " + at_byte(a) + " is not below " + at_byte(b) +
                           "; a bisection of it would give wrong answers");
        };
        if (it != read_.begin() && !(std::prev(it)->second < hash)) {
            out_of_order(std::prev(it)->first, start);
        }
        if (std::next(it) != read_.end() && !(hash < std::next(it)->second)) {
            out_of_order(start, std::next(it)->first);
        }
    }
};

}  // namespace

std::unique_ptr<BreachList> open_sorted_file(const std::string& path, int fd, std::size_t size) {
    return std::make_unique<SortedFile>(path, fd, size);
}

}  // namespace cli::breach
