#pragma once

#include <QString>
#include <string>

// The UTF-8 bytes of a text, as the vault stores, hashes and encrypts them.
inline std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

inline QString from_utf8(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// How many characters of a value a box, a prompt label or a list cell draws. Laying a text out costs
// time in its whole length: a value of megabytes drawn whole holds the window up for seconds, and
// nobody reads that far into a box or a cell.
constexpr qsizetype kDrawnTextLength = 300;

// A value as it is drawn: itself up to kDrawnTextLength characters, else its beginning and "…".
// Only the drawing is cut; values are stored, copied and edited whole.
inline QString drawn_text(const QString& value) {
    if (value.size() <= kDrawnTextLength) {
        return value;
    }
    qsizetype keep = kDrawnTextLength;
    if (value.at(keep - 1).isHighSurrogate()) {
        --keep;  // never half a character
    }
    return value.left(keep) + QChar(0x2026);
}
