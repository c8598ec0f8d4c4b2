#include "app/row_opener.h"

#include <openssl/crypto.h>

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "app/text.h"
#include "vault/text_tokens.h"

namespace {

// Records opened together: enough to keep the threads busy, few enough to hold little at a time.
constexpr std::size_t kBatch = 4096;
// Below this many records the threads' start costs more than they save.
constexpr std::size_t kParallelFrom = 512;
constexpr unsigned kMaxThreads = 4;

RecordList::Row open_row(const vault::TokenCipher& cipher, const vault::StoredRecord& record) {
    QString username = open_text(cipher, record.username_token);
    QString password = open_text(cipher, record.password_token);
    return {record.id, from_utf8(record.service), std::move(username), std::move(password)};
}

unsigned thread_count() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

// One batch opened by several threads. Chunks of the batch are claimed in order from a counter, so
// a thread that starts late takes only what is left, and the calling thread never waits for a thread
// that has not started: it opens every chunk nobody has claimed, then waits only for chunks under
// way. The job is shared with the pool threads, which may still look at its counter after the batch
// is done; they touch the batch only through a chunk they claimed before that.
struct Job {
    static constexpr std::size_t kChunk = 256;

    Job(std::span<const vault::StoredRecord> records, const vault::TokenCipher& cipher, unsigned helpers)
        : batch(records),
          opened(records.size()),
          chunk_count((records.size() + kChunk - 1) / kChunk),
          failed_at(chunk_count, SIZE_MAX),
          failures(chunk_count) {
        for (unsigned h = 0; h < helpers; ++h) {
            twins.push_back(cipher.twin());
        }
    }

    std::span<const vault::StoredRecord> batch;
    std::vector<RecordList::Row> opened;
    const std::size_t chunk_count;
    std::vector<std::size_t> failed_at;  // per chunk: its first record that did not open
    std::vector<std::exception_ptr> failures;
    std::vector<vault::TokenCipher> twins;  // one for each helper thread
    std::atomic<std::size_t> next_chunk{0};
    std::size_t chunks_done = 0;  // under `lock`
    std::mutex lock;
    std::condition_variable all_done;

    void work(const vault::TokenCipher& cipher) {
        for (std::size_t c = next_chunk.fetch_add(1); c < chunk_count; c = next_chunk.fetch_add(1)) {
            open_chunk(c, cipher);
            const std::lock_guard guard(lock);
            if (++chunks_done == chunk_count) {
                all_done.notify_all();
            }
        }
    }

    void open_chunk(std::size_t c, const vault::TokenCipher& cipher) {
        const std::size_t end = std::min(batch.size(), (c + 1) * kChunk);
        for (std::size_t i = c * kChunk; i < end; ++i) {
            try {
                opened[i] = open_row(cipher, batch[i]);
            } catch (...) {
                failed_at[c] = i;
                failures[c] = std::current_exception();
                return;
            }
        }
    }

    void wait() {
        std::unique_lock guard(lock);
        all_done.wait(guard, [this] { return chunks_done == chunk_count; });
    }
};

}  // namespace

QString open_text(const vault::TokenCipher& cipher, const std::string& token) {
    vault::Bytes plain = vault::decrypt_utf8(cipher, token);
    QString decoded =
        QString::fromUtf8(reinterpret_cast<const char*>(plain.data()), static_cast<qsizetype>(plain.size()));
    OPENSSL_cleanse(plain.data(), plain.size());  // the secret lives on in the list's row alone
    return decoded;
}

RowOpener::RowOpener(const vault::TokenCipher& cipher) : cipher_(cipher) {}

void RowOpener::add(const vault::StoredRecord& record) {
    if (waiting_count_ == waiting_.size()) {
        waiting_.emplace_back();
    }
    vault::StoredRecord& slot = waiting_[waiting_count_++];
    slot.id = record.id;
    slot.service = record.service;  // assignments reuse the slot's storage
    slot.username_token = record.username_token;
    slot.password_token = record.password_token;
    if (waiting_count_ == kBatch) {
        open_waiting();
    }
}

void RowOpener::finish() {
    open_waiting();
}

void RowOpener::open_waiting() {
    const std::span<const vault::StoredRecord> batch(waiting_.data(), waiting_count_);
    waiting_count_ = 0;
    if (batch.size() >= kParallelFrom && thread_count() > 1) {
        open_in_parallel(batch);
        return;
    }
    for (const auto& record : batch) {
        rows_.push_back(open_row(cipher_, record));
    }
}

void RowOpener::open_in_parallel(std::span<const vault::StoredRecord> batch) {
    const unsigned helpers = thread_count() - 1;
    auto job = std::make_shared<Job>(batch, cipher_, helpers);
    for (unsigned h = 0; h < helpers; ++h) {
        QThreadPool::globalInstance()->start([job, h] { job->work(job->twins[h]); });
    }
    job->work(cipher_);
    job->wait();

    // The first chunk that stopped early holds the first record that did not open.
    const auto stopped = std::find_if(job->failures.begin(), job->failures.end(),
                                      [](const std::exception_ptr& e) { return e != nullptr; });
    const std::size_t kept = stopped == job->failures.end()
                                 ? batch.size()
                                 : job->failed_at[static_cast<std::size_t>(stopped - job->failures.begin())];
    rows_.insert(rows_.end(), std::make_move_iterator(job->opened.begin()),
                 std::make_move_iterator(job->opened.begin() + static_cast<std::ptrdiff_t>(kept)));
    job->opened.clear();  // the rows past a failure go now, not with the last helper
    if (stopped != job->failures.end()) {
        std::rethrow_exception(*stopped);
    }
}
