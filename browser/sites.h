#pragma once

// Which records belong to a web page: a record's service, written as a URL or as a bare host name,
// names a site; a page belongs to it when its host is that site's host or one below it
// (accounts.example.com under example.com), "www." aside and letter case ignored. A service that names
// a port matches that port alone; one that names none, any port.

#include <optional>
#include <string>
#include <string_view>

namespace browser {

struct Site {
    std::string host;  // lower case, without a leading "www."
    std::string port;  // empty when none is named or it is the scheme's own
};

// The site a service or a page's URL names; nothing when no host can be read from it.
std::optional<Site> site_of(std::string_view text);

bool belongs_to(const Site& page, const Site& record);
// The same for a record's service as stored, read without a copy.
bool belongs_to(const Site& page, std::string_view service);

// The service a login saved from `url` is stored under: its host, and its port when it names one.
std::string service_for(const Site& page);

}  // namespace browser
