#include "browser/sites.h"

#include <algorithm>
#include <cctype>

namespace browser {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The scheme's own port, which a URL need not name.
bool default_port(std::string_view scheme, std::string_view port) {
    return (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
}

bool is_ip_address(std::string_view host) {
    return host.starts_with('[') ||
           std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || std::isdigit(c); });
}

}  // namespace

std::optional<Site> site_of(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    std::string scheme;
    if (const auto sep = text.find("://"); sep != std::string_view::npos) {
        scheme = lower(text.substr(0, sep));
        text.remove_prefix(sep + 3);
    }
    text = text.substr(0, text.find_first_of("/?#"));  // the authority alone
    if (const auto at = text.rfind('@'); at != std::string_view::npos) {
        text.remove_prefix(at + 1);
    }
    Site site;
    const auto bracket = text.find(']');
    const auto colon = text.find(':', bracket == std::string_view::npos ? 0 : bracket);
    if (colon != std::string_view::npos) {
        site.port = std::string(text.substr(colon + 1));
        text = text.substr(0, colon);
    }
    site.host = lower(text);
    while (site.host.ends_with('.')) {
        site.host.pop_back();
    }
    if (site.host.starts_with("www.")) {
        site.host.erase(0, 4);
    }
    if (default_port(scheme, site.port)) {
        site.port.clear();
    }
    const bool printable =
        std::all_of(site.host.begin(), site.host.end(), [](unsigned char c) { return c > ' ' && c != 0x7f; });
    if (site.host.empty() || !printable ||
        !std::all_of(site.port.begin(), site.port.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    return site;
}

bool belongs_to(const Site& page, const Site& record) {
    if (!record.port.empty() && record.port != page.port) {
        return false;
    }
    if (page.host == record.host) {
        return true;
    }
    return !is_ip_address(record.host) && page.host.size() > record.host.size() &&
           page.host.ends_with(record.host) && page.host[page.host.size() - record.host.size() - 1] == '.';
}

std::string service_for(const Site& page) {
    return page.port.empty() ? page.host : page.host + ":" + page.port;
}

}  // namespace browser
