// Values of several megabytes, as a paste or another program may store them: how long the window is
// held up by each step a person takes with them, on the real main window under the offscreen
// platform. Every box and prompt is drawn whole (grabbed) before it is answered, and the window is
// drawn after each step, so the times include what a person waits for before the window responds.
//
//   BM_SaveHugeService/N   "Save" with an N-byte service: the store, the "Success" box, the reload
//   BM_ListHugeCell        load_records and the list drawn, one record with a 2 MB service
//   BM_MainMenuAfterLogin  the main menu built and drawn, one record with a 10 MB service and a
//                          7.5 MB username (what follows a successful login)
//   BM_SelectHugeRecord    a click on that record's row: the fields filled, the window drawn
//   BM_CopyHugeUsername    "Copy Username" with those fields: the clipboard and its box
//   BM_ModifyHugeRecord    "Modify" on that record, the three prompts confirmed, the box, the reload
//
// Each reports box_ms, the time until its first box or prompt was on screen, where it has one.

#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <map>
#include <memory>

#include "app/text.h"
#include "bench_vault.h"
#include "vault/bytes.h"
#include "vault/key_file.h"
#include "vault/token_cipher.h"
#include "window_bench_main.h"

namespace fs = std::filesystem;

namespace {

constexpr qsizetype kMB = 1'000'000;

fs::path scratch_root;

// A pasted text of `size` characters: words and spaces, no line break.
QString huge_text(qsizetype size, QChar tag) {
    QString word = QString(9, tag) + ' ';
    QString text;
    text.reserve(size);
    while (text.size() + word.size() <= size) {
        text += word;
    }
    text += QString(size - text.size(), tag);
    return text;
}

// Answers every box and prompt as soon as it is on screen, after drawing it whole; notes when the
// first one of an action appeared.
class Answerer : public QObject {
public:
    Answerer() {
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, &Answerer::poll);
        timer_.start();
    }
    void start() {
        clock_.start();
        first_ms_ = -1;
    }
    double first_ms() const { return first_ms_; }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            return;
        }
        benchmark::DoNotOptimize(modal->grab());
        if (first_ms_ < 0) {
            first_ms_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->button(QMessageBox::Ok)->click();
        } else if (auto* prompt = qobject_cast<QInputDialog*>(modal)) {
            prompt->accept();
        }
    }
    QTimer timer_;
    QElapsedTimer clock_;
    double first_ms_ = -1;
};

// The program on a vault of one profile whose records another program wrote, opened at its main menu
// on first use and kept for the whole run; closed before the application object goes.
std::map<std::string, std::unique_ptr<OpenProgram>> all_opened;

PasswordManager& opened(const std::string& name, const std::vector<RecordList::Row>& records = {}) {
    auto& program = all_opened[name];
    if (!program) {
        const fs::path home = scratch_root / ("home-" + name);
        const fs::path work = scratch_root / ("work-" + name);
        fs::create_directories(home);
        fs::create_directories(work);
        const vault::ProfileId profile = make_vault(home, work, 1, 0).front();
        const vault::TokenCipher cipher(vault::load_or_generate_key());
        vault::VaultDatabase db(work / ".data" / "vault.db");
        db.create_records_table();
        for (const auto& r : records) {
            db.insert_record(profile, utf8(r.service), cipher.encrypt(vault::as_bytes(utf8(r.username))),
                             cipher.encrypt(vault::as_bytes(utf8(r.password))));
        }
        program = std::make_unique<OpenProgram>(home, work, profile);
    }
    fs::current_path(program->work());  // the program opens ./.data/vault.db
    return program->pm();
}

const qsizetype kHugeUsername = 7 * kMB + kMB / 2;

PasswordManager& huge_record_program() {
    return opened("huge", {{0, huge_text(10 * kMB, 's'), huge_text(kHugeUsername, 'u'), "password"}});
}

void draw(PasswordManager& pm) {
    benchmark::DoNotOptimize(pm.master->grab());
}

void select_first_row(PasswordManager& pm) {
    pm.tree->selectionModel()->select(pm.tree->cell(0, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void click_first_row(PasswordManager& pm) {
    select_first_row(pm);
    pm.on_treeview_select(nullptr);
}

void BM_SaveHugeService(benchmark::State& state) {
    PasswordManager& pm = opened("save");
    const QString service = huge_text(state.range(0), 'v');
    Answerer answerer;
    for (auto _ : state) {
        state.PauseTiming();
        pm.service_entry->setText(service);
        pm.username_entry->setText("user");
        pm.password_entry->setText("password");
        draw(pm);
        state.ResumeTiming();
        answerer.start();
        pm.save_button->click();
        draw(pm);
        state.PauseTiming();
        SQLite::Database(".data/vault.db", SQLite::OPEN_READWRITE).exec("DELETE FROM records");
        pm.load_records();
        state.ResumeTiming();
    }
    state.counters["box_ms"] = answerer.first_ms();
}

void BM_ListHugeCell(benchmark::State& state) {
    PasswordManager& pm =
        opened("cell", {{0, huge_text(2 * kMB, 'c'), "user", "password"}, {0, "short", "u", "p"}});
    for (auto _ : state) {
        pm.load_records();
        benchmark::DoNotOptimize(pm.tree->grab());
    }
}

void BM_MainMenuAfterLogin(benchmark::State& state) {
    PasswordManager& pm = huge_record_program();
    for (auto _ : state) {
        state.PauseTiming();
        pm.destroy_main_menu_widgets();
        settle();
        state.ResumeTiming();
        pm.main_menu();
        draw(pm);
    }
}

void BM_SelectHugeRecord(benchmark::State& state) {
    PasswordManager& pm = huge_record_program();
    for (auto _ : state) {
        state.PauseTiming();
        pm.clear_entry_fields();
        draw(pm);
        state.ResumeTiming();
        click_first_row(pm);
        draw(pm);
    }
}

void BM_CopyHugeUsername(benchmark::State& state) {
    PasswordManager& pm = huge_record_program();
    click_first_row(pm);
    draw(pm);
    Answerer answerer;
    for (auto _ : state) {
        answerer.start();
        pm.copy_username_button->click();
        draw(pm);
    }
    if (QGuiApplication::clipboard()->text().size() != kHugeUsername) {
        state.SkipWithError("the clipboard does not hold the whole username");
    }
    state.counters["box_ms"] = answerer.first_ms();
}

void BM_ModifyHugeRecord(benchmark::State& state) {
    PasswordManager& pm = huge_record_program();
    Answerer answerer;
    for (auto _ : state) {
        state.PauseTiming();
        select_first_row(pm);
        state.ResumeTiming();
        answerer.start();
        pm.modify_button->click();
        draw(pm);
    }
    if (pm.tree->row_count() != 1 || pm.tree->row(0).username.size() != kHugeUsername) {
        state.SkipWithError("the modified record was not stored whole");
    }
    state.counters["box_ms"] = answerer.first_ms();
}

}  // namespace

BENCHMARK(BM_SaveHugeService)->Arg(1 * kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListHugeCell)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MainMenuAfterLogin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SelectHugeRecord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyHugeUsername)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModifyHugeRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return run_window_benchmarks(argc, argv, "bench_huge_values", scratch_root, [] { all_opened.clear(); });
}
