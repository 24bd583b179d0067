#pragma once
// Two habits of the JSON library that part from the JSON grammar, set right by both
// readers of JSON from outside (the shared record and the service's replies).
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace orvik::json_text {

// The library's lexer takes a NUL byte for the end of the input, so a value followed by
// "\0" and anything at all would read as complete. A NUL byte stands nowhere in JSON
// text (inside a string it must be escaped), so a text holding one is not JSON.
inline bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The library refuses a number beyond the range of a double as an error of its own,
// though the grammar bounds no number.
inline bool is_number_overflow(const nlohmann::detail::exception& error) { return error.id == 406; }

// The text with every number beyond the range of a double replaced by the largest finite
// double of its sign, so that a reader sees it as the kind of number it is (never an
// integer) and can parse on; nothing when the text does not lex to its end.
inline std::optional<std::string> with_huge_numbers_bounded(std::string_view text) {
    using json = nlohmann::json;
    using adapter_t = decltype(nlohmann::detail::input_adapter(text.begin(), text.end()));
    using lexer_t = nlohmann::detail::lexer<json, adapter_t>;
    using token = typename lexer_t::token_type;
    static const std::string LARGEST = "1.7976931348623157e308";
    lexer_t lexer(nlohmann::detail::input_adapter(text.begin(), text.end()), /*ignore_comments=*/false);
    std::string out;
    std::size_t copied = 0;
    for (;;) {
        const token t = lexer.scan();
        if (t == token::end_of_input) break;
        if (t == token::parse_error) return std::nullopt;
        if (t != token::value_float || std::isfinite(lexer.get_number_float())) continue;
        const std::size_t end = lexer.get_position().chars_read_total;
        const std::size_t start = end - lexer.get_string().size();
        out.append(text.substr(copied, start - copied));
        if (text[start] == '-') out += '-';
        out += LARGEST;
        copied = end;
    }
    out.append(text.substr(copied));
    return out;
}

// Reads text with parse(text, overflowed), where parse gives an optional value and sets
// overflowed when it stopped at a number beyond a double; such a text is read once more
// with those numbers bounded. A text holding a NUL byte gives nothing.
template <class Parse>
auto parse_grammar_text(std::string_view text, Parse parse) -> decltype(parse(text, std::declval<bool&>())) {
    if (has_nul(text)) return {};
    bool overflowed = false;
    auto value = parse(text, overflowed);
    if (!value && overflowed)
        if (auto bounded = with_huge_numbers_bounded(text)) value = parse(*bounded, overflowed);
    return value;
}

}  // namespace orvik::json_text
