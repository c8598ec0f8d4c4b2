// The browser host and the window answering it, played from the extension's side: the real
// tessarine-browser-host started as the browser starts it, spoken to over its standard input and
// output, relaying to the real window in this process. Every action, the nonce rules, what a
// malformed or oversized message gets, and what a closed or absent vault answers.

#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <set>

#include "browser/associations.h"
#include "support/browser_extension.h"
#include "support/main_menu_session.h"
#include "support/modal_answerer.h"
#include "support/screen_test.h"
#include "support/test_main.h"
#include "support/vault_fixture.h"
#include "vault/text_tokens.h"

using nlohmann::json;

namespace {

// The title and the label below are what expect_prompt gets wherever a test lets the association
// box open, so a change of either text in the window has to be made here too.
const QString kBoxTitle = "Connect Browser";
// The label names the logged-in profile, which is why associated() passes "alice" and works only
// while her main menu is open.
QString box_label(const QString& profile) {
    return "A browser asks to fill in and save logins of " + profile +
           "'s profile.\nName this browser to let it in, or Cancel to refuse:";
}

// The nonce plus one, little-endian with carry, counted here on its own.
std::string plus_one(std::string nonce) {
    // The loop changes the by-value copy, so the caller's nonce stays as it was sent. It goes on
    // only while a byte wraps to zero: ff ff ff 07 becomes 00 00 00 08, and the bytes after the 08
    // are not touched.
    for (char& byte : nonce) {
        // Going through unsigned char gives the byte a value of 0 to 255 whether or not plain char
        // is signed. For 0xff the sum is 256, and the cast back keeps the low eight bits, which
        // are 0 and mean a carry.
        byte = static_cast<char>(static_cast<unsigned char>(byte) + 1);
        if (byte != 0) {
            break;
        }
    }
    return nonce;
}

// A reply without an errorCode gives "none", so a comparison with an expected code fails with
// readable text. Codes are compared as strings; value() throws if the member is there but has
// another type.
std::string error_code(const BrowserExtension::Answer& a) {
    return a.reply.value("errorCode", std::string("none"));
}

// A text member of an opened message, or empty when there is none.
std::string field(const std::optional<json>& message, const char* name) {
    // The order of the tests matters: indexing a const json by a name it lacks is undefined, and
    // get<std::string>() throws on another type, so both are ruled out before the return below.
    if (!message || !message->is_object() || !message->contains(name) || !(*message)[name].is_string()) {
        return {};
    }
    return (*message)[name].get<std::string>();
}

// A set makes the order of the entries irrelevant, but it also merges two entries of one name. The
// caller therefore compares the number of distinct uuids with the number of expected services as
// well.
std::set<std::string> services_of(const json& entries) {
    std::set<std::string> out;
    for (const auto& e : entries) {
        out.insert(e["name"].get<std::string>());
    }
    return out;
}

}  // namespace

// Test methods build on the helpers in steps: connected() starts a host and exchanges keys,
// associated() also gets it let in by alice's window, and log_out_to_login_screen() followed by
// enter_main_menu() switches the profile behind a host that keeps running. A method with a twin
// ending in _data is run by Qt Test once for each row of it.
class TestBrowserHost : public ScreenTest {
    Q_OBJECT

    vault::ProfileId alice_ = 0;
    // The second profile, there to show that hashes, associations and records of one profile do
    // not appear under the other.
    vault::ProfileId bob_ = 0;
    // The folder that stands in for the user's runtime directory, handed to the window through the
    // environment and to each host through BrowserExtension. Both have to get the same one, or the
    // host does not find the window's socket.
    std::unique_ptr<QTemporaryDir> runtime_;
    // Holds the prompts a test expects; tear_down fails the test if they did not go as announced.
    std::unique_ptr<ModalAnswerer> answerer_;

    void set_up() override {
        runtime_ = std::make_unique<QTemporaryDir>();
        // Set before the main menu is opened further down: the window's socket is looked for at
        // tessarine/browser under this folder, as the_socket_is_this_users_alone checks.
        qputenv("XDG_RUNTIME_DIR", runtime_->path().toUtf8());
        answerer_ = std::make_unique<ModalAnswerer>();
        alice_ = add_profile(*pm().cipher_suite, "alice", "alice's master");
        bob_ = add_profile(*pm().cipher_suite, "bob", "bob's master");
        // Only alice is logged in. Bob's profile just exists until a test logs out and enters it.
        enter_main_menu(pm(), alice_);
    }
    void tear_down() override {
        // Checked before the reset, because the report comes from the object that the next line
        // destroys.
        QVERIFY2(answerer_->ok(), qPrintable(answerer_->report()));
        answerer_.reset();
        // The variable goes before the folder does, so that it never names a deleted directory.
        qunsetenv("XDG_RUNTIME_DIR");
        runtime_.reset();
    }

    // Starts a new host on each call and hands its ownership to the caller. A failed exchange is
    // only a warning here, since QVERIFY returns without a value and cannot be used in a function
    // that returns one; the test then fails at its first check of an answer.
    std::unique_ptr<BrowserExtension> connected() {
        auto ext = std::make_unique<BrowserExtension>(runtime_->path());
        const json keys = ext->change_public_keys();
        if (keys.value("success", "") != "true") {
            qWarning("key exchange failed: %s %s", keys.dump().c_str(), qPrintable(ext->host_stderr()));
        }
        return ext;
    }
    // Connected and let in by alice's window under `name`.
    std::unique_ptr<BrowserExtension> associated(const QString& name = "Firefox") {
        auto ext = connected();
        // The expectation has to be registered before associate() is sent, because the box opens
        // while that call is waiting for its answer.
        answerer_->expect_prompt(kBoxTitle, box_label("alice"), "", name);
        ext->associate();
        return ext;
    }
    // Builds {"url": ..., "keys": [{"id": ..., "key": ...}]}, the keys being a list of one
    // association. The id and key are read from ext at the time of the call, so a request for an
    // associated browser has to be built after associated() has returned.
    json logins_request(const BrowserExtension& ext, const std::string& url) {
        return {{"url", url}, {"keys", json::array({{{"id", ext.id}, {"key", ext.id_key}}})}};
    }
    // Leaves the window running with no profile open. A test that wants another profile follows it
    // with enter_main_menu(); the "logged out" row of a_closed_vault_is_not_opened stops here.
    void log_out_to_login_screen() {
        pm().destroy_main_menu_widgets();
        pm().login();
        settle();
    }

private slots:
    void keys_are_exchanged_and_answers_carry_the_nonce_plus_one() {
        BrowserExtension ext(runtime_->path());
        const std::string nonce = browser::random_bytes(24);
        // Written by hand rather than through change_public_keys(), so that the test picks the
        // nonce and can work out the expected answer itself.
        ext.write_raw(json{{"action", "change-public-keys"},
                           {"publicKey", ext.public_key()},
                           {"nonce", browser::to_base64(nonce)},
                           {"clientID", ext.client_id}}
                          .dump());
        // A missing reply becomes an empty object, and the comparisons below then fail on their
        // defaults instead of reading an empty optional.
        const json keys = ext.next_reply().value_or(json::object());
        QCOMPARE(keys.value("success", ""), std::string("true"));
        QCOMPARE(keys.value("version", ""), std::string("2.7.0"));
        QCOMPARE(keys.value("nonce", ""), browser::to_base64(plus_one(nonce)));
        QCOMPARE(browser::from_base64(keys.value("publicKey", "")).value_or("").size(), std::size_t{32});

        // A nonce whose first bytes carry into the next.
        BrowserExtension other(runtime_->path());
        other.change_public_keys();
        // Three ff bytes and 21 of 07 make the 24 bytes of a nonce. Plus one, the three wrap to
        // zero and the carry turns the fourth byte into 08, leaving 20 bytes of 07.
        const std::string carrying = std::string("\xff\xff\xff", 3) + std::string(21, '\x07');
        const auto a = other.send("get-databasehash", json::object(), carrying);
        // The explicit length of 4 is needed: the literal begins with a zero byte, and a string
        // built from the bare pointer would be empty.
        const std::string expected =
            browser::to_base64(std::string("\0\0\0\x08", 4) + std::string(20, '\x07'));
        QCOMPARE(a.reply.value("nonce", ""), expected);
        QVERIFY(a.message);
        // The nonce is checked twice, in the outer reply and inside the opened message, and both
        // have to carry the same incremented value.
        QCOMPARE(a.message->value("nonce", ""), expected);
        QCOMPARE(a.message->value("success", ""), std::string("true"));
        QCOMPARE(a.message->value("action", ""), std::string("hash"));
    }

    // One hash per profile, the same for every host, after a logout and after a restart of the window.
    void the_database_hash_is_one_per_profile_and_stays() {
        // Every call runs a host of its own, which goes when the lambda returns, so equal results
        // cannot come from something one host remembered.
        const auto hash = [&] {
            auto ext = connected();
            return field(ext->send("get-databasehash", json::object()).message, "hash");
        };
        const std::string first = hash();
        // The length check keeps an empty hash from passing the equality checks that follow.
        QCOMPARE(first.size(), std::size_t{64});
        QCOMPARE(hash(), first);
        log_out_to_login_screen();
        enter_main_menu(pm(), bob_);
        const std::string bobs = hash();
        QCOMPARE(bobs.size(), std::size_t{64});
        QVERIFY(bobs != first);
        // Reset first, so that the old window is gone before the new one is built; assigning alone
        // would construct the second while the first still existed.
        app_.reset();
        app_ = std::make_unique<RunningApp>();
        enter_main_menu(pm(), alice_);
        QCOMPARE(hash(), first);
    }

    // An empty optional stands for Cancel, and the empty kept_as beside it says that nothing is
    // stored. Two spaces count as no name and give "Browser"; "Laptop" is already taken by the
    // association the test adds, so it becomes "Laptop 2".
    void associate_asks_once_for_a_name_data() {
        QTest::addColumn<std::optional<QString>>("typed");
        QTest::addColumn<std::string>("kept_as");
        QTest::newRow("named") << std::optional<QString>("Firefox at work") << std::string("Firefox at work");
        QTest::newRow("no name typed") << std::optional<QString>("  ") << std::string("Browser");
        QTest::newRow("name taken") << std::optional<QString>("Laptop") << std::string("Laptop 2");
        QTest::newRow("cancelled") << std::optional<QString>() << std::string();
    }

    // Polls of the same browser are answered while the box is open; Cancel answers at once.
    void associate_asks_once_for_a_name() {
        QFETCH(std::optional<QString>, typed);
        QFETCH(std::string, kept_as);
        // This makes one association before the browser asks, so the expected totals are two after
        // a name is given and still one after Cancel.
        browser::add_association(*pm().cipher_suite, alice_, "Laptop", "some key");
        auto ext = connected();
        // Stays -1 if the callback never runs, and the range check below then fails instead of
        // passing on a zero.
        qint64 poll_ms = -1;
        std::string poll_hash;
        // The callback sends through the same ext whose associate() call further down is still
        // waiting, so it shows that a pending association does not hold up other requests of that
        // host.
        answerer_->expect_prompt(kBoxTitle, box_label("alice"), "", typed, [&] {
            QElapsedTimer timer;
            timer.start();
            poll_hash = field(ext->send("get-databasehash", json::object()).message, "hash");
            poll_ms = timer.elapsed();
        });
        const auto a = ext->associate();
        QCOMPARE(poll_hash.size(), std::size_t{64});
        QVERIFY2(poll_ms >= 0 && poll_ms < 500, qPrintable(QString::number(poll_ms)));
        const auto kept = browser::load_associations(*pm().cipher_suite, alice_);
        // The cancelled row ends here: the request gets code 6 and the only association left is
        // the "Laptop" added above.
        if (kept_as.empty()) {
            QCOMPARE(error_code(a), std::string("6"));
            QCOMPARE(kept.size(), std::size_t{1});
            return;
        }
        QVERIFY(a.message);
        QCOMPARE(a.message->value("id", ""), kept_as);
        QCOMPARE(a.message->value("hash", ""), poll_hash);
        QCOMPARE(kept.size(), std::size_t{2});
        // A new association is appended, so the last one is the one just let in.
        QCOMPARE(kept.back().name, kept_as);
        QCOMPARE(kept.back().id_key, ext->id_key);
        // Kept under the vault key: neither the name nor the key is in the file.
        const QByteArray file =
            read_file(vault_->work() + "/.data/browser/" + QString::number(alice_) + ".associations");
        // Without this check a missing or empty file would pass the two searches below, as it
        // contains neither text.
        QVERIFY(!file.isEmpty());
        QVERIFY(!file.contains(QByteArray::fromStdString(kept_as)));
        QVERIFY(!file.contains(QByteArray::fromStdString(ext->id_key)));
    }

    void associate_needs_the_sessions_own_key() {
        auto ext = connected();
        const browser::BoxKeys other;
        // The key sent belongs to a fresh pair, not to the one ext exchanged in connected(), and
        // that mismatch alone earns code 8.
        const auto a =
            ext->send("associate", {{"key", browser::to_base64(other.public_key())}, {"idKey", "k"}});
        QCOMPARE(error_code(a), std::string("8"));
    }

    // Known only with its own key, to its own profile, until it is forgotten.
    void test_associate_knows_only_what_was_let_in() {
        auto ext = associated();
        // Takes the id and key separately, so that a wrong key under a known name and a known key
        // under a wrong name can each be tried.
        const auto test = [&](const std::string& id, const std::string& key) {
            return ext->send("test-associate", {{"id", id}, {"key", key}});
        };
        const auto known = test(ext->id, ext->id_key);
        QVERIFY(known.message);
        QCOMPARE(known.message->value("id", ""), ext->id);
        QCOMPARE(known.message->value("success", ""), std::string("true"));
        QCOMPARE(error_code(test(ext->id, "another key")), std::string("8"));
        QCOMPARE(error_code(test("Chromium", ext->id_key)), std::string("8"));

        // The same host stays connected through both switches. Bob's profile does not know the
        // association, and it is valid again as soon as alice is back, so the answer follows the
        // profile open at the time of the request.
        log_out_to_login_screen();
        enter_main_menu(pm(), bob_);
        QCOMPARE(error_code(test(ext->id, ext->id_key)), std::string("8"));
        log_out_to_login_screen();
        enter_main_menu(pm(), alice_);
        QVERIFY(test(ext->id, ext->id_key).message);

        // Removed from the vault directly while the window is running, and refused from the very
        // next request on, for logins as well as for the test itself.
        QVERIFY(browser::forget_association(*pm().cipher_suite, alice_, ext->id));
        QCOMPARE(error_code(test(ext->id, ext->id_key)), std::string("8"));
        QCOMPARE(error_code(ext->send("get-logins", logins_request(*ext, "https://example.com"))),
                 std::string("8"));
    }

    void get_logins_answers_the_pages_site_alone_data() {
        QTest::addColumn<std::string>("url");
        QTest::addColumn<std::set<std::string>>("services");
        // The second service is stored as a whole URL with capitals and a path; it has to match by
        // its host and come back exactly as stored.
        const std::string example = "example.com", www = "https://www.Example.com/login",
                          mail = "mail.example.com";
        QTest::newRow("the site") << std::string("https://example.com/login?x=1")
                                  << std::set<std::string>{example, www};
        QTest::newRow("www. aside") << std::string("http://www.example.com")
                                    << std::set<std::string>{example, www};
        QTest::newRow("a subdomain") << std::string("https://accounts.example.com/")
                                     << std::set<std::string>{example, www};
        QTest::newRow("a record's own subdomain")
            << std::string("https://MAIL.example.com/inbox") << std::set<std::string>{example, www, mail};
        QTest::newRow("its port") << std::string("http://127.0.0.1:8080/")
                                  << std::set<std::string>{"127.0.0.1:8080"};
        QTest::newRow("another port") << std::string("http://127.0.0.1:9090/") << std::set<std::string>{};
        QTest::newRow("a look-alike")
            << std::string("https://example.com.evil.org/") << std::set<std::string>{"example.com.evil.org"};
        // The record example.com.evil.org lies below this page's host, and matching goes only from
        // a page up to its parents, so nothing is returned.
        QTest::newRow("a record's parent") << std::string("https://evil.org/") << std::set<std::string>{};
        // The host ends in the letters "example.com" but without a dot before them, so a plain
        // comparison of endings would wrongly match.
        QTest::newRow("a suffix") << std::string("https://notexample.com/") << std::set<std::string>{};
        // A record named "org" is among those added, and it must not answer for every site under
        // .org.
        QTest::newRow("a top-level name is no parent")
            << std::string("https://shop.org/") << std::set<std::string>{};
        QTest::newRow("in capitals") << std::string("HTTPS://EXAMPLE.COM/")
                                     << std::set<std::string>{example, www};
    }

    void get_logins_answers_the_pages_site_alone() {
        QFETCH(std::string, url);
        QFETCH(std::set<std::string>, services);
        for (const char* service : {"example.com", "https://www.Example.com/login", "mail.example.com",
                                    "example.com.evil.org", "127.0.0.1:8080", "other.org", "org"}) {
            // Username and password are derived from the service, so each entry can be checked
            // against its own name and a mix-up between records shows.
            add_record(pm(), alice_, service, QString("user of ") + service, QString("pw of ") + service);
        }
        // Bob's record has a matching service. If it leaked into the answer, its login "bob" would
        // differ from the expected "user of example.com".
        add_record(pm(), bob_, "example.com", "bob", "bob's");
        auto ext = associated();
        const auto a = ext->send("get-logins", logins_request(*ext, url));
        // No match is an error with code 15, not a message with an empty list.
        if (services.empty()) {
            QCOMPARE(error_code(a), std::string("15"));
            return;
        }
        QVERIFY2(a.message, a.reply.dump().c_str());
        const json& entries = (*a.message)["entries"];
        QCOMPARE(services_of(entries), services);
        // The count is sent as text, hence to_string.
        QCOMPARE(a.message->value("count", ""), std::to_string(services.size()));
        std::set<std::string> uuids;
        for (const auto& e : entries) {
            const std::string service = e["name"];
            QCOMPARE(e["login"].get<std::string>(), "user of " + service);
            QCOMPARE(e["password"].get<std::string>(), "pw of " + service);
            uuids.insert(e["uuid"].get<std::string>());
        }
        QCOMPARE(uuids.size(), services.size());
        // Asked a second time because the extension later names a record by its uuid in set-login:
        // the uuids have to be distinct within an answer and the same in the next.
        const auto again = ext->send("get-logins", logins_request(*ext, url));
        std::set<std::string> uuids_again;
        for (const auto& e : (*again.message)["entries"]) {
            uuids_again.insert(e["uuid"].get<std::string>());
        }
        QCOMPARE(uuids_again, uuids);
    }

    void get_logins_needs_an_association_and_a_url() {
        add_record(pm(), alice_, "example.com", "ann", "pw");
        auto ext = associated();
        // The browser was let in a moment ago, yet without a key in this request it gets code 8,
        // so the association has to be presented each time.
        QCOMPARE(
            error_code(ext->send("get-logins", {{"url", "https://example.com"}, {"keys", json::array()}})),
            std::string("8"));
        QCOMPARE(error_code(ext->send("get-logins", logins_request(*ext, ""))), std::string("14"));
    }

    // However many logins match, the answer stays within the 1 MiB a browser takes.
    void a_huge_answer_stays_within_a_browser_message() {
        // With 600 records the passwords alone come to 1,800,000 bytes, well over the 1,048,576 of
        // the limit, so the answer cannot hold them all.
        const QString long_password(3000, 'p');
        {
            vault::VaultDatabase db;
            db.create_records_table();
            // Encrypted once and stored in all 600 rows; only the usernames differ.
            const std::string password = pm().encrypt_text(long_password);
            for (int i = 0; i < 600; ++i) {
                db.insert_record(alice_, "big.example", pm().encrypt_text(QString("u%1").arg(i)), password);
            }
        }
        auto ext = associated();
        const auto a = ext->send("get-logins", logins_request(*ext, "https://big.example/"));
        QVERIFY(a.message);
        QVERIFY(a.reply.dump().size() <= browser::kMaxMessage);
        const std::size_t count = (*a.message)["entries"].size();
        // Fewer than 600 proves that entries were left out, and more than 100 that the answer was
        // still filled rather than cut down to a few.
        QVERIFY2(count > 100 && count < 600, qPrintable(QString::number(count)));
    }

    void set_login_adds_or_replaces_one_record() {
        auto ext = associated();
        // The uuid member is left out altogether when the argument is empty, which is how a save
        // of a new login differs from an update of a known record.
        const auto save = [&](const std::string& user, const std::string& password, const std::string& uuid) {
            json m = {{"url", "https://shop.example.net/cart"},
                      {"submitUrl", "https://shop.example.net/login"},
                      {"id", ext->id},
                      {"login", user},
                      {"password", password}};
            if (!uuid.empty()) {
                m["uuid"] = uuid;
            }
            return ext->send("set-login", m);
        };
        const auto created = save("ann", "first", "");
        QVERIFY(created.message);
        QCOMPARE(created.message->value("error", ""), std::string("success"));
        auto rows = stored_rows(*vault_);
        QCOMPARE(rows.size(), std::size_t{1});
        // What is stored is the host of the page, without the scheme and the path /cart.
        QCOMPARE(rows[0].service, std::string("shop.example.net"));
        QCOMPARE(vault::decrypt_text(*pm().cipher_suite, rows[0].username), std::string("ann"));
        QCOMPARE(vault::decrypt_text(*pm().cipher_suite, rows[0].password), std::string("first"));

        // Filled on the next visit, and the update the extension then offers replaces that record.
        const auto filled = ext->send("get-logins", logins_request(*ext, "https://shop.example.net/"));
        QVERIFY(filled.message);
        const std::string uuid = (*filled.message)["entries"][0]["uuid"];
        // A replaced record is reported as "updated" where a new one got "success", and the row
        // count below stays at one.
        QCOMPARE(save("ann", "second", uuid).message.value_or(json::object()).value("error", ""),
                 std::string("updated"));
        rows = stored_rows(*vault_);
        QCOMPARE(rows.size(), std::size_t{1});
        QCOMPARE(vault::decrypt_text(*pm().cipher_suite, rows[0].password), std::string("second"));

        // Another username adds; once two records hold the same, an update without uuid adds as well.
        save("bea", "b", "");
        add_record(pm(), alice_, "shop.example.net", "ann", "twin");
        save("ann", "third", "");
        rows = stored_rows(*vault_);
        // The four are ann with "second", bea, the twin added directly, and ann with "third". The
        // first row keeping "second" shows that the ambiguous save did not overwrite it.
        QCOMPARE(rows.size(), std::size_t{4});
        QCOMPARE(vault::decrypt_text(*pm().cipher_suite, rows[0].password), std::string("second"));

        // The main menu lists them at its next reload; a name the association does not have gets nothing.
        pm().load_records();
        QCOMPARE(pm().tree->row_count(), 4);
        QCOMPARE(error_code(ext->send(
                     "set-login",
                     {{"url", "https://x.org"}, {"id", "nobody"}, {"login", "a"}, {"password", "b"}})),
                 std::string("8"));
    }

    void generate_password_and_groups() {
        auto ext = associated();
        const auto one = ext->send("generate-password", json::object()).message.value_or(json::object());
        const auto two = ext->send("generate-password", json::object()).message.value_or(json::object());
        // The password is a member of the message itself and not of an entries list, and two
        // requests in a row must not give the same one.
        QCOMPARE(one.value("password", "").size(), std::size_t{12});
        QVERIFY(one.value("password", "") != two.value("password", ""));
        QVERIFY(!one.contains("entries"));
        const auto groups = ext->send("get-database-groups", json::object()).message.value_or(json::object());
        // A profile is presented as a single group bearing its name, which is also the default
        // group.
        QCOMPARE(groups["groups"].size(), std::size_t{1});
        QCOMPARE(groups["groups"][0]["name"].get<std::string>(), std::string("alice"));
        QCOMPARE(groups.value("defaultGroup", ""), std::string("alice"));
    }

    // The extension's lock does what a session lock does; the hosts are told, and told again at login.
    void lock_database_goes_back_to_the_login_screen() {
        auto ext = associated();
        // A second host that did not ask for the lock; it is the one used to see that the notice
        // reaches other browsers.
        auto other = connected();
        const auto a = ext->send("lock-database", json::object());
        // The lock is answered with code 1, the same code a request gets when no vault is open.
        QCOMPARE(error_code(a), std::string("1"));
        settle();
        QVERIFY(pm().tree.isNull());
        QVERIFY(pm().login_button);
        QCOMPARE(other->next_notice().value_or(json::object()).value("action", ""),
                 std::string("database-locked"));
        // The second host is still running after the lock and answers with the closed-vault code;
        // once alice logs in again it gets its notice without reconnecting.
        QCOMPARE(error_code(other->send("get-databasehash", json::object())), std::string("1"));
        enter_main_menu(pm(), alice_);
        QCOMPARE(other->next_notice().value_or(json::object()).value("action", ""),
                 std::string("database-unlocked"));
    }

    // The kind selects the branch in the test, and the code is what that branch's reply must
    // carry. Unreadable JSON and an oversized message share code 0.
    void malformed_requests_get_an_error_and_the_host_goes_on_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<std::string>("code");
        QTest::newRow("wrong nonce") << "wrong nonce" << std::string("4");
        QTest::newRow("replayed nonce") << "replayed nonce" << std::string("4");
        QTest::newRow("short nonce") << "short nonce" << std::string("4");
        QTest::newRow("bad JSON") << "bad JSON" << std::string("0");
        QTest::newRow("unknown action") << "unknown action" << std::string("12");
        QTest::newRow("no message") << "no message" << std::string("13");
        QTest::newRow("unknown client") << "unknown client" << std::string("3");
        QTest::newRow("a long unknown action") << "long action" << std::string("12");
        QTest::newRow("over 1 MB") << "oversized" << std::string("0");
    }

    void malformed_requests_get_an_error_and_the_host_goes_on() {
        QFETCH(QString, kind);
        QFETCH(std::string, code);
        auto ext = connected();
        std::optional<json> reply;
        // Two separate random nonces are passed, so the one that sealed the message does not agree
        // with the one sent beside it.
        if (kind == "wrong nonce") {
            reply = ext->send("get-databasehash", json::object(), browser::random_bytes(24),
                              browser::random_bytes(24))
                        .reply;
        } else if (kind == "replayed nonce") {
            // The first use has to succeed, which shows that the second is refused for the
            // repetition and not for the nonce itself.
            const std::string nonce = browser::random_bytes(24);
            QVERIFY(ext->send("get-databasehash", json::object(), nonce).message);
            reply = ext->send("get-databasehash", json::object(), nonce).reply;
        } else if (kind == "short nonce") {
            // "AAAA" stands for 3 bytes in base64, where a nonce has 24. The request is written
            // raw because send() builds well-formed ones.
            ext->write_raw(json{{"action", "get-databasehash"},
                                {"message", "AAAA"},
                                {"nonce", "AAAA"},
                                {"clientID", ext->client_id}}
                               .dump());
            reply = ext->next_reply();
        } else if (kind == "bad JSON") {
            ext->write_raw("{\"action\": \"get-logins\", ");
            reply = ext->next_reply();
        } else if (kind == "unknown action") {
            reply = ext->send("get-totp", {{"uuid", "x"}}).reply;
        } else if (kind == "no message") {
            ext->write_raw(json{{"action", "get-databasehash"},
                                {"nonce", browser::to_base64(browser::random_bytes(24))},
                                {"clientID", ext->client_id}}
                               .dump());
            reply = ext->next_reply();
        } else if (kind == "long action") {
            // The action is 5000 characters long, so a reply under 1000 bytes cannot have echoed
            // it.
            reply = ext->send(std::string(5000, 'x'), json::object()).reply;
            QVERIFY2(reply->dump().size() < 1000,
                     reply->dump().substr(0, 300).c_str());  // nothing repeated at length
        } else if (kind == "unknown client") {
            ext->client_id = "someone else";
            reply = ext->send("get-databasehash", json::object()).reply;
            // Clearing the id marks this case for the check near the end, which returns before the
            // closing request, as that one needs a client the host knows.
            ext->client_id.clear();
        } else {
            // The two quotes and the letters make kMaxMessage + 12 bytes, just past the limit.
            ext->write_raw("\"" + std::string(browser::kMaxMessage + 10, 'a') + "\"");
            reply = ext->next_reply();
        }
        QVERIFY(reply);
        QCOMPARE(reply->value("errorCode", std::string("none")), code);
        QVERIFY(!reply->contains("message"));
        if (ext->client_id.empty()) {
            return;
        }
        // The same host must still answer a proper request after the bad one, so an error may not
        // end it or spoil its keys.
        QVERIFY2(ext->send("get-databasehash", json::object()).message, qPrintable(ext->host_stderr()));
    }

    // With no logged-in window behind it the host answers every request at once: the vault is not open.
    void a_closed_vault_is_not_opened_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("logged out") << "logged out";
        QTest::newRow("locked with the session") << "locked";
        QTest::newRow("window gone") << "gone";
        QTest::newRow("no runtime folder") << "no runtime folder";
    }

    void a_closed_vault_is_not_opened() {
        QFETCH(QString, state);
        if (state == "logged out") {
            log_out_to_login_screen();
        } else if (state == "locked") {
            pm().lock_with_session();
        } else if (state == "gone") {
            app_.reset();
        }
        // In the "no runtime folder" row alice is still logged in; only the host lacks the path to
        // her window, and it has to answer as if the vault were closed.
        BrowserExtension ext(state == "no runtime folder" ? QString() : runtime_->path());
        QElapsedTimer timer;
        timer.start();
        const json keys = ext.change_public_keys();
        const auto a = ext.send("get-databasehash", json::object());
        // One second covers both requests, so neither may wait for a window that does not come.
        QVERIFY(timer.elapsed() < 1000);
        QCOMPARE(error_code(a), std::string("1"));
        // The key exchange needs a running window but no open vault: it succeeds when logged out
        // or locked, and fails when the window is gone or cannot be found.
        QCOMPARE(keys.value("success", "") == "true", state == "logged out" || state == "locked");
    }

    // The host ends with its input, and when the window it spoke to goes, answering what was asked.
    void the_host_ends_with_its_input_or_its_window() {
        auto ext = connected();
        // Closing the write channel gives the host the end of its standard input, as a browser
        // does when it lets go of it; the host must then finish by itself with exit code 0.
        ext->host.closeWriteChannel();
        QVERIFY(ext->host.waitForFinished(2000));
        QCOMPARE(ext->host.exitCode(), 0);

        auto second = connected();
        app_.reset();
        // The window's socket closes as its objects go, from the event loop.
        QVERIFY(QTest::qWaitFor([&] { return second->host.state() == QProcess::NotRunning; }, 5000));
    }

    // The relay's framing: whole messages however the bytes arrive, and a length over the limit ends it.
    void frames_are_whole_however_they_arrive_data() {
        QTest::addColumn<int>("piece");
        QTest::newRow("a byte at a time") << 1;
        QTest::newRow("three bytes") << 3;
        QTest::newRow("all at once") << 1000;
    }
    void frames_are_whole_however_they_arrive() {
        QFETCH(int, piece);
        const std::string bytes =
            browser::frame_header(5) + "hello" + browser::frame_header(0) + browser::frame_header(3) + "abc";
        // The limit of 16 bytes leaves room for the three short messages and is exceeded by one
        // byte in the last check.
        browser::FrameBuffer buffer(16);
        std::vector<std::string> got;
        for (std::size_t at = 0; at < bytes.size(); at += static_cast<std::size_t>(piece)) {
            // substr stops at the end of the string, so the last piece may be shorter than the
            // others.
            const std::string part = bytes.substr(at, static_cast<std::size_t>(piece));
            buffer.append(part.data(), part.size());
            // A loop, since one append can complete several messages: "all at once" yields all
            // three here. The zero-length frame is an optional holding an empty string, which
            // counts as true and does not end the loop.
            while (auto message = buffer.next()) {
                got.push_back(*message);
            }
        }
        // The parentheses around the vector keep the macro from taking the commas in the braces as
        // separators of its arguments.
        QCOMPARE(got, (std::vector<std::string>{"hello", "", "abc"}));
        const std::string too_long = browser::frame_header(17) + std::string(17, 'x');
        buffer.append(too_long.data(), too_long.size());
        // next() also gives nothing when a frame is merely incomplete, so broken() is what tells
        // the refused length from a wait for more bytes.
        QVERIFY(!buffer.next());
        QVERIFY(buffer.broken());
    }

    void the_socket_is_this_users_alone() {
        auto ext = connected();
        // The struct keyword is needed because stat is also the name of the function called below.
        struct stat folder {
        }, socket{};
        QCOMPARE(::stat(qPrintable(runtime_->path() + "/tessarine"), &folder), 0);
        QCOMPARE(::stat(qPrintable(runtime_->path() + "/tessarine/browser"), &socket), 0);
        // The mask drops the file type bits and leaves the permissions: 0700 lets the owner alone
        // into the folder, and 0600 lets the owner alone read and write the socket.
        QCOMPARE(folder.st_mode & 0777, 0700u);
        QCOMPARE(socket.st_mode & 0777, 0600u);
        QVERIFY(S_ISSOCK(socket.st_mode));
    }
};

// The .moc include below belongs to this: the Q_OBJECT class is declared in a .cpp file, and
// without its generated code here the program would not link.
TESSARINE_TEST_MAIN(TestBrowserHost)

#include "test_browser_host.moc"
