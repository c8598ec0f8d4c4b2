#pragma once

// Opening a listing's records into record-list rows. A long listing is opened over a few threads of
// Qt's global pool, each with its own twin of the cipher; the outcome is exactly that of opening the
// records one after another: the rows in listing order and, at the first record that does not open,
// the rows before it and that record's failure.

#include <QString>
#include <span>
#include <string>
#include <vector>

#include "app/record_list.h"
#include "vault/database.h"
#include "vault/token_cipher.h"

// The UTF-8 text inside a token; throws unless the token opens under `cipher` to valid UTF-8. The
// decrypted bytes are wiped once the text has them.
QString open_text(const vault::TokenCipher& cipher, const std::string& token);

class RowOpener {
public:
    explicit RowOpener(const vault::TokenCipher& cipher);

    // Takes the next record of the listing. Records are opened a batch at a time; at the first record
    // that does not open, the rows before it are kept and that record's failure is thrown.
    void add(const vault::StoredRecord& record);
    // Opens the records still waiting, with the same rule.
    void finish();
    // The rows opened so far, in listing order.
    std::vector<RecordList::Row> take_rows() { return std::move(rows_); }

private:
    void open_waiting();
    void open_in_parallel(std::span<const vault::StoredRecord> batch);

    const vault::TokenCipher& cipher_;
    std::vector<vault::StoredRecord> waiting_;  // its first `waiting_count_` entries; storage reused
    std::size_t waiting_count_ = 0;
    std::vector<RecordList::Row> rows_;
};
