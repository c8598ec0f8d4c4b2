#include "app/row_opener.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <exception>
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

// One thread's share: rows [begin, end) of `batch` into the same places of `out`, stopping at the
// first record that does not open.
struct Share {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t failed_at = SIZE_MAX;
    std::exception_ptr failure;

    void open(const vault::TokenCipher& cipher, std::span<const vault::StoredRecord> batch,
              std::vector<RecordList::Row>& out) {
        for (std::size_t i = begin; i < end; ++i) {
            try {
                out[i] = open_row(cipher, batch[i]);
            } catch (...) {
                failed_at = i;
                failure = std::current_exception();
                return;
            }
        }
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
    const unsigned threads = thread_count();
    while (twins_.size() + 1 < threads) {
        twins_.push_back(cipher_.twin());
    }
    std::vector<RecordList::Row> opened(batch.size());
    std::vector<Share> shares(threads);
    for (unsigned t = 0; t < threads; ++t) {
        shares[t].begin = batch.size() * t / threads;
        shares[t].end = batch.size() * (t + 1) / threads;
    }
    {
        std::vector<std::jthread> helpers;
        for (unsigned t = 1; t < threads; ++t) {
            helpers.emplace_back([&, t] { shares[t].open(twins_[t - 1], batch, opened); });
        }
        shares[0].open(cipher_, batch, opened);
    }  // every helper joined here

    // The first share that stopped early holds the first record that did not open.
    const auto stopped =
        std::find_if(shares.begin(), shares.end(), [](const Share& s) { return s.failure != nullptr; });
    const std::size_t kept = stopped == shares.end() ? batch.size() : stopped->failed_at;
    rows_.insert(rows_.end(), std::make_move_iterator(opened.begin()),
                 std::make_move_iterator(opened.begin() + static_cast<std::ptrdiff_t>(kept)));
    if (stopped != shares.end()) {
        std::rethrow_exception(stopped->failure);
    }
}
