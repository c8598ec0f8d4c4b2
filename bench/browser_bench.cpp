// The browser extension's round trips through the real tessarine-browser-host to the real window,
// in-process under the offscreen platform, on vaults of 10,000 records: get-logins for a page with one
// login, beside get-databasehash (the relay, the box and the event loop with no vault read).

#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "bench_vault.h"
#include "browser/associations.h"
#include "browser/box.h"
#include "browser/frames.h"
#include "window_bench_main.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kRecords = 10'000;
fs::path scratch_root;

// The extension's side: its keys, a host started as the browser starts it, and one request at a time.
class Extension {
public:
    explicit Extension(const QString& runtime) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        host_.setProcessEnvironment(env);
        host_.start(TESSARINE_BROWSER_HOST, {});
        host_.waitForStarted();
        const json keys = round_trip(json{
            {"action", "change-public-keys"},
            {"publicKey", browser::to_base64(keys_.public_key())},
            {"nonce", browser::to_base64(browser::random_bytes(24))},
            {"clientID", client_id_}}.dump());
        host_key_ = browser::from_base64(keys.value("publicKey", "")).value_or("");
    }
    ~Extension() {
        host_.closeWriteChannel();
        host_.waitForFinished(3000);
    }
    bool ready() const { return host_key_.size() == browser::kKeySize; }

    // The opened answer to an encrypted request; nothing when it is an error.
    std::optional<json> ask(const std::string& action, json message) {
        const std::string nonce = browser::random_bytes(24);
        message["action"] = action;
        const json reply = round_trip(json{
            {"action", action},
            {"message", browser::to_base64(keys_.seal(message.dump(), nonce, host_key_))},
            {"nonce", browser::to_base64(nonce)},
            {"clientID", client_id_}}.dump());
        if (!reply.contains("message")) {
            return std::nullopt;
        }
        const auto opened = keys_.open(browser::from_base64(reply["message"].get<std::string>()).value_or(""),
                                       browser::incremented(nonce), host_key_);
        return opened ? std::optional<json>(json::parse(*opened)) : std::nullopt;
    }

private:
    // The window answers from this thread's event loop, which runs until the host's answer is whole.
    json round_trip(const std::string& request) {
        const std::string frame = browser::frame_header(request.size()) + request;
        host_.write(frame.data(), static_cast<qint64>(frame.size()));
        for (;;) {
            const QByteArray bytes = host_.readAllStandardOutput();
            incoming_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            if (auto answer = incoming_.next()) {
                return json::parse(*answer, nullptr, false);
            }
            if (host_.state() != QProcess::Running) {
                return json::object();
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    QProcess host_;
    browser::BoxKeys keys_;
    std::string host_key_;
    std::string client_id_ = browser::to_base64(browser::random_bytes(24));
    browser::FrameBuffer incoming_{browser::kMaxMessage};
};

// The vault's services: each record's site of its own (service-000001.site-000001.com, ...), or every
// record a subdomain of one site (service-000001.example.com, ...), where a page's parent matches every
// service and all 10,000 must be compared.
enum class Sites { own, one_parent };

struct Opened {
    std::unique_ptr<OpenProgram> program;
    std::unique_ptr<Extension> extension;
    json keys;
};
std::map<Sites, Opened> all_opened;

Opened& open_once(Sites sites) {
    Opened& o = all_opened[sites];
    if (!o.program) {
        const std::string name = sites == Sites::own ? "own" : "one-parent";
        const fs::path home = scratch_root / ("home-" + name), work = scratch_root / ("work-" + name),
                       runtime = scratch_root / ("run-" + name);
        for (const auto& folder : {home, work, runtime}) {
            fs::create_directories(folder);
        }
        fs::permissions(runtime, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);  // each window its own socket
        const auto ids = make_vault(home, work, 1, kRecords);
        if (sites == Sites::own) {
            SQLite::Database db((work / ".data" / "vault.db").string(), SQLite::OPEN_READWRITE);
            db.exec(
                "UPDATE records SET service = replace(service, '.example.com', '') || '.site-' || "
                "substr(service, 9, 6) || '.com'");
        }
        o.program = std::make_unique<OpenProgram>(home, work, ids.front());
        const browser::BoxKeys identification;
        const std::string id_key = browser::to_base64(identification.public_key());
        browser::add_association(*o.program->pm().cipher_suite, ids.front(), "bench", id_key);
        o.keys = json::array({{{"id", "bench"}, {"key", id_key}}});
        o.extension = std::make_unique<Extension>(QString::fromStdString(runtime.string()));
    }
    fs::current_path(o.program->work());
    return o;
}

void BM_GetLoginsRoundTrip(benchmark::State& state) {
    const auto sites = static_cast<Sites>(state.range(0));
    Opened& o = open_once(sites);
    if (!o.extension->ready()) {
        state.SkipWithError("the host exchanged no keys");
        return;
    }
    const std::string url = sites == Sites::own ? "https://service-005000.site-005000.com/login"
                                                : "https://service-005000.example.com/login";
    const json request = {{"url", url}, {"keys", o.keys}};
    for (auto _ : state) {
        const auto answer = o.extension->ask("get-logins", request);
        if (!answer || (*answer)["entries"].size() != 1) {
            state.SkipWithError("get-logins did not answer the page's one login");
            break;
        }
    }
    state.counters["records"] = kRecords;
}

void BM_DatabaseHashRoundTrip(benchmark::State& state) {
    Opened& o = open_once(Sites::own);
    for (auto _ : state) {
        if (!o.extension->ask("get-databasehash", json::object())) {
            state.SkipWithError("get-databasehash was not answered");
            break;
        }
    }
}

}  // namespace

BENCHMARK(BM_GetLoginsRoundTrip)
    ->ArgName("one_parent")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DatabaseHashRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return run_window_benchmarks(argc, argv, "bench_browser", scratch_root, [] { all_opened.clear(); });
}
