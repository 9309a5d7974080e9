/*
 * Reads JSON text into flat tokens and offers helpers for comparing two readings. parse_json()
 * runs a one-use Parser whose loop decides what may come next and leaves spelling to scalar(),
 * number() and string(); the first error makes the result empty. Nesting is held in explicit
 * stacks instead of recursion, so deep input cannot exhaust the call stack. meaning_of() expects
 * the tokens of a successful parse, while same_number() and compact_json() work on spellings and
 * raw text.
 */
#include "json_oracle.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "base/utf8.h"

namespace pelloran::fuzz {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    std::optional<ParsedJson> run() {
        // What the next token must be. {"a":1} goes Value, Key, Value, After; the closing brace
        // keeps After, which then finds nothing open and the text at its end.
        enum class Want { Value, Key, After } want = Want::Value;
        for (;;) {
            skip_ws();
            if (want == Want::Value) {
                if (at_end()) return std::nullopt;
                const char c = s_[pos_];
                if (c == '{' || c == '[') {
                    ++pos_;
                    open_.push_back(c);
                    keys_.emplace_back();
                    out_.depth = std::max(out_.depth, open_.size());
                    emit(c == '{' ? Token::BeginObject : Token::BeginArray);
                    skip_ws();
                    // An empty container can close only here, straight after its opening bracket.
                    // In [1,] the comma asks for a Value, so the ] reaches number() and is
                    // refused.
                    if (!at_end() && s_[pos_] == (c == '{' ? '}' : ']')) {
                        close();
                        want = Want::After;
                    } else {
                        want = c == '{' ? Want::Key : Want::Value;
                    }
                    continue;
                }
                if (!scalar()) return std::nullopt;
                want = Want::After;
            } else if (want == Want::Key) {
                if (at_end() || s_[pos_] != '"') return std::nullopt;
                std::string key;
                if (!string(key)) return std::nullopt;
                if (!keys_.back().insert(key).second) out_.duplicate_keys = true;
                out_.tokens.push_back({Token::Key, std::move(key)});
                skip_ws();
                if (at_end() || s_[pos_] != ':') return std::nullopt;
                ++pos_;
                want = Want::Value;
            } else {
                // With nothing open the top-level value is complete, and anything left after
                // whitespace, like the 2 in "1 2", refuses the whole text.
                if (open_.empty()) {
                    if (!at_end()) return std::nullopt;
                    return std::move(out_);
                }
                if (at_end()) return std::nullopt;
                const char c = s_[pos_++];
                if (c == ',') {
                    want = open_.back() == '{' ? Want::Key : Want::Value;
                } else if ((c == '}' && open_.back() == '{') || (c == ']' && open_.back() == '[')) {
                    // close() steps over the bracket itself, since the empty-container path calls
                    // it with the cursor still there, so the step taken above is undone first.
                    --pos_;
                    close();
                } else {
                    return std::nullopt;
                }
            }
        }
    }

private:
    bool at_end() const { return pos_ >= s_.size(); }
    void skip_ws() {
        while (!at_end() && is_ws(s_[pos_])) ++pos_;
    }
    void emit(Token::Kind kind) { out_.tokens.push_back({kind, {}}); }
    // Expects the cursor on a closing bracket the caller has already matched. The token kind is
    // read from open_ before the pop, and both stacks shrink together.
    void close() {
        ++pos_;
        emit(open_.back() == '{' ? Token::EndObject : Token::EndArray);
        open_.pop_back();
        keys_.pop_back();
    }
    // A miss leaves the cursor in place, so the words can be tried in turn. What follows a match
    // is not looked at: "truex" passes here and run() refuses the x.
    bool word(std::string_view w) {
        if (s_.substr(pos_, w.size()) != w) return false;
        pos_ += w.size();
        return true;
    }

    bool scalar() {
        const char c = s_[pos_];
        if (c == '"') {
            std::string value;
            if (!string(value)) return false;
            out_.tokens.push_back({Token::String, std::move(value)});
            return true;
        }
        if (word("true")) return emit(Token::True), true;
        if (word("false")) return emit(Token::False), true;
        if (word("null")) return emit(Token::Null), true;
        const std::size_t start = pos_;
        // Tried before number(), which would take the minus of -Infinity and then fail for want of
        // a digit.
        if (word("NaN") || word("Infinity") || word("-Infinity")) {
            out_.tokens.push_back({Token::Number, std::string(s_.substr(start, pos_ - start))});
            return true;
        }
        return number();
    }

    bool number() {
        const std::size_t start = pos_;
        bool integer = true;
        if (s_[pos_] == '-') ++pos_;
        if (at_end() || !is_digit(s_[pos_])) return false;
        // A leading zero ends the integer part: 01 gives the token 0, and run() then refuses the
        // leftover 1.
        if (s_[pos_] == '0') {
            ++pos_;
        } else {
            while (!at_end() && is_digit(s_[pos_])) ++pos_;
        }
        if (!at_end() && s_[pos_] == '.') {
            integer = false;
            ++pos_;
            if (at_end() || !is_digit(s_[pos_])) return false;
            while (!at_end() && is_digit(s_[pos_])) ++pos_;
        }
        if (!at_end() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            integer = false;
            ++pos_;
            if (!at_end() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (at_end() || !is_digit(s_[pos_])) return false;
            while (!at_end() && is_digit(s_[pos_])) ++pos_;
        }
        if (integer) out_.longest_integer = std::max(out_.longest_integer, pos_ - start);
        out_.tokens.push_back({Token::Number, std::string(s_.substr(start, pos_ - start))});
        return true;
    }

    // Reads four hex digits, as in 00E9 to 14 * 16 + 9 = 233. The cursor moves only when all four
    // are valid.
    bool hex4(unsigned& unit) {
        if (s_.size() - pos_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = hex_value(s_[pos_ + i]);
            if (v < 0) return false;
            unit = unit * 16 + static_cast<unsigned>(v);
        }
        pos_ += 4;
        return true;
    }

    // Starts on the opening quote and appends the decoded text to out. After a failure out may
    // hold part of the string; the callers drop it.
    bool string(std::string& out) {
        ++pos_;  // opening quote
        for (;;) {
            if (at_end()) return false;
            const char c = s_[pos_++];
            // Where char is signed, bytes from 0x80 up are negative; without the cast, non-ASCII
            // text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end()) return false;
            const char e = s_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned unit;
                if (!hex4(unit)) return false;
                char32_t code = unit;
                if (unit >= 0xD800 && unit <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
                    const std::size_t back = pos_;
                    pos_ += 2;
                    unsigned low;
                    if (!hex4(low)) return false;
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        pos_ = back;  // the next escape stands on its own
                    }
                }
                // Left here are a high half without its partner and a low half by itself. UTF-8
                // cannot encode either, so both become U+FFFD and the flag records that the
                // original unit was lost.
                if (code >= 0xD800 && code <= 0xDFFF) {
                    out_.lone_surrogate = true;
                    code = 0xFFFD;
                }
                utf8::append(out, code);
                break;
            }
            default: return false;
            }
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    // The opening bracket of each open container, innermost last; its size is the current depth.
    std::string open_;
    // Keys seen so far, one set for each bracket in open_. Arrays get a set too, left empty, so
    // the two stay level.
    std::vector<std::set<std::string>> keys_;
    ParsedJson out_;
};

bool is_integer_spelling(std::string_view n) {
    return n.find_first_of(".eE") == std::string_view::npos && n != "NaN" && n != "Infinity" &&
           n != "-Infinity";
}

// Compares as text, so no length can overflow: -007 becomes -7, and both 0 and -0 become 0.
std::string canonical_integer(std::string_view n) {
    const bool negative = !n.empty() && n[0] == '-';
    if (negative) n.remove_prefix(1);
    const std::size_t first = n.find_first_not_of('0');
    if (first == std::string_view::npos) return "0";
    return (negative ? "-" : "") + std::string(n.substr(first));
}

}  // namespace

std::optional<ParsedJson> parse_json(std::string_view text) { return Parser(text).run(); }

bool same_number(std::string_view a, std::string_view b) {
    const bool ai = is_integer_spelling(a), bi = is_integer_spelling(b);
    // An integer never equals a fraction or exponent form: 1 and 1.0 differ here.
    if (ai != bi) return false;
    if (ai) return canonical_integer(a) == canonical_integer(b);
    // The copy supplies the terminating null strtod needs. Spellings beyond double's range meet at
    // infinity, so 1e400 equals 1e999.
    const double x = std::strtod(std::string(a).c_str(), nullptr);
    const double y = std::strtod(std::string(b).c_str(), nullptr);
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return x == y && std::signbit(x) == std::signbit(y);
}

// The tokens must be balanced, since an end token with nothing open would pop an empty vector.
std::vector<Token> meaning_of(const std::vector<Token>& tokens) {
    struct Node {
        Token token;                                           // a scalar, or where a container begins
        std::vector<std::pair<std::string, std::size_t>> items;  // key (empty in arrays) and node
        std::map<std::string, std::size_t> places;             // of each key among the items
    };
    std::vector<Node> nodes;
    std::vector<std::size_t> open;
    // One variable is enough at any depth, because a key's value follows it at once and uses it
    // before a nested key can overwrite it.
    std::string key;
    for (const Token& token : tokens) {
        if (token.kind == Token::EndObject || token.kind == Token::EndArray) {
            open.pop_back();
            continue;
        }
        if (token.kind == Token::Key) {
            key = token.text;
            continue;
        }
        // Nodes refer to each other by index because the vector may move them as it grows; the
        // parent reference below is taken after the push for the same reason.
        const std::size_t node = nodes.size();
        nodes.push_back({token, {}, {}});
        if (!open.empty()) {
            Node& parent = nodes[open.back()];
            if (parent.token.kind == Token::BeginArray) {
                parent.items.emplace_back(std::string(), node);
            } else if (const auto [place, added] = parent.places.emplace(key, parent.items.size()); added) {
                parent.items.emplace_back(key, node);
            } else {
                // {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}: the first place is kept and points to
                // the new node. The old node stays in nodes, but nothing leads to it, so it is not
                // written.
                parent.items[place->second].second = node;
            }
        }
        if (token.kind == Token::BeginObject || token.kind == Token::BeginArray) open.push_back(node);
    }
    std::vector<Token> out;
    if (nodes.empty()) return out;
    // Each container open while writing, with the place of its next item.
    std::vector<std::pair<std::size_t, std::size_t>> writing;
    const auto write = [&](std::size_t node) {
        out.push_back(nodes[node].token);
        const Token::Kind kind = nodes[node].token.kind;
        if (kind == Token::BeginObject || kind == Token::BeginArray) writing.emplace_back(node, 0);
    };
    write(0);
    while (!writing.empty()) {
        auto& [node, next] = writing.back();
        const Node& container = nodes[node];
        if (next == container.items.size()) {
            out.push_back({container.token.kind == Token::BeginObject ? Token::EndObject : Token::EndArray, {}});
            writing.pop_back();
            continue;
        }
        // The place advances before write(), which may grow the stack and leave node and next
        // dangling. The item itself lives in nodes, which no longer changes.
        const auto& [item_key, item] = container.items[next++];
        if (container.token.kind == Token::BeginObject) out.push_back({Token::Key, item_key});
        write(item);
    }
    return out;
}

std::string compact_json(std::string_view text) {
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out += c;
            // An escape is copied as a pair, so the quote in \" does not end the string and later
            // spaces inside it survive.
            if (c == '\\' && i + 1 < text.size()) out += text[++i];
            else if (c == '"') in_string = false;
        } else if (!is_ws(c)) {
            out += c;
            in_string = c == '"';
        }
    }
    return out;
}

}  // namespace pelloran::fuzz
