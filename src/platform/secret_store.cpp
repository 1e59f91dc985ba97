/*
 * Seals small secrets with AES-256-GCM under one 32-byte key and opens them again. The key comes
 * from the unlocked default keyring, else from a key file, else it is newly made and stored in one
 * of the two. Sealing and unsealing share a cached copy and search for it at most once until it is
 * forgotten, while prepare_sealing searches again after a failure. One mutex guards the cache and
 * stays held during a search, so concurrent callers wait for its outcome. Base64 turns the key
 * into text for the keyring.
 */
#include "platform/secret_store.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/paths.hpp"

namespace vorn::platform {

namespace {

// These lengths fix both the key file's size and the blob layout, so changing one makes stored
// keys or blobs unreadable.
constexpr std::size_t kKeyLen = 32, kNonceLen = 12, kTagLen = 16;
constexpr unsigned char kVersion = 1;
// Authenticated along with each blob but not stored in it. Both directions must feed the same
// bytes, or the tag check fails.
constexpr char kAad[] = "com.vornstudio.desktop session token v1";
constexpr const char* kKeyFile = "session.key";

using Key = std::array<unsigned char, kKeyLen>;

// Guards cached_key and also tried, further down.
std::mutex key_mu;
std::optional<Key> cached_key;

// The list of attributes ends at the entry with the null name. With SECRET_SCHEMA_NONE the schema
// name is part of the match, so renaming it or the purpose would hide a key stored earlier.
const SecretSchema* schema() {
    static const SecretSchema s = {"com.vornstudio.desktop.SessionKey",
                                   SECRET_SCHEMA_NONE,
                                   {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}
constexpr const char* kPurpose = "session-token-key";

// Cancels a Secret Service call that takes too long (a service that never answers).
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds ms) : cancel_(g_cancellable_new()) {
        // Started in the body, not in the initializer list, so that the mutex, condition and flag
        // exist before the thread touches them.
        thread_ = std::thread([this, ms] {
            std::unique_lock lk(mu_);
            // The predicate covers a notify that comes before the wait as well as spurious
            // wakeups. It is still false only when the time ran out, and then the pending call is
            // cancelled.
            if (!cv_.wait_for(lk, ms, [&] { return done_; })) g_cancellable_cancel(cancel_);
        });
    }
    ~Deadline() {
        {
            std::lock_guard lk(mu_);
            done_ = true;
        }
        cv_.notify_all();
        // Joining comes before the unref because the thread may still be using cancel_. It returns
        // promptly, since done_ ends the wait early.
        thread_.join();
        g_object_unref(cancel_);
    }
    GCancellable* get() { return cancel_; }

private:
    GCancellable* cancel_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

bool secret_service_reachable() {
    // Without a session bus there is no Secret Service; never start one implicitly.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus;
}

// Absent means the keyring answered but holds no usable key, the one case in which obtain_key
// stores a new one there. Unavailable rules out storing.
enum class Lookup { Found, Absent, Unavailable };

// The default collection when it exists and is unlocked. Nothing here may ever bring up a
// password prompt: a missing or locked keyring counts as no Secret Service.
SecretCollection* open_default_collection(GCancellable* cancel) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancel, &error);
    if (!service) {
        if (error) g_error_free(error);
        return nullptr;
    }
    SecretCollection* col = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                             cancel, &error);
    g_object_unref(service);
    if (error) g_error_free(error);
    // Treating a locked collection as missing makes the lookup Unavailable rather than Absent, so
    // no attempt is made to write to it.
    if (col && secret_collection_get_locked(col)) {
        g_object_unref(col);
        return nullptr;
    }
    return col;
}

Lookup keyring_lookup(Key& out) {
    if (!secret_service_reachable()) return Lookup::Unavailable;
    Deadline d(std::chrono::seconds(5));
    SecretCollection* col = open_default_collection(d.get());
    if (!col) return Lookup::Unavailable;
    GHashTable* attrs = secret_attributes_build(schema(), "purpose", kPurpose, nullptr);
    GError* error = nullptr;
    // The secrets are loaded with the search, so reading the item below needs no further call. No
    // unlock flag is passed, which keeps the search free of prompts.
    GList* items = secret_collection_search_sync(col, schema(), attrs, SECRET_SEARCH_LOAD_SECRETS, d.get(), &error);
    g_hash_table_unref(attrs);
    g_object_unref(col);
    if (error) {
        g_error_free(error);
        return Lookup::Unavailable;
    }
    Lookup result = Lookup::Absent;
    if (items) {
        SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(items->data));
        if (value) {
            auto raw = base64_decode(secret_value_get_text(value) ? secret_value_get_text(value) : "");
            // Text that does not decode to exactly 32 bytes leaves the result at Absent and out
            // untouched, so a new key may take its place.
            if (raw && raw->size() == kKeyLen) {
                std::copy(raw->begin(), raw->end(), out.begin());
                result = Lookup::Found;
            }
            secret_value_unref(value);
        }
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

bool keyring_store(const Key& key) {
    if (!secret_service_reachable()) return false;
    Deadline d(std::chrono::seconds(5));
    SecretCollection* col = open_default_collection(d.get());
    if (!col) return false;
    std::string b64 = base64_encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    GHashTable* attrs = secret_attributes_build(schema(), "purpose", kPurpose, nullptr);
    SecretValue* value = secret_value_new(b64.c_str(), -1, "text/plain");
    GError* error = nullptr;
    // REPLACE overwrites an item with the same attributes instead of adding a second one beside
    // it.
    SecretItem* item = secret_item_create_sync(col, schema(), attrs, "Vorn Studio session key", value,
                                               SECRET_ITEM_CREATE_REPLACE, d.get(), &error);
    secret_value_unref(value);
    g_hash_table_unref(attrs);
    g_object_unref(col);
    // The base64 text is the key in another form, so it is wiped before the string gives its
    // memory back.
    OPENSSL_cleanse(b64.data(), b64.size());
    if (error) g_error_free(error);
    if (!item) return false;
    g_object_unref(item);
    return true;
}

std::optional<std::filesystem::path> key_file_path() {
    auto dir = data_dir();
    if (!dir) return std::nullopt;
    return dir.value() / kKeyFile;
}

// Reads the key file: a regular file of this user, exactly 32 bytes; group/other bits removed.
std::optional<Key> read_key_file(const std::filesystem::path& p) {
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_CLOEXEC keeps the descriptor out of
    // started child programs.
    int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<Key> out;
    // Checks the open descriptor rather than the path, so the file that is checked is the one that
    // is read, even if the name is changed meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        st.st_size == static_cast<off_t>(kKeyLen)) {
        if (st.st_mode & 077) ::fchmod(fd, 0600);
        Key k{};
        std::size_t got = 0;
        // A read may return fewer bytes than asked for or be interrupted by a signal, so it
        // repeats until 32 bytes are in. An early end or an error yields no key.
        while (got < kKeyLen) {
            ssize_t n = ::read(fd, k.data() + got, kKeyLen - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got == kKeyLen) out = k;
    }
    ::close(fd);
    return out;
}

// Continues after short writes and signal interruptions; false means that some of the bytes may
// already be written.
bool write_all(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Creates the key file with a new key (mode 0600, never through a link). When another process
// made it first, its key is used.
std::optional<Key> create_key_file(const std::filesystem::path& p, const Key& key) {
    (void)ensure_private_dir(p.parent_path());
    // O_EXCL lets just one process create the file; the others get EEXIST and turn to the key
    // already there.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            if (auto k = read_key_file(p)) return k;
            // A damaged key file: replace it through a private temporary sibling.
            auto tmp = p;
            tmp += ".tmp-" + std::to_string(::getpid());
            ::unlink(tmp.c_str());
            fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) return std::nullopt;
            // The data is synced before the rename, so that after a crash the final name does not
            // stand for a file whose contents never reached the disk.
            bool ok = write_all(fd, key.data(), key.size()) && ::fsync(fd) == 0;
            ::close(fd);
            if (!ok || ::rename(tmp.c_str(), p.c_str()) != 0) {
                ::unlink(tmp.c_str());
                return std::nullopt;
            }
            return key;
        }
        return std::nullopt;
    }
    bool ok = write_all(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written file is removed, as it would otherwise block the next exclusive create and
    // count as damaged.
    if (!ok) {
        ::unlink(p.c_str());
        return std::nullopt;
    }
    return key;
}

// Looks for an existing key in both places before making one, since a new key cannot open blobs
// sealed under an old one. The file is read even when the keyring answered Absent, as an earlier
// run may have had to use it.
std::optional<Key> obtain_key() {
    Key k{};
    Lookup l = keyring_lookup(k);
    if (l == Lookup::Found) return k;
    auto file = key_file_path();
    if (file)
        if (auto fk = read_key_file(*file)) return fk;
    if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1) return std::nullopt;
    if (l == Lookup::Absent && keyring_store(k)) return k;
    if (!file) return std::nullopt;
    // May return a key other than k, when another process created the file first.
    return create_key_file(*file, k);
}

bool tried = false;

// Sealing itself never waits for the Secret Service once prepare_sealing() has run: a failed
// attempt is only retried there.
std::optional<Key> key() {
    // The lock is held throughout the search, so two first callers cannot each make a key of their
    // own.
    std::lock_guard lk(key_mu);
    if (!tried) {
        cached_key = obtain_key();
        tried = true;
    }
    return cached_key;
}

}  // namespace

std::optional<std::filesystem::path> sealing_key_file_path() { return key_file_path(); }

bool prepare_sealing() {
    std::lock_guard lk(key_mu);
    // Tests the key and not tried, so each call after a failure searches again, while a key
    // already held costs nothing.
    if (!cached_key) {
        cached_key = obtain_key();
        tried = true;
    }
    return cached_key.has_value();
}

void forget_sealing_key() {
    std::lock_guard lk(key_mu);
    // reset() does not overwrite the bytes, so they are wiped first. Clearing tried then lets the
    // next seal or unseal search afresh.
    if (cached_key) OPENSSL_cleanse(cached_key->data(), cached_key->size());
    cached_key.reset();
    tried = false;
}

std::optional<std::string> seal(std::string_view plain) {
    auto k = key();
    if (!k) return std::nullopt;
    // Layout: version byte, 12-byte nonce, ciphertext, 16-byte tag. GCM keeps the plaintext's
    // length, so 5 bytes of input give 1 + 12 + 5 + 16 = 34.
    std::string out(1 + kNonceLen + plain.size() + kTagLen, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    o[0] = kVersion;
    // Each blob needs a fresh nonce: repeating one under the same key breaks GCM's secrecy and its
    // authentication.
    if (RAND_bytes(o + 1, kNonceLen) != 1) return std::nullopt;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return std::nullopt;
    int len = 0;
    // The order is fixed: key and nonce, then the associated data (a null output marks it as
    // such), then the plaintext. The tag can be fetched only after the final step. sizeof kAad - 1
    // leaves out the terminating NUL.
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, k->data(), o + 1) == 1 &&
              EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAad), sizeof kAad - 1) ==
                  1 &&
              EVP_EncryptUpdate(ctx, o + 1 + kNonceLen, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, o + 1 + kNonceLen + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, o + 1 + kNonceLen + plain.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<std::string> unseal(std::string_view blob) {
    // The shortest valid blob is 1 + 12 + 16 = 29 bytes, an empty plaintext. This check also keeps
    // the ciphertext length below from wrapping around.
    if (blob.size() < 1 + kNonceLen + kTagLen || static_cast<unsigned char>(blob[0]) != kVersion) return std::nullopt;
    auto k = key();
    if (!k) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
    std::size_t ct_len = blob.size() - 1 - kNonceLen - kTagLen;
    std::string out(ct_len, '\0');
    std::array<unsigned char, kTagLen> tag{};
    std::copy(b + 1 + kNonceLen + ct_len, b + blob.size(), tag.begin());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return std::nullopt;
    int len = 0;
    // Mirrors seal, but the stored tag must be set before the final step, which verifies it. Until
    // that succeeds the decrypted bytes are unverified, so out is returned only after ok.
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, k->data(), b + 1) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAad), sizeof kAad - 1) ==
                  1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, b + 1 + kNonceLen,
                                static_cast<int>(ct_len)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return out;
}

std::string base64_encode(std::string_view bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += abc[v >> 18 & 63];
        out += abc[v >> 12 & 63];
        out += abc[v >> 6 & 63];
        out += abc[v & 63];
    }
    // One leftover byte gives two characters and "==", two give three and "=": "Ma" becomes
    // "TWE=".
    if (i + 1 == bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += abc[v >> 18 & 63];
        out += abc[v >> 12 & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += abc[v >> 18 & 63];
        out += abc[v >> 12 & 63];
        out += abc[v >> 6 & 63];
        out += '=';
    }
    return out;
}

// Strict: the length must be a multiple of 4, and whitespace, other alphabets and "=" anywhere but
// at the end are refused. Empty text decodes to an empty string, not to none.
std::optional<std::string> base64_decode(std::string_view text) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        // Padding counts only in the last group. In "TQ==" pad is 2, so the last two digits are
        // taken as 0 and one byte comes out: 19 and 16 give 77, "M".
        if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            int d = k >= 4 - pad ? 0 : val(text[i + k]);
            if (d < 0) return std::nullopt;
            v = v << 6 | static_cast<unsigned>(d);
        }
        out += static_cast<char>(v >> 16 & 0xFF);
        if (pad < 2) out += static_cast<char>(v >> 8 & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

}  // namespace vorn::platform
