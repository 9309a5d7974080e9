#include "document/json_printer.h"

#include <string_view>
#include <vector>

#include "document/json_number.h"
#include "document/json_string.h"

namespace pelloran::json {

namespace {

struct Open {
    std::uint32_t next_child;  // the member or element to print next, or no_node
    bool is_object;
    bool first;
};

class Printer {
public:
    Printer(const Tree& tree, std::size_t size_limit) : tree_(tree), limit_(size_limit) {
        out_.reserve(tree.source.size() + tree.source.size() / 2 + 16);
    }

    std::optional<std::string> run() {
        value(0);
        while (!stack_.empty()) {
            Open& open = stack_.back();
            if (open.next_child == no_node) {
                const char close = open.is_object ? '}' : ']';
                stack_.pop_back();
                if (!line_break()) return std::nullopt;
                out_ += close;
                continue;
            }
            const Node& child = tree_.nodes[open.next_child];
            open.next_child = child.next;
            if (!open.first) out_ += ',';
            open.first = false;
            if (!line_break()) return std::nullopt;
            if (open.is_object) {
                string(child.key_begin, child.key_size, child.key_escaped);
                out_ += ": ";
            }
            // Only object members are ever replaced, and always by a value that is not.
            const std::uint32_t shown =
                child.kind == Kind::replaced ? child.first : static_cast<std::uint32_t>(&child - tree_.nodes.data());
            value(shown);
        }
        if (out_.size() > limit_) return std::nullopt;
        return std::move(out_);
    }

private:
    // A line break and the indentation of the innermost open container's contents.
    bool line_break() {
        if (out_.size() > limit_) return false;
        out_ += '\n';
        out_.append(2 * stack_.size(), ' ');
        return true;
    }

    void string(std::uint32_t begin, std::uint32_t size, bool escaped) {
        const std::string_view raw = tree_.source.substr(begin, size);
        out_ += '"';
        if (escaped) {
            append_display(out_, raw);
        } else {
            out_ += raw;  // nothing in it needs an escape: the reader let no such byte through
        }
        out_ += '"';
    }

    void value(std::uint32_t index) {
        const Node& node = tree_.nodes[index];
        const std::string_view raw = tree_.source.substr(node.begin, node.size);
        switch (node.kind) {
        case Kind::object:
        case Kind::array:
            if (node.first == no_node) {
                out_ += node.kind == Kind::object ? "{}" : "[]";
            } else {
                out_ += node.kind == Kind::object ? '{' : '[';
                stack_.push_back(Open{node.first, node.kind == Kind::object, true});
            }
            break;
        case Kind::string: string(node.begin, node.size, node.escaped); break;
        case Kind::integer: append_integer(out_, raw); break;
        case Kind::number: append_number(out_, raw); break;
        case Kind::replaced: break;  // never reached: members are resolved before printing
        default: out_ += raw; break;  // literals, NaN and the infinities print as written
        }
    }

    const Tree& tree_;
    std::size_t limit_;
    std::string out_;
    std::vector<Open> stack_;
};

}  // namespace

std::optional<std::string> print(const Tree& tree, std::size_t size_limit) {
    return Printer(tree, size_limit).run();
}

}  // namespace pelloran::json
