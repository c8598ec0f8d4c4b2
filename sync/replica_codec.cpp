/*
 * Turns replica states into bytes and back, in two forms: a shared snapshot, whose instances carry
 * their values, and a committed state, whose instances carry none but are followed by the row and
 * value digest of each record. Writer and Reader share one encoding of numbers and length-prefixed
 * texts, and Reader throws DamagedState on input that breaks its rules. The version vector,
 * removed content dots and profiles come before the instances, so each instance can be checked and
 * handed on as it is decoded. join_shared relies on this to feed a Joining, and changes the target
 * only once all the bytes have been read.
 */
#include "sync/replica_codec.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "sync/snapshot_names.h"
#include "sync/sync_files.h"

namespace folder_sync {
namespace {

// The magic is the first text of each form, so bytes of one form are refused when read as the
// other.
constexpr std::string_view kSharedMagic = "tessarine-replica";
constexpr std::string_view kCommittedMagic = "tessarine-sync-state";
constexpr std::uint64_t kLayout = 1;

// Writes into a string, or, given a sink, hands the bytes on a piece at a time, so that a state's
// encoding need not be held whole.
class Writer {
public:
    Writer() = default;
    // The sink is kept by pointer and must outlive the writer.
    explicit Writer(const ByteSink* sink) : sink_(sink) {}

    // Seven bits to a byte, lowest first, with the high bit set while more follow: 300 becomes
    // 0xAC 0x02. The loop tests at its end so that zero still writes one byte.
    void number(std::uint64_t v) {
        do {
            const auto low = static_cast<char>(v & 0x7f);
            v >>= 7;
            out_ += v ? static_cast<char>(low | 0x80) : low;
        } while (v);
    }
    void text(std::string_view s) {
        number(s.size());
        out_ += s;
        // Checked after the whole text is appended, so a piece may be larger than kPiece. What is
        // left below that size goes out only with a closing flush.
        if (sink_ && out_.size() >= kPiece) {
            flush();
        }
    }
    // Needs a sink; text tests for one before it calls this.
    void flush() {
        (*sink_)(out_);
        out_.clear();
    }
    void dot(const Dot& d) {
        text(d.origin.view());
        number(d.counter);
    }
    // Room for a state with its values, so that the bytes are not copied as they grow.
    void reserve(const ReplicaState& s) {
        // A dot takes at most 43 bytes: one of length, 32 of origin and 10 of counter. Profiles
        // are not counted; too low an estimate only makes the string grow.
        std::size_t size = 64 + s.seen.size() * 48 + s.removed_content.size() * 10;
        for (const auto& [dot, instance] : s.instances) {
            size += 64 + instance.value.service.size() + instance.value.username_token.size() +
                    instance.value.password_token.size() + instance.replaces.size() * 48;
        }
        out_.reserve(size);
    }
    std::string take() { return std::move(out_); }

private:
    static constexpr std::size_t kPiece = 64 * 1024;
    const ByteSink* sink_ = nullptr;
    std::string out_;
};

// Reads from a view, so the bytes must outlive the Reader and each view that text_view returns.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    std::uint64_t number() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos_ == in_.size()) {
                fail("it ends inside a number");
            }
            const auto byte = static_cast<std::uint8_t>(in_[pos_++]);
            // Nine bytes have given 63 bits, so the tenth has room for one more; a larger value
            // would overflow or announce an eleventh byte.
            if (shift == 63 && byte > 1) {
                fail("a number is too large");
            }
            v |= std::uint64_t{byte & 0x7fu} << shift;
            if (!(byte & 0x80)) {
                return v;
            }
        }
        fail("a number is too long");
    }
    // A count of items each taking at least one byte: never more than the bytes left.
    std::uint64_t count() {
        const std::uint64_t n = number();
        if (n > in_.size() - pos_) {
            fail("a count is larger than what follows");
        }
        return n;
    }
    std::string_view text_view() {
        const std::uint64_t n = number();
        // Compared with the bytes left, not by adding to pos_, where a huge length could wrap
        // round.
        if (n > in_.size() - pos_) {
            fail("a text runs past the end");
        }
        const std::string_view s = in_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    std::string text() { return std::string(text_view()); }
    Dot dot() {
        const std::string_view origin = text_view();
        const std::uint64_t counter = number();
        // Checked before the Dot is built, as Origin answers an overlong text with
        // std::length_error and not with DamagedState.
        if ((origin != kContentOrigin && !is_vault_id(origin)) || counter == 0) {
            fail("an instance is named wrongly");
        }
        return Dot{origin, counter};
    }
    void magic(std::string_view expected) {
        if (text() != expected || number() != kLayout) {
            fail("not a state of this layout");
        }
    }
    void end() const {
        if (pos_ != in_.size()) {
            fail("something follows the state");
        }
    }
    [[noreturn]] static void fail(const std::string& why) { throw DamagedState(why); }

private:
    std::string_view in_;
    std::size_t pos_ = 0;
};

// The state; with `values` false, its instances without their values.
void write_state(Writer& w, const ReplicaState& s, bool values) {
    // read_skeleton and read_instances take the parts back in exactly this order; a change here
    // needs the same change there and a new kLayout.
    w.number(s.seen.size());
    for (const auto& [origin, counter] : s.seen) {
        w.text(origin);
        w.number(counter);
    }
    w.number(s.removed_content.size());
    for (const Dot& d : s.removed_content) {
        // The origin is left out, since these dots all have the content origin; read_skeleton puts
        // it back.
        w.number(d.counter);
    }
    std::map<std::string_view, std::uint64_t> index;
    w.number(s.profiles.size());
    for (const auto& [name, tokens] : s.profiles) {
        // Profiles are numbered in map order from 0, so with "ann" and "bob" an instance of "bob"
        // writes 1 in place of the name.
        index.emplace(name, index.size());
        w.text(name);
        w.number(tokens.size());
        for (const std::string& token : tokens) {
            w.text(token);
        }
    }
    w.number(s.instances.size());
    for (const auto& [dot, instance] : s.instances) {
        w.dot(dot);
        // Throws std::out_of_range if an instance names a profile that the state does not list.
        w.number(index.at(instance.profile));
        if (values) {
            w.text(instance.value.service);
            w.text(instance.value.username_token);
            w.text(instance.value.password_token);
        }
        w.number(instance.replaces.size());
        for (const Dot& r : instance.replaces) {
            w.dot(r);
        }
    }
}

// Inserts into a map or set whose keys must come once each.
template <typename Container, typename... Item>
void insert_once(Container& c, Item&&... item) {
    if (!c.emplace(std::forward<Item>(item)...).second) {
        Reader::fail("an entry comes twice");
    }
}

// What of the instances is decoded: a committed state's without their values, a snapshot's whole but
// those held apart, which are told as their dots alone.
struct Wanted {
    bool values = true;
    const HeldApart* apart = nullptr;
    // Without a HeldApart, or with an empty `holds`, every instance is decoded whole.
    bool whole(const Dot& dot) const { return !(apart && apart->holds && apart->holds(dot)); }
};

// A state's version vector, removed content dots and profiles, which come before its instances; and
// the profiles' names, by the index the instances name them with.
struct Skeleton {
    ReplicaState state;
    // These point at the keys of state.profiles, which stay in place as a std::map grows.
    std::vector<const std::string*> names;
};

void read_skeleton(Reader& r, Skeleton& skeleton) {
    ReplicaState& s = skeleton.state;
    for (std::uint64_t n = r.count(); n > 0; --n) {
        std::string origin = r.text();
        const std::uint64_t counter = r.number();
        if (!is_vault_id(origin)) {
            Reader::fail("the version vector names no vault");
        }
        insert_once(s.seen, std::move(origin), counter);
    }
    for (std::uint64_t n = r.count(); n > 0; --n) {
        insert_once(s.removed_content, Dot{std::string(kContentOrigin), r.number()});
    }
    for (std::uint64_t n = r.count(); n > 0; --n) {
        const auto [it, added] = s.profiles.try_emplace(r.text());
        if (!added) {
            Reader::fail("a profile comes twice");
        }
        for (std::uint64_t k = r.count(); k > 0; --k) {
            insert_once(it->second, r.text());
        }
        // A vault that lacks the profile creates it from one of these tokens, so an empty set
        // cannot be used.
        if (it->second.empty()) {
            Reader::fail("a profile has no master password");
        }
        // A profile's position in this list is the index that write_state gave it.
        skeleton.names.push_back(&it->first);
    }
}

// Each instance of the state, in the order of their dots, handed to `take` as it is decoded (those held
// apart to `take_apart`, as their dots).
template <typename Take, typename TakeApart>
void read_instances(Reader& r, const Skeleton& k, Wanted wanted, Take&& take, TakeApart&& take_apart) {
    std::optional<Dot> last;
    for (std::uint64_t n = r.count(); n > 0; --n) {
        Dot dot = r.dot();
        // Strictly ascending order rules out duplicates, and the code that receives the dots needs
        // it: Joining and DotSet both search lists built in the order of arrival.
        if (last && !(*last < dot)) {
            Reader::fail("an entry comes twice, or out of order");
        }
        last = dot;
        const std::uint64_t profile = r.number();
        if (profile >= k.names.size()) {
            Reader::fail("an instance names no profile");
        }
        const bool whole = wanted.whole(dot);
        Instance instance{whole ? *k.names[profile] : std::string(), {}, {}};
        if (wanted.values) {
            for (std::string* part :
                 {&instance.value.service, &instance.value.username_token, &instance.value.password_token}) {
                // The texts of an instance held apart are still read, to move past them, but not
                // copied.
                const std::string_view text = r.text_view();
                if (whole) {
                    part->assign(text);
                }
            }
        }
        for (std::uint64_t m = r.count(); m > 0; --m) {
            Dot replaced = r.dot();
            if (whole) {
                instance.replaces.push_back(std::move(replaced));
            }
        }
        // Every instance held is one the state has seen, and none it has seen removed.
        const bool content = dot.origin == kContentOrigin;
        // The version vector does not cover content dots, so for them the only test is that they
        // are not listed as removed.
        if ((content && k.state.removed_content.contains(dot)) || (!content && !seen(k.state, dot))) {
            Reader::fail("an instance is outside what the state has seen");
        }
        if (whole) {
            take(std::move(dot), std::move(instance));
        } else {
            take_apart(std::move(dot));
        }
    }
}

ReplicaState read_state(Reader& r) {
    Skeleton k;
    read_skeleton(r, k);
    // A committed state holds no values to read, and with no HeldApart the second callback is
    // never reached.
    read_instances(
        r, k, {false, nullptr},
        [&k](Dot&& dot, Instance&& instance) {
            k.state.instances.emplace_hint(k.state.instances.end(), std::move(dot), std::move(instance));
        },
        [](Dot&&) {});
    // A member is not moved implicitly on return, so without std::move the whole state would be
    // copied.
    return std::move(k.state);
}

std::string read_shared_head(Reader& r) {
    r.magic(kSharedMagic);
    std::string vault_id = r.text();
    if (!is_vault_id(vault_id)) {
        Reader::fail("no vault id inside");
    }
    return vault_id;
}

}  // namespace

ValueDigest value_digest(const RecordValue& value) {
    Sha256 sha;
    for (const std::string* part : {&value.service, &value.username_token, &value.password_token}) {
        // The length before each part keeps the boundaries distinct: "ab", "c" gives 2:ab1:c,
        // while "a", "bc" gives 1:a2:bc.
        sha.add(std::to_string(part->size()) + ":");
        sha.add(*part);
    }
    const std::string hex = sha.hex();
    ValueDigest digest{};
    // Only as many leading hex characters are kept as a ValueDigest has room for.
    std::copy_n(hex.begin(), digest.size(), digest.begin());
    return digest;
}

namespace {

void write_shared(Writer& w, std::string_view vault_id, const ReplicaState& state) {
    w.text(kSharedMagic);
    w.number(kLayout);
    w.text(vault_id);
    write_state(w, state, true);
}

}  // namespace

std::string encode_shared(const SharedState& shared) {
    Writer w;
    w.reserve(shared.state);
    write_shared(w, shared.vault_id, shared.state);
    return w.take();
}

void encode_shared(std::string_view vault_id, const ReplicaState& state, const ByteSink& sink) {
    Writer w(&sink);
    write_shared(w, vault_id, state);
    // Hands on the tail that never reached kPiece; without it the encoding would be cut short.
    w.flush();
}

std::string shared_vault_id(std::string_view bytes) {
    // Only the head is read, so a caller can compare the id before joining; damage further on is
    // not noticed here.
    Reader r(bytes);
    return read_shared_head(r);
}

void join_shared(ReplicaState& into, std::string_view bytes, HeldApart* apart) {
    Reader r(bytes);
    // Read to check the head and move past it; the id itself is not used.
    read_shared_head(r);
    Skeleton k;
    read_skeleton(r, k);
    // Refers to k.state, whose instances stay empty: they go straight to the callbacks below.
    Joining joining(into, k.state);
    DotSet its_apart;
    read_instances(
        r, k, {true, apart},
        [&joining](Dot&& dot, Instance&& instance) {
            if (joining.offer(dot)) {
                joining.add(std::move(dot), std::move(instance));
            }
        },
        [&its_apart](Dot&& dot) { its_apart.push_back(dot); });
    // Bytes left over are refused while `into` is still untouched.
    r.end();
    if (apart) {
        // Asked of `into` as it stands before the join.
        apart->dots = join_dots(into, apart->dots, k.state, its_apart);
    }
    joining.finish();
}

SharedState decode_shared(std::string_view bytes) {
    // join_shared starts again from the first byte with a Reader of its own, so the head is read
    // twice.
    SharedState shared{shared_vault_id(bytes), {}};
    join_shared(shared.state, bytes);  // the empty state is the join's identity
    return shared;
}

std::string encode_committed(const CommittedState& c) {
    return encode_committed(c.vault_id, c.place, c.state, c.held);
}

// held_at must have exactly the dots of state.instances as its keys, or decode_committed will
// refuse the result.
std::string encode_committed(std::string_view vault_id, std::string_view place, const ReplicaState& state,
                             const std::map<Dot, Held>& held_at) {
    Writer w;
    w.text(kCommittedMagic);
    w.number(kLayout);
    w.text(vault_id);
    w.text(place);
    write_state(w, state, false);
    w.number(held_at.size());
    for (const auto& [dot, held] : held_at) {
        w.dot(dot);
        w.number(static_cast<std::uint64_t>(held.row));
        w.text(std::string_view(held.digest.data(), held.digest.size()));
    }
    return w.take();
}

CommittedState decode_committed(std::string_view bytes) {
    Reader r(bytes);
    r.magic(kCommittedMagic);
    CommittedState c;
    c.vault_id = r.text();
    if (!is_vault_id(c.vault_id)) {
        Reader::fail("no vault id inside");
    }
    c.place = r.text();
    c.state = read_state(r);
    for (std::uint64_t n = r.count(); n > 0; --n) {
        Dot dot = r.dot();
        const auto row = static_cast<vault::RecordId>(r.number());
        const std::string_view digest = r.text_view();
        // The digest is a fixed array, so the length must match before the copy below.
        if (digest.size() != ValueDigest().size()) {
            Reader::fail("a record's digest is not one");
        }
        Held held{row, {}};
        std::copy(digest.begin(), digest.end(), held.digest.begin());
        insert_once(c.held, std::move(dot), held);
    }
    r.end();
    // Every instance is held by one record, and nothing else is.
    if (c.held.size() != c.state.instances.size() ||
        !std::equal(c.held.begin(), c.held.end(), c.state.instances.begin(),
                    [](const auto& held, const auto& instance) { return held.first == instance.first; })) {
        // Both maps are sorted by dot, so comparing them pair by pair compares their keys. The
        // sizes are tested first because std::equal takes its length from c.held alone.
        Reader::fail("its records and its instances do not match");
    }
    return c;
}

}  // namespace folder_sync
