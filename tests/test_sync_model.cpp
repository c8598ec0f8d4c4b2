// The sync against a reference model. First the join's three laws on states reached by random
// replicas. Then a model check: three or four machines, each a vault and its own copy of the sync
// folder, run through random schedules of additions, edits, removals, syncs, copies of random subsets
// of the folder's files, replays of old files and kills at random points, every vault compared after
// every sync with a reference model of the same semantics written apart from the product: causal
// histories, where a machine knows a set of events and sees every addition it knows that no removal
// it knows has observed. On a failure the seed and the schedule, shrunk, are printed.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "support/sync_ids.h"
#include "support/sync_machines.h"
#include "support/test_main.h"
#include "sync/replica.h"
#include "sync/replica_codec.h"
#include "sync/sync_files.h"
#include "sync/sync_run.h"
#include "vault/database.h"
#include "vault/key_file.h"
#include "vault/text_tokens.h"

namespace {

using folder_sync::Dot;
using folder_sync::ReplicaState;

// ---- The join's laws, on states that real use can reach ----

// Replicas making random changes and joining each other's current or older states.
std::vector<ReplicaState> random_states(std::mt19937_64& rng) {
    const std::vector<std::string> ids = {std::string(32, 'a'), std::string(32, 'b'), std::string(32, 'c')};
    std::vector<ReplicaState> replicas(ids.size());
    std::vector<ReplicaState> all;
    // Records two machines held before their first sync: named by their contents, alike on both.
    for (std::uint64_t c = 1; c <= 3; ++c) {
        const Dot dot{std::string(folder_sync::kContentOrigin), c * 7919};
        for (std::size_t r = 0; r < 2; ++r) {
            replicas[r].instances[dot] = {"alice", {"shared" + std::to_string(c), "u", "p"}, {}};
            replicas[r].profiles["alice"].insert("token-" + std::to_string(r));
        }
    }
    int next_value = 0;
    for (int step = 0; step < 60; ++step) {
        const std::size_t r = rng() % replicas.size();
        ReplicaState& s = replicas[r];
        const int what = static_cast<int>(rng() % 4);
        if (what == 0 || s.instances.empty()) {
            const Dot dot{ids[r], ++s.seen[ids[r]]};
            s.instances[dot] = {"alice", {"s" + std::to_string(next_value++), "u", "p"}, {}};
            s.profiles["alice"].insert("token-" + std::to_string(r));
        } else if (what == 1 || what == 2) {
            auto it = std::next(s.instances.begin(), static_cast<long>(rng() % s.instances.size()));
            const Dot old = it->first;
            if (old.origin == folder_sync::kContentOrigin) {
                s.removed_content.insert(old);
            }
            s.instances.erase(it);
            if (what == 2) {  // an edit: a new instance replacing the old
                const Dot dot{ids[r], ++s.seen[ids[r]]};
                s.instances[dot] = {"alice", {"e" + std::to_string(next_value++), "u", "p"}, {old}};
            }
        } else {
            folder_sync::join_into(s,
                                   all.empty() ? replicas[rng() % replicas.size()] : all[rng() % all.size()]);
        }
        all.push_back(s);
    }
    return all;
}

// ---- The reference model: causal histories ----

struct Event {
    enum Kind { Profile, Add, Remove } kind;
    std::string profile;
    std::string value;         // an addition's "service|username|password"
    std::vector<int> removes;  // the additions a removal observed
};

using Knowledge = std::set<int>;

struct Model {
    std::vector<Event> events;
    std::vector<Knowledge> knows;                  // per machine
    std::vector<std::map<int, Knowledge>> folder;  // per machine's folder: each writer's file
    std::vector<std::vector<Knowledge>> written;   // per writer: every file it wrote, in order

    bool removed(const Knowledge& k, int add) const {
        return std::any_of(k.begin(), k.end(), [&](int e) {
            return events[e].kind == Event::Remove &&
                   std::find(events[e].removes.begin(), events[e].removes.end(), add) !=
                       events[e].removes.end();
        });
    }
    // The live additions of `value` in `profile` that machine m sees.
    std::vector<int> live(int m, const std::string& profile, const std::string& value) const {
        std::vector<int> out;
        for (int e : knows[m]) {
            if (events[e].kind == Event::Add && events[e].profile == profile && events[e].value == value &&
                !removed(knows[m], e)) {
                out.push_back(e);
            }
        }
        return out;
    }
    std::multiset<std::string> visible(int m) const {
        std::multiset<std::string> out;
        for (int e : knows[m]) {
            if (events[e].kind == Event::Add && !removed(knows[m], e)) {
                out.insert(events[e].profile + "/" + events[e].value);
            }
        }
        return out;
    }
    std::set<std::string> profiles(int m) const {
        std::set<std::string> out;
        for (int e : knows[m]) {
            if (events[e].kind == Event::Profile) {
                out.insert(events[e].profile);
            }
        }
        return out;
    }
    int happen(int m, Event e) {
        events.push_back(std::move(e));
        knows[m].insert(static_cast<int>(events.size()) - 1);
        return static_cast<int>(events.size()) - 1;
    }
};

// ---- Schedules ----

struct Step {
    enum Kind { Add, Copy, Edit, Remove, Sync, Carry, Replay, Kill } kind;
    int m = 0;
    int other = 0;  // Carry: the source machine; Replay: the writer
    std::string profile;
    std::string value;         // the record acted on, or added
    std::string fresh;         // an edit's new value
    std::vector<int> writers;  // Carry: whose files
    int version = 0;           // Replay: which of the writer's files
    int delay_us = 0;          // Kill
};

std::string describe(const Step& s) {
    static const char* const kNames[] = {"add", "copy", "edit", "remove", "sync", "carry", "replay", "kill"};
    std::ostringstream out;
    out << kNames[s.kind] << " m" << s.m;
    if (!s.value.empty()) {
        out << " " << s.profile << "/" << s.value;
    }
    if (!s.fresh.empty()) {
        out << " -> " << s.fresh;
    }
    if (s.kind == Step::Carry) {
        out << " from m" << s.other << " files of";
        for (int w : s.writers) {
            out << " m" << w;
        }
    }
    if (s.kind == Step::Replay) {
        out << " m" << s.other << "'s file #" << s.version;
    }
    if (s.kind == Step::Kill) {
        out << " after " << s.delay_us << " us";
    }
    return out.str();
}

// Machines on disk: one home (one vault key) and, for each, a working folder and a sync folder.
class World {
public:
    World(const QString& base, int machines) : base_(base), n_(machines) {
        QDir().mkpath(base_ + "/home");
        for (int m = 0; m < n_; ++m) {
            QDir().mkpath(work(m));
            QDir().mkpath(folder(m));
        }
        model_.knows.resize(n_);
        model_.folder.resize(n_);
        model_.written.resize(n_);
        ids_.resize(n_);
        history_.resize(n_);
        enter(0);
        vault::create_vault_folder();
        cipher_ = std::make_unique<vault::TokenCipher>(vault::load_or_generate_key());
        // No login happens here: a token of any text stands for the master password's hash.
        const std::string master_token = vault::encrypt_text(*cipher_, "a master password's hash");
        vault::create_data_folder();
        vault::VaultDatabase db;
        db.create_users_table();
        db.create_records_table();
        for (const char* name : {"alice", "bob"}) {
            db.insert_profile(name, master_token);
            model_.happen(0, {Event::Profile, name, {}, {}});
        }
    }

    QString work(int m) const { return base_ + "/m" + QString::number(m); }
    QString folder(int m) const { return base_ + "/f" + QString::number(m); }
    void enter(int m) const {
        qputenv("HOME", (base_ + "/home").toUtf8());
        QDir::setCurrent(work(m));
    }
    int machines() const { return n_; }
    const Model& model() const { return model_; }

    // Runs one step; false with `why` set when the vault and the model disagree.
    bool run(const Step& s, std::string& why) {
        switch (s.kind) {
            case Step::Add:
            case Step::Copy:
                if (!model_.profiles(s.m).contains(s.profile) ||
                    (s.kind == Step::Copy && model_.live(s.m, s.profile, s.value).empty())) {
                    return true;
                }
                insert(s.m, s.profile, s.value);
                model_.happen(s.m, {Event::Add, s.profile, s.value, {}});
                return true;
            case Step::Edit:
            case Step::Remove: {
                const std::vector<int> live = model_.live(s.m, s.profile, s.value);
                if (live.size() != 1) {
                    return true;  // only a record held once is told apart from its copies
                }
                change(s.m, s.profile, s.value, s.kind == Step::Edit ? s.fresh : std::string());
                model_.happen(s.m, {Event::Remove, s.profile, {}, live});
                if (s.kind == Step::Edit) {
                    model_.happen(s.m, {Event::Add, s.profile, s.fresh, {}});
                }
                return true;
            }
            case Step::Sync:
                return sync(s.m, why);
            case Step::Carry:
                for (int w : s.writers) {
                    carry(s.other, s.m, w);
                }
                return true;
            case Step::Replay:
                if (s.version >= static_cast<int>(history_[s.other].size())) {
                    return true;
                }
                write_bytes(folder(s.m) + "/" + snapshot(s.other), history_[s.other][s.version]);
                model_.folder[s.m][s.other] = model_.written[s.other][s.version];
                return true;
            case Step::Kill:
                kill_sync(s.m, s.delay_us);
                return sync(s.m, why);
        }
        return true;
    }

    // Every machine receives every writer's latest file and syncs, twice over: after that all know
    // everything, and all must list the same.
    bool settle(std::string& why) {
        for (int round = 0; round < 2; ++round) {
            for (int m = 0; m < n_; ++m) {
                for (int w = 0; w < n_; ++w) {
                    if (w != m) {
                        carry(w, m, w);
                    }
                }
                if (!sync(m, why)) {
                    return false;
                }
            }
        }
        for (int m = 1; m < n_; ++m) {
            if (listing(m) != listing(0)) {
                why = "m" + std::to_string(m) + " and m0 differ once every machine has synced twice";
                return false;
            }
        }
        return true;
    }

private:
    static QByteArray read_bytes(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write_bytes(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            f.write(bytes);
        }
    }
    QString snapshot(int w) const { return QString::fromStdString("tessarine-" + ids_[w] + ".snapshot"); }

    void carry(int from, int to, int w) {
        if (ids_[w].empty() || !model_.folder[from].contains(w)) {
            return;
        }
        write_bytes(folder(to) + "/" + snapshot(w), read_bytes(folder(from) + "/" + snapshot(w)));
        model_.folder[to][w] = model_.folder[from][w];
    }

    vault::ProfileId owner(const std::string& profile) {
        return vault::VaultDatabase().lookup_profile_credentials(profile)->id;
    }

    void insert(int m, const std::string& profile, const std::string& value) {
        enter(m);
        const QStringList parts = QString::fromStdString(value).split('|');
        vault::VaultDatabase().insert_record(owner(profile), parts[0].toStdString(),
                                             vault::encrypt_text(*cipher_, parts[1].toStdString()),
                                             vault::encrypt_text(*cipher_, parts[2].toStdString()));
    }

    // The one record holding `value` edited to hold `fresh`, or removed when `fresh` is empty.
    void change(int m, const std::string& profile, const std::string& value, const std::string& fresh) {
        enter(m);
        vault::VaultDatabase db;
        const vault::ProfileId id = owner(profile);
        vault::RecordId target = 0;
        db.for_each_record(id, [&](const vault::StoredRecord& r) {
            if (text_of(r) == value) {
                target = r.id;
            }
        });
        if (fresh.empty()) {
            db.delete_record(target, id);
            return;
        }
        const QStringList parts = QString::fromStdString(fresh).split('|');
        db.update_record(target, id, parts[0].toStdString(),
                         vault::encrypt_text(*cipher_, parts[1].toStdString()),
                         vault::encrypt_text(*cipher_, parts[2].toStdString()));
    }

    std::string text_of(const vault::StoredRecord& r) const {
        return r.service + "|" + vault::decrypt_text(*cipher_, r.username_token) + "|" +
               vault::decrypt_text(*cipher_, r.password_token);
    }

    std::multiset<std::string> listing(int m) {
        enter(m);
        std::multiset<std::string> out;
        vault::VaultDatabase db;
        std::set<std::string> names;
        db.for_each_profile([&](const vault::StoredProfile& p) { names.insert(p.username); });
        for (const std::string& name : names) {
            db.for_each_record(owner(name),
                               [&](const vault::StoredRecord& r) { out.insert(name + "/" + text_of(r)); });
        }
        return out;
    }

    bool sync(int m, std::string& why) {
        enter(m);
        std::string said;
        try {
            folder_sync::run_sync(folder(m).toStdString(), false,
                                  [&said](const std::string& line) { said += line + "\n"; });
        } catch (const std::exception& e) {
            why = "m" + std::to_string(m) + "'s sync failed: " + e.what();
            return false;
        }
        if (!said.empty()) {
            why = "m" + std::to_string(m) + "'s sync said: " + said;
            return false;
        }
        const std::string id = committed_vault_id(folder_sync::state_database().string());
        if (!ids_[m].empty() && id != ids_[m]) {
            why = "m" + std::to_string(m) + " changed its id";
            return false;
        }
        ids_[m] = id;
        // The model: every file in the folder joins what the machine knows, then its own file says so.
        for (const auto& [w, k] : model_.folder[m]) {
            model_.knows[m].insert(k.begin(), k.end());
        }
        model_.folder[m][m] = model_.knows[m];
        const QByteArray bytes = read_bytes(folder(m) + "/" + snapshot(m));
        if (history_[m].empty() || history_[m].back() != bytes) {
            history_[m].push_back(bytes);
            model_.written[m].push_back(model_.knows[m]);
        } else {
            model_.written[m].back() = model_.knows[m];
        }
        if (listing(m) != model_.visible(m)) {
            std::ostringstream out;
            out << "m" << m << " lists";
            for (const auto& r : listing(m)) {
                out << " [" << r << "]";
            }
            out << " where the model sees";
            for (const auto& r : model_.visible(m)) {
                out << " [" << r << "]";
            }
            why = out.str();
            return false;
        }
        return true;
    }

    // The companion's sync of m, killed after `delay_us`: whatever it had done must leave the vault
    // and its state a pair that the next sync reads rightly.
    void kill_sync(int m, int delay_us) {
        const std::string home = (base_ + "/home").toStdString(), dir = work(m).toStdString(),
                          target = folder(m).toStdString();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("HOME", home.c_str(), 1);
            if (::chdir(dir.c_str()) == 0) {
                const int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 1);
                ::dup2(null, 2);
                ::execl(TESSARINE_CLI, TESSARINE_CLI, "sync", target.c_str(), static_cast<char*>(nullptr));
            }
            ::_exit(127);
        }
        ::usleep(static_cast<useconds_t>(delay_us));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    QString base_;
    int n_;
    Model model_;
    std::vector<std::string> ids_;
    std::vector<std::vector<QByteArray>> history_;  // every file each writer wrote
    std::unique_ptr<vault::TokenCipher> cipher_;
};

// A random schedule, each step drawn from what the model allows at that point.
std::vector<Step> random_schedule(std::mt19937_64& rng, int machines, int length) {
    std::vector<Step> steps;
    int next_value = 0;
    std::vector<std::vector<std::pair<std::string, std::string>>> held(machines);  // what each may act on
    std::vector<std::string> profiles = {"alice", "bob"};
    for (int i = 0; i < length; ++i) {
        Step s;
        s.m = static_cast<int>(rng() % machines);
        const int roll = static_cast<int>(rng() % 100);
        auto& mine = held[s.m];
        if (roll < 20 || (roll < 45 && mine.empty())) {
            s.kind = Step::Add;
            s.profile = profiles[rng() % 2];
            s.value = "s" + std::to_string(next_value) + "|u|p" + std::to_string(next_value);
            ++next_value;
            mine.emplace_back(s.profile, s.value);
        } else if (roll < 45) {
            const auto& [profile, value] = mine[rng() % mine.size()];
            s.profile = profile;
            s.value = value;
            if (roll < 27) {
                s.kind = Step::Copy;
            } else if (roll < 37) {
                s.kind = Step::Edit;
                s.fresh = s.value.substr(0, s.value.find('|')) + "|u|e" + std::to_string(next_value++);
                mine.emplace_back(s.profile, s.fresh);
            } else {
                s.kind = Step::Remove;
            }
        } else if (roll < 70) {
            s.kind = Step::Sync;
        } else if (roll < 90) {
            s.kind = Step::Carry;
            s.other = static_cast<int>(rng() % machines);
            for (int w = 0; w < machines; ++w) {
                if (rng() % 2) {
                    s.writers.push_back(w);
                }
            }
            std::shuffle(s.writers.begin(), s.writers.end(), rng);
            // What a machine may act on grows with what reaches it; a step on a record it lacks is skipped.
            held[s.m].insert(held[s.m].end(), held[s.other].begin(), held[s.other].end());
        } else if (roll < 96) {
            s.kind = Step::Replay;
            s.other = static_cast<int>(rng() % machines);
            s.version = static_cast<int>(rng() % 4);
        } else {
            s.kind = Step::Kill;
            s.delay_us = static_cast<int>(rng() % 40000);
        }
        steps.push_back(s);
    }
    return steps;
}

// Runs a schedule on fresh machines; the failure, or nothing.
std::optional<std::string> failure_of(const std::vector<Step>& steps, int machines) {
    const QString base = QFileInfo::exists("/dev/shm") ? "/dev/shm" : QDir::tempPath();
    QTemporaryDir dir(base + "/tessarine-model-XXXXXX");
    World world(dir.path(), machines);
    std::string why;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!world.run(steps[i], why)) {
            return "step " + std::to_string(i + 1) + " (" + describe(steps[i]) + "): " + why;
        }
    }
    if (!world.settle(why)) {
        return "settling: " + why;
    }
    return std::nullopt;
}

// Drops every step that the failure does not need, one at a time, until none can go.
std::vector<Step> shrink(std::vector<Step> steps, int machines) {
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            std::vector<Step> fewer = steps;
            fewer.erase(fewer.begin() + static_cast<long>(i));
            if (failure_of(fewer, machines)) {
                steps = std::move(fewer);
                dropped = true;
                --i;
            }
        }
    }
    return steps;
}

}  // namespace

class TestSyncModel : public QObject {
    Q_OBJECT

    FoldersKept kept_;

private slots:
    void join_laws_data() {
        QTest::addColumn<int>("seed");
        for (int seed : {1, 2, 3, 4, 5, 6, 7, 8}) {
            QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
        }
    }
    // Commutative, associative, idempotent, and a state joined with one it went through before is
    // itself: an old snapshot, replayed, changes nothing.
    void join_laws() {
        QFETCH(int, seed);
        std::mt19937_64 rng(static_cast<std::uint64_t>(seed));
        const std::vector<ReplicaState> states = random_states(rng);
        for (int trial = 0; trial < 300; ++trial) {
            const ReplicaState& a = states[rng() % states.size()];
            const ReplicaState& b = states[rng() % states.size()];
            const ReplicaState& c = states[rng() % states.size()];
            QVERIFY(folder_sync::join(a, b) == folder_sync::join(b, a));
            QVERIFY(folder_sync::join(folder_sync::join(a, b), c) ==
                    folder_sync::join(a, folder_sync::join(b, c)));
            QVERIFY(folder_sync::join(a, a) == a);
            const ReplicaState ab = folder_sync::join(a, b);
            QVERIFY(folder_sync::join(ab, a) == ab);
        }
        for (std::size_t i = 1; i < states.size(); ++i) {
            // A state that has joined another dominates it: the other, joined again, adds nothing.
            const ReplicaState grown = folder_sync::join(states[i], states[i - 1]);
            QVERIFY(folder_sync::join(grown, states[i - 1]) == grown);
        }
    }

    void model_check_data() {
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("machines");
        QTest::addColumn<int>("schedules");
        for (int seed : {11, 12, 13, 14, 15, 16}) {
            QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed << (seed % 2 ? 3 : 4) << 40;
        }
    }
    void model_check() {
        QFETCH(int, seed);
        QFETCH(int, machines);
        QFETCH(int, schedules);
        if (const QByteArray more = qgetenv("TESSARINE_MODEL_SCHEDULES"); !more.isEmpty()) {
            schedules = more.toInt();  // the bench's longer run
        }
        std::mt19937_64 rng(static_cast<std::uint64_t>(seed));
        for (int n = 0; n < schedules; ++n) {
            const std::vector<Step> steps = random_schedule(rng, machines, 60);
            if (const auto failed = failure_of(steps, machines)) {
                std::string report = "seed " + std::to_string(seed) + ", schedule " + std::to_string(n) +
                                     ": " + *failed + "\nshrunk schedule:\n";
                const std::vector<Step> shrunk = shrink(steps, machines);
                for (const Step& s : shrunk) {
                    report += "  " + describe(s) + "\n";
                }
                report += "fails with: " + failure_of(shrunk, machines).value_or("(passes alone)");
                QFAIL(report.c_str());
            }
        }
    }
};

TESSARINE_TEST_MAIN(TestSyncModel)
#include "test_sync_model.moc"
