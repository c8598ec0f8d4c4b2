// Token cipher and master-password costs, each beside the bare library work it is built on.
//
//   bench_crypto --write-tokens FILE   writes a fresh key and a pool of tokens of a 10-byte text, one a
//                                      line, key first, so another implementation can time the same tokens
//   bench_crypto --tokens FILE [google benchmark options]
//                                      times decryption of those tokens and the other figures

#include <benchmark/benchmark.h>
#include <crypt.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vault/base64.h"
#include "vault/database.h"
#include "vault/master_password.h"
#include "vault/profiles.h"
#include "vault/secure_random.h"
#include "vault/token_cipher.h"

namespace {

constexpr char kPlaintext[] = "alice@mail";  // 10 bytes, about a user name
constexpr std::size_t kPlaintextSize = sizeof(kPlaintext) - 1;
constexpr std::size_t kPoolSize = 64;
constexpr char kPassword[] = "correct horse battery";

struct Pool {
    std::string key_text;
    std::vector<std::string> tokens;
};

Pool& pool() {
    static Pool p;
    return p;
}

void write_tokens(const char* file) {
    const std::string key = vault::TokenCipher::generate_key_text();
    const vault::TokenCipher cipher(key);
    std::ofstream out(file);
    out << key << '\n';
    for (std::size_t i = 0; i < kPoolSize; ++i) {
        out << cipher.encrypt(vault::as_bytes(kPlaintext)) << '\n';
    }
    if (!out)
        throw std::runtime_error(std::string("cannot write ") + file);
}

void read_tokens(const char* file) {
    std::ifstream in(file);
    Pool& p = pool();
    std::getline(in, p.key_text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            p.tokens.push_back(line);
    }
    if (p.key_text.empty() || p.tokens.empty())
        throw std::runtime_error(std::string("no tokens in ") + file);
}

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

// ---- master password: wrap and check against crypt_rn alone --------------------------------------

void BM_WrapMasterPassword(benchmark::State& state) {
    const vault::TokenCipher cipher(pool().key_text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vault::wrap_master_password(cipher, kPassword));
    }
}

void BM_CheckMasterPassword(benchmark::State& state) {
    const vault::TokenCipher cipher(pool().key_text);
    const std::string stored = vault::wrap_master_password(cipher, kPassword);
    for (auto _ : state) {
        if (!vault::check_master_password(cipher, kPassword, stored)) {
            state.SkipWithError("the password did not match");
            break;
        }
    }
}

// The same bcrypt computation with nothing around it: one setting at cost 12, one work area reused.
void BM_BareCryptRn(benchmark::State& state) {
    std::array<char, 16> salt{};
    vault::secure_random_bytes({reinterpret_cast<std::uint8_t*>(salt.data()), salt.size()});
    std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
    if (!crypt_gensalt_rn("$2b$", 12, salt.data(), static_cast<int>(salt.size()), setting.data(),
                          static_cast<int>(setting.size()))) {
        state.SkipWithError("crypt_gensalt_rn failed");
        return;
    }
    auto data = std::make_unique<crypt_data>();
    for (auto _ : state) {
        const char* hash = crypt_rn(kPassword, setting.data(), data.get(), sizeof(crypt_data));
        if (!hash || std::strlen(hash) != 60) {
            state.SkipWithError("crypt_rn failed");
            break;
        }
        benchmark::DoNotOptimize(hash);
    }
}

// ---- login: a wrong password against a name no profile has ----------------------------------------

// A vault file in a folder of its own holding one profile, "alice", removed afterwards.
struct LoginVault {
    std::filesystem::path folder;
    vault::TokenCipher cipher{pool().key_text};
    std::optional<vault::VaultDatabase> db;

    LoginVault() {
        std::string name = (std::filesystem::temp_directory_path() / "bench-login-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            throw std::runtime_error("cannot make a folder for the login vault");
        folder = name;
        db.emplace(folder / "vault.db");
        db->create_users_table();
        db->insert_profile("alice", vault::wrap_master_password(cipher, kPassword));
    }
    ~LoginVault() {
        db.reset();
        std::filesystem::remove_all(folder);
    }
};

// The whole login check of the window and the command line, refused: the time must not tell which
// of the two reasons it was refused for.
void BM_Login(benchmark::State& state, const char* username) {
    LoginVault v;
    for (auto _ : state) {
        const auto id = vault::check_login(*v.db, username, [&v](const std::string& token) {
            return vault::check_master_password(v.cipher, "not the password", token);
        });
        if (id) {
            state.SkipWithError("the login was let in");
            break;
        }
    }
}

// ---- tokens: the cipher against the bare OpenSSL work ---------------------------------------------

void BM_TokenDecrypt(benchmark::State& state) {
    const vault::TokenCipher cipher(pool().key_text);
    const auto& tokens = pool().tokens;
    std::size_t i = 0;
    for (auto _ : state) {
        vault::Bytes plain = cipher.decrypt(std::string_view(tokens[i]));
        benchmark::DoNotOptimize(plain.data());
        if (plain.size() != kPlaintextSize) {
            state.SkipWithError("wrong plaintext");
            break;
        }
        i = (i + 1) % tokens.size();
    }
}

void BM_TokenEncrypt(benchmark::State& state) {
    const vault::TokenCipher cipher(pool().key_text);
    for (auto _ : state) {
        std::string token = cipher.encrypt(vault::as_bytes(kPlaintext));
        benchmark::DoNotOptimize(token.data());
    }
}

// One HMAC-SHA256 context keyed once and one AES-128-CBC context with its key set once; each token
// costs a MAC restart with the same key and a cipher restart with a new IV.
struct BareContexts {
    EVP_MAC_CTX* mac = nullptr;
    EVP_CIPHER_CTX* dec = nullptr;
    EVP_CIPHER_CTX* enc = nullptr;

    explicit BareContexts(const std::string& key_text) {
        const auto key = vault::base64_url_decode(key_text);
        check(key && key->size() == 32, "key");
        EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        check(hmac != nullptr, "HMAC fetch");
        mac = EVP_MAC_CTX_new(hmac);
        EVP_MAC_free(hmac);
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        check(mac && EVP_MAC_init(mac, key->data(), 16, params) == 1, "HMAC init");
        dec = EVP_CIPHER_CTX_new();
        enc = EVP_CIPHER_CTX_new();
        check(dec && EVP_DecryptInit_ex2(dec, EVP_aes_128_cbc(), key->data() + 16, nullptr, nullptr) == 1,
              "decrypt init");
        check(enc && EVP_EncryptInit_ex2(enc, EVP_aes_128_cbc(), key->data() + 16, nullptr, nullptr) == 1,
              "encrypt init");
    }
    ~BareContexts() {
        EVP_MAC_CTX_free(mac);
        EVP_CIPHER_CTX_free(dec);
        EVP_CIPHER_CTX_free(enc);
    }
    BareContexts(const BareContexts&) = delete;
    BareContexts& operator=(const BareContexts&) = delete;

    void tag(const std::uint8_t* data, std::size_t size, std::uint8_t* out) const {
        std::size_t len = 0;
        check(EVP_MAC_init(mac, nullptr, 0, nullptr) == 1 && EVP_MAC_update(mac, data, size) == 1 &&
                  EVP_MAC_final(mac, out, &len, 32) == 1 && len == 32,
              "HMAC");
    }
};

// The raw bytes of the same tokens, decoded before timing: version, time, IV, one block, tag.
void BM_BareOpenSslDecrypt(benchmark::State& state) {
    const BareContexts ctx(pool().key_text);
    std::vector<vault::Bytes> raws;
    for (const auto& t : pool().tokens) {
        auto raw = vault::base64_url_decode(t);
        if (!raw || raw->size() != 25 + 16 + 32) {
            state.SkipWithError("a token is not one block long");
            return;
        }
        raws.push_back(*raw);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const vault::Bytes& raw = raws[i];
        std::array<std::uint8_t, 32> expected{};
        ctx.tag(raw.data(), 25 + 16, expected.data());
        if (CRYPTO_memcmp(expected.data(), raw.data() + 25 + 16, 32) != 0) {
            state.SkipWithError("tag mismatch");
            break;
        }
        std::array<std::uint8_t, 32> plain{};
        int len1 = 0;
        int len2 = 0;
        check(EVP_DecryptInit_ex2(ctx.dec, nullptr, nullptr, raw.data() + 9, nullptr) == 1 &&
                  EVP_DecryptUpdate(ctx.dec, plain.data(), &len1, raw.data() + 25, 16) == 1 &&
                  EVP_DecryptFinal_ex(ctx.dec, plain.data() + len1, &len2) == 1,
              "decrypt");
        benchmark::DoNotOptimize(plain.data());
        if (static_cast<std::size_t>(len1 + len2) != kPlaintextSize) {
            state.SkipWithError("wrong plaintext");
            break;
        }
        i = (i + 1) % raws.size();
    }
}

// The IV is drawn before timing, from a pool; the figure is the cipher block and the tag.
void BM_BareOpenSslEncrypt(benchmark::State& state) {
    const BareContexts ctx(pool().key_text);
    std::vector<std::array<std::uint8_t, 16>> ivs(kPoolSize);
    for (auto& iv : ivs)
        vault::secure_random_bytes(iv);
    std::size_t i = 0;
    for (auto _ : state) {
        std::array<std::uint8_t, 25 + 16 + 32> raw{};
        raw[0] = 0x80;
        std::memcpy(raw.data() + 9, ivs[i].data(), 16);
        int len1 = 0;
        int len2 = 0;
        check(EVP_EncryptInit_ex2(ctx.enc, nullptr, nullptr, ivs[i].data(), nullptr) == 1 &&
                  EVP_EncryptUpdate(ctx.enc, raw.data() + 25, &len1,
                                    reinterpret_cast<const unsigned char*>(kPlaintext),
                                    static_cast<int>(kPlaintextSize)) == 1 &&
                  EVP_EncryptFinal_ex(ctx.enc, raw.data() + 25 + len1, &len2) == 1 && len1 + len2 == 16,
              "encrypt");
        ctx.tag(raw.data(), 25 + 16, raw.data() + 25 + 16);
        benchmark::DoNotOptimize(raw.data());
        i = (i + 1) % ivs.size();
    }
}

}  // namespace

// bcrypt at cost 12 takes about a quarter of a second: two iterations a repetition, and more
// repetitions than the rest, as the target leaves only 2% for noise.
BENCHMARK(BM_WrapMasterPassword)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(15)
    ->UseRealTime();
BENCHMARK(BM_CheckMasterPassword)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(15)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Login, wrong_password, "alice")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(15)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Login, unknown_name, "mallory")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(15)
    ->UseRealTime();
BENCHMARK(BM_BareCryptRn)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(15)->UseRealTime();
BENCHMARK(BM_TokenDecrypt)->Unit(benchmark::kNanosecond)->MinTime(0.2);
BENCHMARK(BM_BareOpenSslDecrypt)->Unit(benchmark::kNanosecond)->MinTime(0.2);
BENCHMARK(BM_TokenEncrypt)->Unit(benchmark::kNanosecond)->MinTime(0.2);
BENCHMARK(BM_BareOpenSslEncrypt)->Unit(benchmark::kNanosecond)->MinTime(0.2);

int main(int argc, char** argv) {
    std::vector<char*> rest{argv[0]};
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--write-tokens" && i + 1 < argc) {
                write_tokens(argv[++i]);
                return 0;
            }
            if (arg == "--tokens" && i + 1 < argc) {
                read_tokens(argv[++i]);
            } else {
                rest.push_back(argv[i]);
            }
        }
        if (pool().tokens.empty()) {
            const std::string key = vault::TokenCipher::generate_key_text();
            const vault::TokenCipher cipher(key);
            pool().key_text = key;
            for (std::size_t i = 0; i < kPoolSize; ++i) {
                pool().tokens.push_back(cipher.encrypt(vault::as_bytes(kPlaintext)));
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_crypto: " << e.what() << std::endl;
        return 1;
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data()))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
