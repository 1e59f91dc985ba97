/*
 * Makes random identifiers and formats UTC times. random_hex reads the kernel's source and throws
 * if that fails, while new_uuid_v4 asks OpenSSL and falls back to std::random_device. now_rfc3339
 * hands the current clock to rfc3339, which does the formatting.
 */
#include "platform/ids.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <stdexcept>
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/random.h>

namespace vorn::platform {

std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so each round
    // asks for the rest after the bytes already received.
    while (got < bytes) {
        ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("no random bytes: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char c : raw) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string new_uuid_v4() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        std::random_device rd;
        for (auto& x : b) x = static_cast<unsigned char>(rd());
    }
    // The high half of byte 6 becomes the version, 4: 0xAB turns into 0x4B.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become the variant, binary 10: 0xFF turns into 0xBF, so this
    // group starts with 8, 9, a or b.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    // 32 digits, 4 hyphens and the terminating zero.
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string now_rfc3339() { return rfc3339(std::chrono::system_clock::now()); }

std::string rfc3339(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    auto secs = time_point_cast<seconds>(now);
    auto nanos = duration_cast<nanoseconds>(now - secs).count();
    std::time_t t = system_clock::to_time_t(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out(buf, static_cast<size_t>(n));
    // The fewest of 3, 6 or 9 fraction digits that hold the sub-second part exactly; none for zero.
    if (nanos != 0) {
        // 250000000 ns gives ".250", 1500000 ns gives ".001500", and 1 ns gives ".000000001".
        if (nanos % 1000000 == 0)
            std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanos / 1000000));
        else if (nanos % 1000 == 0)
            std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1000));
        else
            std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
        out += buf;
    }
    return out + "+00:00";
}

}  // namespace vorn::platform
