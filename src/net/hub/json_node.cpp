#include "net/hub/json_node.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <optional>

namespace vt::hub::json {
namespace {

// Feeds the text to nlohmann byte by byte and counts what its lexer has consumed, which is
// how the builder learns where each value ended.
class CountingIter {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIter(const char* p, const char* base, std::size_t* consumed)
        : p_(p), base_(base), consumed_(consumed) {}
    reference operator*() const { return *p_; }
    CountingIter& operator++()
    {
        ++p_;
        *consumed_ = static_cast<std::size_t>(p_ - base_);
        return *this;
    }
    CountingIter operator++(int)
    {
        CountingIter old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIter& o) const { return p_ == o.p_; }
    bool operator!=(const CountingIter& o) const { return p_ != o.p_; }

private:
    const char* p_;
    const char* base_;
    std::size_t* consumed_;
};

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The lexer's last token is a string it was still reading: an opening quote without a closing
// one (a quote after an odd number of backslashes is escaped). A complete string token is
// what the lexer last read when the text ends after a key or a value.
bool is_open_string(const std::string& token)
{
    if (token.empty() || token.front() != '"')
        return false;
    if (token.size() < 2 || token.back() != '"')
        return true;
    std::size_t backslashes = 0;
    for (std::size_t i = token.size() - 1; i > 1 && token[i - 1] == '\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

// The readable part of nlohmann's message, without its prefix and without the bytes it last
// read (those may be anything, invalid UTF-8 included).
std::string syntax_text(const std::string& what)
{
    std::string out;
    auto from = what.find("syntax error");
    if (from == std::string::npos) {
        out = "syntax error";
    } else {
        auto to = what.find("; last read", from);
        out = what.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
    return out;
}

class TreeBuilder {
public:
    TreeBuilder(std::string_view text, int max_depth, std::size_t max_values)
        : text_(text), max_depth_(max_depth), values_left_(max_values)
    {
    }

    std::size_t consumed = 0;

    bool null() { return put(Node{}); }
    bool boolean(bool v)
    {
        Node n;
        n.type = Node::Type::Bool;
        n.boolean = v;
        return put(std::move(n));
    }
    bool number_integer(std::int64_t v)
    {
        Node n;
        if (v >= 0) {
            n.type = Node::Type::Uint;
            n.uint_value = static_cast<std::uint64_t>(v);
        } else {
            n.type = Node::Type::Int;
            n.int_value = v;
        }
        return put_number(std::move(n));
    }
    bool number_unsigned(std::uint64_t v)
    {
        Node n;
        n.type = Node::Type::Uint;
        n.uint_value = v;
        return put_number(std::move(n));
    }
    bool number_float(double v, const std::string&)
    {
        Node n;
        n.type = Node::Type::Float;
        n.float_value = v;
        return put_number(std::move(n));
    }
    bool string(std::string& v)
    {
        Node n;
        n.type = Node::Type::String;
        n.text = std::move(v);
        return put(std::move(n));
    }
    bool binary(nlohmann::json::binary_t&) { return put(Node{}); }
    bool start_object(std::size_t) { return open(Node::Type::Object); }
    bool start_array(std::size_t) { return open(Node::Type::Array); }
    bool key(std::string& k)
    {
        key_ = std::move(k);
        key_at_ = consumed;
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& ex)
    {
        if (error_) return false;
        if (done_) {
            std::size_t p = top_end_;
            while (p < text_.size() && is_ws(text_[p])) ++p;
            return fail("trailing characters", std::min(p + 1, text_.size()));
        }
        std::size_t at = std::min(position, text_.size());
        if (ex.id == 406) return fail("number out of range", at);
        if (position > text_.size()) {
            std::size_t p = text_.size();
            while (p > 0 && is_ws(text_[p - 1])) --p;
            char last = p > 0 ? text_[p - 1] : '\0';
            if (is_open_string(last_token))
                return fail("EOF while parsing a string", at);
            if (stack_.empty() || last == ':' || last == ',')
                return fail("EOF while parsing a value", at);
            return fail(stack_.back()->is_object() ? "EOF while parsing an object"
                                                    : "EOF while parsing a list",
                        at);
        }
        // The lexer's token text holds everything it read since the last value, so look at
        // its last byte only.
        if (!last_token.empty() && (last_token.back() == ']' || last_token.back() == '}')) {
            std::size_t p = position > 0 ? position - 1 : 0;
            while (p > 0 && is_ws(text_[p - 1])) --p;
            if (p > 0 && text_[p - 1] == ',') return fail("trailing comma", at);
        }
        return fail(syntax_text(ex.what()), at);
    }

    Result<Node> take()
    {
        if (error_) return *error_;
        return std::move(root_);
    }

private:
    bool fail(std::string text, std::size_t offset)
    {
        if (!error_) error_ = Error{text + position_suffix(text_, offset)};
        return false;
    }

    bool put_number(Node n)
    {
        // The lexer has read one byte past a number unless the text ended there.
        std::size_t p = consumed;
        if (p > 0 && !(text_[p - 1] >= '0' && text_[p - 1] <= '9')) --p;
        n.at = p;
        return place(std::move(n));
    }

    bool put(Node n)
    {
        n.at = consumed;
        return place(std::move(n));
    }

    bool place(Node n)
    {
        if (!count_value())
            return false;
        Node* slot = attach(std::move(n));
        if (stack_.empty()) finish(slot->at);
        return true;
    }

    bool open(Node::Type type)
    {
        if (static_cast<int>(stack_.size()) >= max_depth_)
            return fail("recursion limit exceeded", consumed);
        if (!count_value())
            return false;
        Node n;
        n.type = type;
        n.at = consumed;
        stack_.push_back(attach(std::move(n)));
        return true;
    }

    bool close()
    {
        Node* n = stack_.back();
        n->end = consumed;
        stack_.pop_back();
        if (stack_.empty()) finish(n->end);
        return true;
    }

    // The tree stops growing at the limit: a frame of a million tiny values is refused after
    // the first ones, not read whole.
    bool count_value()
    {
        if (values_left_ == 0)
            return fail("too many values", consumed);
        --values_left_;
        return true;
    }

    // Pointers on the stack stay valid: a container's own vector only grows while it is the
    // top of the stack, and its parent's vector is left alone until it closes.
    Node* attach(Node n)
    {
        if (stack_.empty()) {
            root_ = std::move(n);
            return &root_;
        }
        Node* top = stack_.back();
        if (top->is_array()) {
            top->items.push_back(std::move(n));
            return &top->items.back();
        }
        top->members.push_back(Member{std::move(key_), key_at_, std::move(n)});
        return &top->members.back().value;
    }

    void finish(std::size_t end)
    {
        done_ = true;
        top_end_ = end;
    }

    std::string_view text_;
    int max_depth_;
    std::size_t values_left_;
    Node root_;
    std::vector<Node*> stack_;
    std::string key_;
    std::size_t key_at_ = 0;
    bool done_ = false;
    std::size_t top_end_ = 0;
    std::optional<Error> error_;
};

}  // namespace

std::string position_suffix(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

Result<Node> parse_text(std::string_view text, int max_depth, std::size_t max_values)
{
    // nlohmann would skip a byte order mark; JSON text may only be surrounded by whitespace.
    if (text.substr(0, 3) == "\xef\xbb\xbf") return Error{"expected value" + position_suffix(text, 1)};
    TreeBuilder builder(text, max_depth, max_values);
    CountingIter first(text.data(), text.data(), &builder.consumed);
    CountingIter last(text.data() + text.size(), text.data(), &builder.consumed);
    try {
        nlohmann::json::sax_parse(first, last, &builder);
    } catch (const std::exception& e) {
        // sax_parse reports through parse_error; anything thrown besides is out of memory
        // and the like, still an unreadable text.
        return Error{std::string("unreadable JSON: ") + e.what()};
    }
    return builder.take();
}

namespace {

Node from_dom_at(const nlohmann::json& v, int depth, bool& too_deep)
{
    Node n;
    if ((v.is_array() || v.is_object()) && depth >= MaxDepth) {
        too_deep = true;
        return n;
    }
    switch (v.type()) {
    case nlohmann::json::value_t::boolean:
        n.type = Node::Type::Bool;
        n.boolean = v.get<bool>();
        break;
    case nlohmann::json::value_t::number_integer: {
        auto i = v.get<std::int64_t>();
        if (i >= 0) {
            n.type = Node::Type::Uint;
            n.uint_value = static_cast<std::uint64_t>(i);
        } else {
            n.type = Node::Type::Int;
            n.int_value = i;
        }
        break;
    }
    case nlohmann::json::value_t::number_unsigned:
        n.type = Node::Type::Uint;
        n.uint_value = v.get<std::uint64_t>();
        break;
    case nlohmann::json::value_t::number_float:
        n.type = Node::Type::Float;
        n.float_value = v.get<double>();
        break;
    case nlohmann::json::value_t::string:
        n.type = Node::Type::String;
        n.text = v.get_ref<const std::string&>();
        break;
    case nlohmann::json::value_t::array:
        n.type = Node::Type::Array;
        n.items.reserve(v.size());
        for (const auto& e : v) n.items.push_back(from_dom_at(e, depth + 1, too_deep));
        break;
    case nlohmann::json::value_t::object:
        n.type = Node::Type::Object;
        n.members.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it)
            n.members.push_back(Member{it.key(), 0, from_dom_at(it.value(), depth + 1, too_deep)});
        break;
    default:  // null, binary, discarded
        break;
    }
    return n;
}

}  // namespace

Result<Node> from_dom(const nlohmann::json& v)
{
    bool too_deep = false;
    Node n = from_dom_at(v, 0, too_deep);
    if (too_deep) return Error{"recursion limit exceeded"};
    return n;
}

nlohmann::json to_dom(const Node& n)
{
    switch (n.type) {
    case Node::Type::Null: return nullptr;
    case Node::Type::Bool: return n.boolean;
    case Node::Type::Int: return n.int_value;
    case Node::Type::Uint: return n.uint_value;
    case Node::Type::Float: return n.float_value;
    case Node::Type::String: return n.text;
    case Node::Type::Array: {
        auto a = nlohmann::json::array();
        for (const auto& e : n.items) a.push_back(to_dom(e));
        return a;
    }
    case Node::Type::Object: {
        auto o = nlohmann::json::object();
        for (const auto& m : n.members) o[m.key] = to_dom(m.value);
        return o;
    }
    }
    return nullptr;
}

}  // namespace vt::hub::json
