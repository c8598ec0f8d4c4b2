// The downloader's single sorted file, mapped and searched by bisection over byte offsets. The searches
// for all the hashes asked for go a step at a time side by side, and the pages of each step are asked of
// the kernel together before any is read: on a file that is not in the page cache (the real list is
// some 37 GB) the reads then overlap in the device's queue, where one search after another would wait
// out each page fault in turn, some 9,000 of them for 1,000 hashes in a 2 GB file.

#include <setjmp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <map>

#include "breach/breach_lines.h"

namespace breach {
namespace {

constexpr std::size_t kOrderSamples = 256;
constexpr std::size_t kNeighbours = 8;  // lines either side of where a hash would be
// A search whose range is down to this is read whole in one step, and ends there: one read of some
// pages costs a device about as much as one of a page, and saves the steps between.
constexpr std::size_t kLastStepBytes = 32 * 1024;
// What the end of a search reads beyond its range: the lines beside it, and the scans to line ends.
constexpr std::size_t kReach = (kNeighbours + 2) * kMaxLine;
// Between two known lines, the number of lines below a hash is binomial (SHA-1 values are uniform):
// each window reaches this many standard deviations either side of the place interpolation gives,
// and is read whole, as one range of pages. The first is a trade: a wider one reads more bytes for
// every search, a narrower one misses more often, and each miss costs a read. On a 2 GB list of
// uniform hashes, 1,000 searches read 17.8 MB in 1,730 reads with half a deviation, 23.5 MB in 1,480
// with one, 37.1 MB in 1,270 with two, and half a deviation was the quickest. A window that misses
// makes the line at its end the nearer known line, so the next is narrow in bytes, and is made
// surer; a third miss (hashes not spread evenly) leaves the search to bisection.
constexpr std::array<double, 3> kSpread{0.5, 3.0, 6.0};
constexpr std::size_t kNone = SIZE_MAX;  // no window

// A file cut shorter while it is mapped (rewritten in place by a download, say) raises SIGBUS where
// its pages are gone. While the mapping is read, that signal ends the reading with an error instead
// of the program. Nothing read needs undoing: every step leaves the searches' state whole.
// (The check reads the mapping on one thread, so one jump target serves.)
sigjmp_buf* cut_short_jump = nullptr;

extern "C" void on_cut_short(int) {
    siglongjmp(*cut_short_jump, 1);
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
            cut_short_jump = outer;
        }
    } restore{before, cut_short_jump};
    cut_short_jump = &jump;
    if (sigsetjmp(jump, 1) != 0) {
        throw BreachError(path + " was cut short while it was read; check again once it is whole");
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
            throw BreachError("cannot map " + path + ": " + std::strerror(errno));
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

// A line read: the leading 64 bits of its hash and where it starts.
struct Known {
    std::uint64_t bits;
    std::size_t at;
};

// One hash's bisection, a step at a time. The hash, if there, starts a line in [lo, hi), and lies
// between the lines `below` and `above`. A step reads a window about the place its value points to
// between them, in one range of pages: where the window holds the line, the search ends in that step;
// where it does not, its ends are lines nearer the hash, which aim the next window. Whatever each
// probe finds, [lo, hi) stays true: a window that misses only costs steps, never an answer.
struct Search {
    const HexHash* wanted;
    std::uint64_t* count;
    std::size_t lo, hi;
    Known below, above;
    std::size_t window_lo = kNone, window_hi = kNone;  // the window this step probes, if any
    std::size_t asked_from = 0, asked_to = 0;          // the bytes this step asked for
    std::size_t windows = 0;                           // windows aimed so far
    bool done = false;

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
        measure_lines();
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
        HexHash hash;
        std::size_t at, next;  // the start of its line and of the next
    };

    std::string path_;
    Mapping map_;
    const char* data_;
    std::size_t size_;
    ReadAhead ahead_;
    std::map<std::size_t, HexHash> read_;  // every line read, by offset, for the order checks
    std::vector<Sample> samples_;          // by offset, hence by hash
    double line_bytes_ = kMaxLine;         // the sampled lines' mean length

    void sample(std::size_t start) {
        std::uint64_t count = 0;
        HexHash hash{};
        const std::size_t next = read_line(start, count, &hash);
        samples_.push_back({hash, start, next});
    }

    void measure_lines() {
        std::size_t bytes = 0;
        for (const Sample& s : samples_) {
            bytes += s.next - s.at;
        }
        line_bytes_ = static_cast<double>(bytes) / static_cast<double>(samples_.size());
    }

    // Between the sampled lines on either side of the hash, and aimed there.
    Search start_search(const HexHash& wanted, std::uint64_t& count) const {
        const auto above = std::upper_bound(samples_.begin(), samples_.end(), wanted,
                                            [](const HexHash& h, const Sample& s) { return h < s.hash; });
        Search s{&wanted, &count, 0, size_, {0, 0}, {UINT64_MAX, size_}};
        if (above != samples_.begin()) {
            const Sample& below = *std::prev(above);
            s.lo = below.hash == wanted ? below.at : below.next;
            s.below = {leading_bits(below.hash), below.at};
        }
        if (above != samples_.end()) {
            s.hi = above->at;
            s.above = {leading_bits(above->hash), above->at};
        }
        aim(s);
        return s;
    }

    // The window about the place the hash's value points to, by linear interpolation between the
    // lines known either side of it. Their n lines between hold a binomial number below the hash, of
    // standard deviation sqrt(n p (1 - p)) lines for the fraction p of the way, n some span / line.
    void aim(Search& s) const {
        s.window_lo = s.window_hi = kNone;
        if (s.windows == kSpread.size() || !s.wide()) {
            return;  // bisection from here
        }
        const std::uint64_t bits = leading_bits(*s.wanted);  // not kept: the hash is wiped when done
        const std::uint64_t from = std::min(bits, s.above.bits) - std::min(bits, s.below.bits);
        const std::uint64_t width = s.above.bits - std::min(s.above.bits, s.below.bits);
        const double p = width > 0 ? static_cast<double>(from) / static_cast<double>(width) : 0.5;
        const double span = static_cast<double>(s.above.at - s.below.at);
        const double guess = static_cast<double>(s.below.at) + p * span;
        const double margin = kSpread[s.windows] * std::sqrt(span * line_bytes_ * p * (1 - p)) + 2 * kMaxLine;
        const auto within = [&](double at) {
            return std::clamp(static_cast<std::size_t>(std::max(at, 0.0)), s.lo, s.hi - 1);
        };
        s.window_lo = within(guess - margin);
        s.window_hi = within(guess + margin);
        ++s.windows;
    }

    // The bytes a probe at `pos` reads: the one before it, up to the end of the line after it.
    void plan_probe(std::size_t pos) { ahead_.add(pos, 1, 2 * kMaxLine); }

    // Bytes a search reads all of in one step, the lines beside them too.
    void ask(Search& s, std::size_t from, std::size_t to) {
        s.asked_from = from - std::min(from, kReach);
        s.asked_to = std::min(size_, to + kReach);
        ahead_.add(s.asked_from, 0, s.asked_to - s.asked_from);
    }

    // Whether what is left of a search, and the lines beside it, are in the bytes this step asked for.
    bool within_asked(const Search& s) const {
        return s.asked_to > 0 && s.lo - std::min(s.lo, kReach) >= s.asked_from &&
               std::min(size_, std::max(s.lo, s.hi) + kReach) <= s.asked_to;
    }

    void plan(Search& s) {
        if (!s.wide()) {
            ask(s, s.lo, s.hi);  // what is left, whole
        } else if (s.window_lo != kNone) {
            ask(s, s.window_lo, s.window_hi + 2 * kMaxLine);
        } else {
            s.asked_from = s.asked_to = 0;
            plan_probe(s.mid());
        }
    }

    void step(Search& s) {
        if (s.wide() && s.window_lo != kNone) {
            for (const std::size_t pos : {s.window_lo, s.window_hi}) {
                if (!s.done && pos >= s.lo && pos < s.hi) {
                    probe(s, pos);
                }
            }
            if (!s.done && !within_asked(s)) {
                aim(s);  // the line is outside the window: aim again from the nearer lines now known
            }
        } else if (s.wide()) {
            probe(s, s.mid());
        }
        if (!s.done && within_asked(s)) {
            while (!s.done && s.lo < s.hi) {
                probe(s, s.mid());
            }
            if (!s.done) {
                look_beside(s);
            }
            s.done = true;
        }
    }

    // One bisection step at `pos`, a byte in [lo, hi); the line read becomes the nearest known there.
    void probe(Search& s, std::size_t pos) {
        const std::size_t start = line_start_from(pos);
        if (start >= s.hi) {
            s.hi = pos;  // no line starts in [pos, hi)
            return;
        }
        std::uint64_t count = 0;
        HexHash hash{};
        const std::size_t next = read_line(start, count, &hash);
        if (hash == *s.wanted) {
            *s.count = count;
            s.done = true;
            return;
        }
        if (hash < *s.wanted) {
            s.lo = next;
            s.below = {leading_bits(hash), start};
            return;
        }
        s.hi = start;
        s.above = {leading_bits(hash), start};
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
            throw BreachError(path_ + " is not ordered by hash: " + at_byte(a) + " is not below " +
                              at_byte(b) + "; a bisection of it would give wrong answers");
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

}  // namespace breach
