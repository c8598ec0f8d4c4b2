#include "browser/sites.h"

#include <algorithm>

namespace browser {

namespace {

// ASCII alone: host names are compared as the letters DNS folds, whatever the locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}

bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool starts_with_letters(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && same_letters(text.substr(0, prefix.size()), prefix);
}

// The scheme's own port, which a URL need not name.
bool default_port(std::string_view scheme, std::string_view port) {
    return (same_letters(scheme, "http") && port == "80") || (same_letters(scheme, "https") && port == "443");
}

bool is_ip_address(std::string_view host) {
    return host.starts_with('[') ||
           std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || digit(c); });
}

// A site as parts of the text it was read from, with no copy: the many records a page is compared with
// are read this way.
struct SiteView {
    std::string_view host;  // letter case as written
    std::string_view port;
};

std::optional<SiteView> parse(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    std::string_view scheme;
    if (const auto colon = text.find(':');
        colon != std::string_view::npos && text.substr(colon, 3) == "://") {
        scheme = text.substr(0, colon);
        text.remove_prefix(colon + 3);
    }
    // The authority alone: up to the path, the query or the fragment.
    const auto end =
        std::find_if(text.begin(), text.end(), [](char c) { return c == '/' || c == '?' || c == '#'; });
    text = text.substr(0, static_cast<std::size_t>(end - text.begin()));
    if (const auto at = text.rfind('@'); at != std::string_view::npos) {
        text.remove_prefix(at + 1);
    }
    SiteView site;
    const auto bracket = text.find(']');
    const auto colon = text.find(':', bracket == std::string_view::npos ? 0 : bracket);
    if (colon != std::string_view::npos) {
        site.port = text.substr(colon + 1);
        text = text.substr(0, colon);
    }
    while (text.ends_with('.')) {
        text.remove_suffix(1);
    }
    if (starts_with_letters(text, "www.")) {
        text.remove_prefix(4);
    }
    site.host = text;
    if (default_port(scheme, site.port)) {
        site.port = {};
    }
    const bool printable = std::all_of(site.host.begin(), site.host.end(), [](char c) {
        return static_cast<unsigned char>(c) > ' ' && c != 0x7f;
    });
    if (site.host.empty() || !printable || !std::all_of(site.port.begin(), site.port.end(), digit)) {
        return std::nullopt;
    }
    return site;
}

bool view_belongs_to(const Site& page, const SiteView& record) {
    if (!record.port.empty() && record.port != page.port) {
        return false;
    }
    if (same_letters(page.host, record.host)) {
        return true;
    }
    // A host below the record's: its last labels are the record's host, after a dot. A record's host
    // of one label ("com") is no site of its own, and is no parent either.
    const std::size_t n = record.host.size();
    return !is_ip_address(record.host) && record.host.find('.') != std::string_view::npos &&
           page.host.size() > n &&
           same_letters(std::string_view(page.host).substr(page.host.size() - n), record.host) &&
           page.host[page.host.size() - n - 1] == '.';
}

}  // namespace

std::optional<Site> site_of(std::string_view text) {
    const auto view = parse(text);
    if (!view) {
        return std::nullopt;
    }
    Site site{std::string(view->host), std::string(view->port)};
    std::transform(site.host.begin(), site.host.end(), site.host.begin(), lower);
    return site;
}

bool belongs_to(const Site& page, const Site& record) {
    return view_belongs_to(page, {record.host, record.port});
}

bool belongs_to(const Site& page, std::string_view service) {
    const auto record = parse(service);
    return record && view_belongs_to(page, *record);
}

std::string service_for(const Site& page) {
    return page.port.empty() ? page.host : page.host + ":" + page.port;
}

}  // namespace browser
