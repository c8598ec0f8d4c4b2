#include "cli/formats.h"

#include <algorithm>
#include <optional>

#include "cli/cli_error.h"
#include "cli/csv.h"
#include "vault/utf8.h"

namespace cli {
namespace {

// How one exporter lays out its columns. Columns are found by header name, ignoring ASCII case, so
// their order and any further columns do not matter.
struct Layout {
    Format format;
    const char* name;
    std::vector<std::string> identifying;  // the header has all of them
    const char* title;                     // nullptr when the format has no title column
    const char* url;
    const char* username;
    const char* password;
    const char* type;  // the item type column, for exporters that mix logins with other items
};

// Checked in this order by Auto: the more specific headers first.
const std::vector<Layout>& layouts() {
    static const std::vector<Layout> all = {
        {Format::Bitwarden,
         "bitwarden",
         {"type", "name", "login_uri", "login_username", "login_password"},
         "name",
         "login_uri",
         "login_username",
         "login_password",
         "type"},
        {Format::KeePassXC,
         "keepassxc",
         {"group", "title", "username", "password", "url"},
         "title",
         "url",
         "username",
         "password",
         nullptr},
        {Format::Firefox,
         "firefox",
         {"url", "username", "password", "httprealm"},
         nullptr,
         "url",
         "username",
         "password",
         nullptr},
        {Format::Chrome,
         "chrome",
         {"name", "url", "username", "password"},
         "name",
         "url",
         "username",
         "password",
         nullptr},
        {Format::Tessarine,
         "tessarine",
         {"service", "username", "password"},
         "service",
         nullptr,
         "username",
         "password",
         nullptr},
    };
    return all;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

class Columns {
public:
    explicit Columns(const std::vector<std::string>& header) {
        for (const std::string& name : header) {
            names_.push_back(lower(name));
        }
    }
    std::optional<std::size_t> find(const char* name) const {
        const auto it = std::find(names_.begin(), names_.end(), name);
        return it == names_.end() ? std::nullopt : std::optional<std::size_t>(it - names_.begin());
    }
    bool has_all(const std::vector<std::string>& names) const {
        return std::all_of(names.begin(), names.end(), [this](const auto& n) { return find(n.c_str()); });
    }

private:
    std::vector<std::string> names_;
};

const Layout& choose_layout(const Columns& columns, Format format) {
    for (const Layout& layout : layouts()) {
        if (format == Format::Auto ? columns.has_all(layout.identifying) : layout.format == format) {
            if (!columns.has_all(layout.identifying)) {
                for (const auto& name : layout.identifying) {
                    if (!columns.find(name.c_str())) {
                        throw CliError("line 1: the header has no column \"" + name + "\", which " +
                                       layout.name + " exports have");
                    }
                }
            }
            return layout;
        }
    }
    throw CliError("line 1: the header is that of no export format known here (see --format)");
}

void require_utf8_lines(std::string_view text) {
    std::size_t line = 1;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        if (!vault::is_valid_utf8(text.substr(0, end))) {
            throw CliError("line " + std::to_string(line) + ": the text is not UTF-8");
        }
        text.remove_prefix(std::min(end + 1, text.size()));
        ++line;
    }
}

// Field `column` of a record, empty when the layout has no such column.
struct RowReader {
    const Columns& columns;
    const CsvRecord& record;
    std::string operator()(const char* column) const {
        const auto index = column ? columns.find(column) : std::nullopt;
        return index ? record.fields[*index] : std::string();
    }
};

}  // namespace

const std::vector<std::string>& format_names() {
    static const std::vector<std::string> names = {"auto",   "tessarine", "keepassxc",
                                                   "chrome", "firefox",   "bitwarden"};
    return names;
}

Format format_named(const std::string& name) {
    for (const Layout& layout : layouts()) {
        if (name == layout.name) {
            return layout.format;
        }
    }
    return Format::Auto;
}

ParsedExport parse_export(std::string_view text, Format format) {
    require_utf8_lines(text);
    const std::vector<CsvRecord> records = read_csv(text);
    if (records.empty()) {
        throw CliError("line 1: the file is empty; an export starts with its header line");
    }
    const Columns columns(records.front().fields);
    const Layout& layout = choose_layout(columns, format);
    ParsedExport parsed{layout.format, {}, 0};
    const std::size_t width = records.front().fields.size();
    for (auto it = records.begin() + 1; it != records.end(); ++it) {
        if (it->fields.size() != width) {
            throw CliError("line " + std::to_string(it->line) + ": " + std::to_string(it->fields.size()) +
                           " fields where the header has " + std::to_string(width));
        }
        const RowReader field{columns, *it};
        if (layout.type && lower(field(layout.type)) != "login") {
            ++parsed.not_logins;
            continue;
        }
        std::string service = field(layout.title);
        if (service.empty()) {
            service = field(layout.url);
        }
        parsed.rows.push_back({it->line, std::move(service), field(layout.username), field(layout.password)});
    }
    return parsed;
}

}  // namespace cli
