/*
 * Writes the account's answers as JSON for the page, and reads a backend user id that may arrive
 * as a string or a number. A sign-in answer nests its session through the session's own writer,
 * which leaves the tokens out. The two id readers, one for raw text and one for a parsed value,
 * share one error sentence.
 */
#include "user/records.hpp"

#include "json/number.hpp"

namespace vorn::user {

void write_json(json::Writer& w, const Session& s) {
    w.begin_object();
    w.key("user");
    json::write_value(w, s.user);
    w.key("source");
    w.string(s.source);
    w.key("api_base");
    w.string(s.api_base);
    w.end_object();
}

// Members without a value are left out, not written as null, so an answer with just a challenge
// and a method has those two keys alone.
void write_json(json::Writer& w, const SignInResult& r) {
    w.begin_object();
    if (r.session) {
        w.key("session");
        write_json(w, *r.session);
    }
    if (r.challenge) {
        w.key("challenge");
        w.string(*r.challenge);
    }
    if (r.method) {
        w.key("method");
        w.string(*r.method);
    }
    if (r.email) {
        w.key("email");
        w.string(*r.email);
    }
    if (r.enrolling) {
        w.key("enrolling");
        w.boolean(true);
    }
    w.end_object();
}

void write_json(json::Writer& w, const TwoFactorSignInResult& r) {
    w.begin_object();
    w.key("session");
    write_json(w, r.session);
    if (r.enrolled_now) {
        w.key("enrolled_now");
        w.boolean(true);
    }
    w.end_object();
}

void write_json(json::Writer& w, const StringOrNumber& v) { w.string(v.text); }

}  // namespace vorn::user

namespace vorn::json {

namespace {
const char* kNoVariant = "data did not match any variant of untagged enum StringOrNumber";

// Integers are built from sign and magnitude, so -42 gives "-42" and a large id does not pass
// through a double.
std::string number_text(const Number& n) {
    if (n.kind == Number::Float) return format_f64(n.value);
    std::string s = n.negative ? "-" : "";
    append_u64(s, n.magnitude);
    return s;
}
}  // namespace

bool Codec<user::StringOrNumber>::read(TextReader& r, user::StringOrNumber& out) {
    int c = r.skip_ws();
    if (c == '"') return r.read_string(out.text);
    if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!r.read_number(n)) return false;
        out.text = number_text(n);
        return true;
    }
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    // Skipped first, so that broken JSON reports its own error and the variant error is kept for
    // well-formed values such as true.
    if (!r.skip_value()) return false;
    return r.fail_content(kNoVariant);
}

bool Codec<user::StringOrNumber>::read_value(const nlohmann::json& v, user::StringOrNumber& out, std::string& err) {
    if (v.is_string()) {
        out.text = v.get<std::string>();
    } else if (v.is_number_unsigned()) {
        // Tested before the signed case: nlohmann's is_number_integer also holds for unsigned
        // values, and 2^63 or more does not fit int64_t.
        out.text = std::to_string(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
        out.text = std::to_string(v.get<std::int64_t>());
    } else if (v.is_number_float()) {
        out.text = format_f64(v.get<double>());
    } else {
        err = kNoVariant;
        return false;
    }
    return true;
}

}  // namespace vorn::json
