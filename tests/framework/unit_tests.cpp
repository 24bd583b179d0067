// The framework's rules that need no display: argument decoding, resolvers, the page
// message, the local front end, error statuses, core command coverage, paths and the
// page script's window label.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "framework/app.hpp"
#include "framework/core_commands.hpp"
#include "framework/detail/app_impl.hpp"
#include "framework/detail/assets.hpp"
#include "framework/detail/backend.hpp"
#include "framework/detail/core.hpp"
#include "framework/detail/ipc.hpp"
#include "framework/json_reader.hpp"
#include "tests/scripts/node_run.hpp"

namespace fw {
namespace {

// The call carries no app and no resolver, which is enough for the argument readers; CoreCall::run
// fills in both before it dispatches. The default command name also stands in the expected error
// texts of tests that pass none, so the two change together.
Invoke call_with(Json body, std::string command = "tts_speak") {
    Invoke c;
    c.command = std::move(command);
    c.body.value = std::move(body);
    return c;
}

// The body holds the byte alternative where call_with stores a Json value. The three bytes are
// arbitrary: the readers must refuse on the kind of payload alone.
Invoke bytes_call(std::string command = "tts_speak") {
    Invoke c;
    c.command = std::move(command);
    c.body.value = std::vector<std::uint8_t>{1, 2, 3};
    return c;
}

// One table drives both readers, the copying one and the view, so they have to agree on every
// value and on every word of the refusal. Expected errors are compared whole because the page
// receives this text.
TEST(Args, RequiredString) {
    struct Case {
        Json body;
        std::optional<std::string> value;
        std::string error;
    } cases[] = {
        {{{"url", "https://x"}}, "https://x", ""},
        {Json::object(), std::nullopt,
         "invalid args `url` for command `tavlo_open_app_window`: missing required key url"},
        {{{"url", 5}}, std::nullopt,
         "invalid args `url` for command `tavlo_open_app_window`: invalid type: integer 5, expected a string"},
        {{{"url", nullptr}}, std::nullopt,
         "invalid args `url` for command `tavlo_open_app_window`: invalid type: null, expected a string"},
        // A body that is not an object has no keys.
        {Json::array({"https://x"}), std::nullopt,
         "invalid args `url` for command `tavlo_open_app_window`: missing required key url"},
        {Json("https://x"), std::nullopt,
         "invalid args `url` for command `tavlo_open_app_window`: missing required key url"},
    };
    // An empty c.value marks a case that must be refused. The ASSERT lines stop the test before
    // value() or error() is read from a result of the other kind.
    for (const auto& c : cases) {
        auto r = args::required_string(call_with(c.body, "tavlo_open_app_window"), "url");
        SCOPED_TRACE(c.body.dump());
        if (c.value) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r.value(), *c.value);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
    }
    // The view reads the same, in place: a long argument is not copied on its way.
    for (const auto& c : cases) {
        // The call is a named local because the view points into its body. With a temporary the
        // string would be gone after the next statement and v would dangle.
        const Invoke call = call_with(c.body, "tavlo_open_app_window");
        auto v = args::required_view(call, "url");
        SCOPED_TRACE(c.body.dump());
        if (c.value) {
            ASSERT_TRUE(v.ok());
            EXPECT_EQ(v.value(), *c.value);
            // Equal text would also pass with a copy; equal addresses show that the view refers to
            // the very string stored in the body.
            EXPECT_EQ(v.value().data(), call.body.json()->at("url").get_ref<const std::string&>().data());
        } else {
            ASSERT_FALSE(v.ok());
            EXPECT_EQ(v.error(), c.error);
        }
    }
}

TEST(Args, BytePayloadIsRefusedForEveryKeyedArgument) {
    const std::string expected =
        "invalid args `text` for command `tts_speak`: expected a value for key text but the IPC call used a bytes "
        "payload";
    EXPECT_EQ(args::required_string(bytes_call(), "text").error(), expected);
    // The temporary call lives until the end of this full expression and only the error text is
    // read, so no view outlives its body.
    EXPECT_EQ(args::required_view(bytes_call(), "text").error(), expected);
    EXPECT_EQ(args::optional_string(bytes_call(), "text").error(), expected);
    // For the number readers only the refusal is checked, not its wording.
    EXPECT_FALSE(args::optional_f32(bytes_call(), "rate").ok());
    EXPECT_FALSE(args::optional_u64(bytes_call(), "total").ok());
}

TEST(Args, OptionalValues) {
    // Missing and null are absent; a wrong type is refused.
    EXPECT_FALSE(args::optional_string(call_with(Json::object()), "lang").value().has_value());
    // Two layers are read here: the outer result tells whether decoding worked, the inner optional
    // whether a value was given. Null decodes without error and leaves the optional empty.
    EXPECT_FALSE(args::optional_string(call_with({{"lang", nullptr}}), "lang").value().has_value());
    EXPECT_EQ(args::optional_string(call_with({{"lang", "fa"}}), "lang").value(), "fa");
    EXPECT_EQ(args::optional_string(call_with({{"lang", true}}), "lang").error(),
              "invalid args `lang` for command `tts_speak`: invalid type: boolean true, expected a string");

    // The literal 2 is stored as an integer, so the reader has to convert it to 2.0f and may not
    // insist on a floating-point value.
    EXPECT_FLOAT_EQ(*args::optional_f32(call_with({{"rate", 2}}), "rate").value(), 2.0f);
    EXPECT_FLOAT_EQ(*args::optional_f32(call_with({{"rate", 0.5}}), "rate").value(), 0.5f);
    EXPECT_FLOAT_EQ(*args::optional_f32(call_with({{"rate", -3}}), "rate").value(), -3.0f);
    EXPECT_FALSE(args::optional_f32(call_with({{"rate", nullptr}}), "rate").value().has_value());
    EXPECT_EQ(args::optional_f32(call_with({{"rate", "fast"}}), "rate").error(),
              "invalid args `rate` for command `tts_speak`: invalid type: string \"fast\", expected a number");
    // 1e300 lies far beyond the largest float, about 3.4e38, so it comes through only if no float
    // is used on the way.
    EXPECT_DOUBLE_EQ(*args::optional_f64(call_with({{"width", 1e300}}), "width").value(), 1e300);
}

// The cases are JSON text so that the parser picks the kind of each number, as it does for a real
// message: -1 becomes signed, 18446744073709551615 unsigned and 1.5 floating point. The reader has
// to handle all three kinds.
TEST(Args, U64TakesWholeNonNegativeNumbersOnly) {
    struct Case {
        const char* json;
        std::optional<std::uint64_t> value;
        bool ok;
    } cases[] = {
        {R"({"total":0})", 0, true},
        {R"({"total":18446744073709551615})", UINT64_MAX, true},
        {R"({})", std::nullopt, true},
        {R"({"total":null})", std::nullopt, true},
        {R"({"total":-1})", std::nullopt, false},
        {R"({"total":1.5})", std::nullopt, false},
        {R"({"total":18446744073709551616})", std::nullopt, false},  // 2^64 reads as a fraction-capable number
        {R"({"total":"5"})", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = args::optional_u64(call_with(Json::parse(c.json), "tavlo_update_begin"), "total");
        ASSERT_EQ(r.ok(), c.ok);
        // On success whole optionals are compared, so a missing or null total must equal nullopt
        // and not 0. On failure rfind with position 0 is a starts-with test: the text is fixed up
        // to "invalid ", and what follows may differ between a wrong type and a wrong value.
        if (c.ok) EXPECT_EQ(r.value(), c.value);
        else EXPECT_EQ(r.error().rfind("invalid args `total` for command `tavlo_update_begin`: invalid ", 0), 0u)
            << r.error();
    }
}

// ---- resolvers ---------------------------------------------------------------------

struct Answers {
    // Resolver copies may answer from several threads, so the sink locks before it appends. The
    // tests read got without the lock, after every thread that could write has been joined.
    std::mutex m;
    std::vector<std::pair<bool, Json>> got;
    // The lambda keeps a pointer to this object, so an Answers must outlive every resolver made
    // from its sink. The resolver tests ensure this by declaring answers outside the inner block
    // that holds the resolver.
    auto sink() {
        return [this](bool ok, const Json& v) {
            std::lock_guard lock(m);
            got.emplace_back(ok, v);
        };
    }
};

// Eight threads race with one copy each; odd ones resolve and even ones reject. Whichever comes
// first wins, so the test counts winners and does not look at which answer arrived.
TEST(Resolver, AnswersOnceAcrossCopiesAndThreads) {
    Answers answers;
    {
        // The inner block ends the life of r before the answers are counted, so that a wrong extra
        // rejection on destruction would show up.
        Resolver r = detail::make_resolver("cmd", answers.sink());
        std::vector<std::thread> threads;
        std::atomic<int> won{0};
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([copy = r, i, &won]() mutable {
                // Both calls return true just for the copy that delivered the answer. A won count
                // of 1 therefore means that seven callers were told they came too late.
                if (i % 2 ? copy.resolve(Json(i)) : copy.reject("no")) ++won;
            });
        // Joining comes first because the threads hold a reference to won and the count is final
        // only when all have ended.
        for (auto& t : threads) t.join();
        EXPECT_EQ(won.load(), 1);
        EXPECT_TRUE(r.answered());
        EXPECT_FALSE(r.resolve(Json(99)));
    }
    EXPECT_EQ(answers.got.size(), 1u);  // dropping the answered resolver adds nothing
}

// A dropped call must not leave the page waiting, so the last owner rejects when it goes. The
// answer has to come from that last owner and not from an earlier copy.
TEST(Resolver, LastCopyDroppedUnansweredRejects) {
    Answers answers;
    {
        Resolver r = detail::make_resolver("tts_speak", answers.sink());
        // Now r and copy share one pending call. Moving copy into a short-lived object and
        // destroying that gives up one share, and r keeps the other.
        Resolver copy = r;
        { Resolver moved = std::move(copy); }
        EXPECT_TRUE(answers.got.empty());  // r still holds the call
    }
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_FALSE(answers.got[0].first);
    EXPECT_EQ(answers.got[0].second, Json("command tts_speak was dropped without an answer"));
}

// A default-constructed resolver belongs to no call, so both methods report false. CoreCall::run
// assigns such a value to give up its share of a call.
TEST(Resolver, EmptyResolverAnswersNothing) {
    Resolver r;
    EXPECT_FALSE(r.resolve(Json()));
    EXPECT_FALSE(r.reject("x"));
}

// ---- the page's message --------------------------------------------------------------

constexpr const char* SECRET = "00112233445566778899aabbccddeeff";

TEST(PageCall, OnlyWellFormedCallsWithTheSecretPass) {
    auto msg = [](Json m) { return m.dump(); };
    // Each refused message below is this one with a single key removed or changed, or is not an
    // object at all. As the unchanged message passes, a refusal can be pinned to that one change.
    Json good = {{"type", "invoke"}, {"secret", SECRET}, {"id", "ab12-1"}, {"cmd", "echo"}, {"args", {{"a", 1}}}};
    auto ok = detail::parse_page_call(msg(good), SECRET);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->id, "ab12-1");
    EXPECT_EQ(ok->command, "echo");
    EXPECT_EQ(*ok->body.json(), (Json{{"a", 1}}));

    // The lambda works on a copy, so good stays intact for the following cases.
    auto without = [&](const char* key) {
        Json m = good;
        m.erase(key);
        return msg(m);
    };
    auto with = [&](const char* key, Json v) {
        Json m = good;
        m[key] = std::move(v);
        return msg(m);
    };
    // The altered secret has the right length and differs in its last digit only, so comparing
    // lengths or a leading part would not be enough. Ids are limited in both characters and
    // length: a quote is refused, and so are 65 plain letters.
    const std::string refused[] = {
        without("secret"),
        with("secret", "00112233445566778899aabbccddeefe"),
        with("secret", ""),
        with("secret", 5),
        without("type"),
        with("type", "event"),
        without("id"),
        with("id", "a\"b"),  // ids go into answer scripts
        with("id", std::string(65, 'a')),
        without("cmd"),
        "not json",
        "[1,2]",
    };
    for (const auto& m : refused) EXPECT_FALSE(detail::parse_page_call(m, SECRET)) << m;
    EXPECT_FALSE(detail::parse_page_call(msg(good), ""));  // no secret, no calls

    // A sound call under a name no command bears is still read, so that it is answered
    // (by the capability check's refusal); an overlong name is cut.
    auto empty = detail::parse_page_call(with("cmd", ""), SECRET);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->command, "");
    auto overlong = detail::parse_page_call(with("cmd", std::string(100000, 'x')), SECRET);
    ASSERT_TRUE(overlong);
    // Cutting is exact: of 100000 letters 257 remain, and the call itself is still returned.
    EXPECT_EQ(overlong->command.size(), 257u);
}

// Arguments the reader cannot take still get an answer, naming the command; the
// message text is built the way the page script writes it.
TEST(PageCall, UnreadableArgumentsAreRefusedWithAnAnswer) {
    // The text is joined by hand because a Json value cannot hold broken arguments such as a lone
    // surrogate or an object without its closing brace. The closing brace added here ends the
    // outer message, not args.
    auto message = [](const std::string& secret, const std::string& args) {
        return std::string(R"({"type":"invoke","secret":")") + secret + R"(","id":"d0-7","cmd":"tts_speak","args":)" +
               args + "}";
    };
    // nested(3) gives "[[[]]]", three levels with nothing inside.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Depth counts objects and arrays alike: the last case has one object, one array and 600 more
    // arrays, 602 levels in all, and is refused as pure arrays are. The two cases at the limit and
    // one above it fix the boundary exactly.
    struct Case {
        const char* name;
        std::string args;
        const char* error;  // part of the refusal text; null: the call passes
    } cases[] = {
        {"lone surrogate", R"({"text":"\ud83d"})", "not valid JSON text"},
        {"cut short", R"({"text":"a")", "not valid JSON text"},
        {"as deep as allowed", nested(detail::MAX_ARGS_DEPTH), nullptr},
        {"one level deeper", nested(detail::MAX_ARGS_DEPTH + 1), "nested more than 512 levels deep"},
        // Deep enough to overflow the stack when copied or written out.
        {"far too deep", nested(200000), "nested more than 512 levels deep"},
        {"deep inside an object", R"({"a":[)" + nested(600) + "]}", "nested more than 512 levels deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = detail::parse_page_call(message(SECRET, c.args), SECRET);
        ASSERT_TRUE(call);
        // Id and command must be recovered even when args is not readable, because without them no
        // answer could be addressed to the waiting call.
        EXPECT_EQ(call->id, "d0-7");
        EXPECT_EQ(call->command, "tts_speak");
        if (!c.error) {
            EXPECT_FALSE(call->body_error);
            continue;
        }
        // The call is returned with body_error set and is not dropped, so the caller can reject it
        // by id. The ASSERT guards the dereferences below.
        ASSERT_TRUE(call->body_error);
        EXPECT_NE(call->body_error->find("`tts_speak`"), std::string::npos) << *call->body_error;
        EXPECT_NE(call->body_error->find(c.error), std::string::npos) << *call->body_error;
    }
    // Without the secret such a message is dropped like any other.
    EXPECT_FALSE(detail::parse_page_call(message("00112233445566778899aabbccddeefe", R"({"text":"\ud83d"})"), SECRET));
    EXPECT_FALSE(detail::parse_page_call(message(SECRET, R"({"text":"\ud83d"})"), ""));
}

// The fast reader takes exactly the texts nlohmann-json takes and builds the same values.
TEST(JsonReader, AgreesWithNlohmannJson) {
    // The last four texts contain a zero byte and are built with an explicit length, since a plain
    // literal would end there. For example, {"a":1}, a zero byte and x count 9 characters, and the
    // reader must notice the x behind the zero.
    const std::string texts[] = {
        R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", " \t\r\n{\"a\":1} \n", "{\"a\":1} x", "{\"a\":1}{}",
        "", " ", "\"text\"", "[1,]", "{\"a\":1,}", "// c\n{}", "{\"a\":01}", "NaN", "[Infinity]",
        "\xEF\xBB\xBF{\"bom\":1}", "\xEF\xBB\xBF", "\xEF\xBB{}",
        // duplicate keys: the first place, the last value
        R"({"k":1,"m":2,"k":3})",
        // numbers: kinds, bounds, correct rounding, overflow and underflow
        "[0,-0,1,-1,9223372036854775807,9223372036854775808,18446744073709551615,18446744073709551616]",
        "[-9223372036854775808,-9223372036854775809,1.0,1e2,1E-2,-0.0,0.1,2.2250738585072011e-308]",
        "[1.7976931348623157e308,4.9e-324,2.5e-324,1e-400,-1e-400,0.30000000000000004,9007199254740993]",
        "[1e400]", "[-1e400]", "[1.8e308]", "[1e-7777777777]", "[0e99999999999]", "[1e7777777777]", "[1.]", "[.5]", "[+1]", "[1e]", "[-]",
        // strings: escapes, surrogate pairs, lone surrogates, control bytes, UTF-8 rules
        R"(["\u0000\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"])", R"(["\ud83d"])", R"(["\udc00"])", R"(["\ud83d\u0041"])",
        R"(["\ud83dx"])", R"(["\x"])", R"(["\u12"])", "[\"\x01\"]", "[\"\x7f\"]",
        "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]", "[\"\xff\"]", "[\"\xc0\xaf\"]", "[\"\xed\xa0\x80\"]",
        "[\"\xf4\x90\x80\x80\"]", "[\"\xe2\x82\"]", "{\"\xe9\":1}",
        std::string("[\"a\0b\"]", 7), std::string("{\"a\":1}\0x", 9), std::string("66\0 6", 5),
        std::string("[1\0]", 4),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // With exceptions turned off nlohmann-json returns a discarded value for bad text. That
        // makes it the reference for both questions: whether a text is accepted, and what it
        // means.
        const Json want = Json::parse(text, nullptr, false);
        // None of the texts nests anywhere near 512 levels, so the limit plays no part and
        // too_deep must stay false.
        const JsonRead got = read_json(text, 512);
        ASSERT_EQ(got.ok(), !want.is_discarded());
        if (!got.ok()) continue;
        EXPECT_FALSE(got.too_deep);
        // The written text is compared because == alone is too lenient: it treats 1 and 1.0 as
        // equal, and 0.0 and -0.0 too.
        EXPECT_EQ(got.value.dump(), want.dump());  // the same kinds, member order and digits
        EXPECT_EQ(got.value, want);
    }
}

// Two outcomes are kept apart: ok tells whether the whole text is valid JSON, too_deep whether
// containers were left out of the value. Passing the limit alone does not make a text invalid, but
// a fault below the limit still does.
TEST(JsonReader, LeavesOutContainersPastTheLimit) {
    // The inner text goes into the innermost array: nested(2, "1") gives "[[1]]".
    auto nested = [](int depth, std::string inner = "") {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    struct Case {
        std::string text;
        bool ok, too_deep;
    } cases[] = {
        {nested(4), true, false},
        {nested(5), true, true},
        {"{\"a\":" + nested(4) + ",\"b\":\"kept\"}", true, true},
        {nested(100000), true, true},                   // beyond the fast reader's own stack
        {nested(100000, "\"\\ud83d\""), false, false},  // still read whole, however deep
        {nested(100000) + "x", false, false},
    };
    for (const auto& c : cases) {
        // The longest texts have over 200000 characters, so the trace shows only the first 40.
        SCOPED_TRACE(c.text.substr(0, 40));
        // With a limit of 3, four nested arrays still fit and the fifth is left out, so the
        // outermost container is not counted. In the third case the object is the outermost one
        // and the four arrays inside it go one level too far.
        const JsonRead got = read_json(c.text, 3);
        EXPECT_EQ(got.ok(), c.ok);
        EXPECT_EQ(got.too_deep, c.too_deep);
    }
    // This picks the object case by its index, so the table's order matters. Only the deep member
    // "a" may suffer; its later sibling "b" must keep its value.
    const JsonRead member = read_json(cases[2].text, 3);
    EXPECT_EQ(member.value.value("b", ""), "kept");
}

// The "bytes" flag switches the meaning of args from a JSON value to base64 text, and the body
// then holds the byte alternative. Without the flag the same string would be an ordinary JSON
// string.
TEST(PageCall, BytesArriveAsBase64) {
    Json m = {{"type", "invoke"}, {"secret", SECRET}, {"id", "x-1"}, {"cmd", "c"}, {"args", "AAEC/w=="}, {"bytes", true}};
    auto call = detail::parse_page_call(m.dump(), SECRET);
    ASSERT_TRUE(call);
    ASSERT_TRUE(call->body.is_bytes());
    EXPECT_EQ(std::get<1>(call->body.value), (std::vector<std::uint8_t>{0, 1, 2, 255}));
    // Three characters are no full group of four. Unlike unreadable JSON arguments, which give a
    // call with body_error, damaged base64 makes the whole parse return nothing.
    m["args"] = "AAE";  // not base64
    EXPECT_FALSE(detail::parse_page_call(m.dump(), SECRET));
}

TEST(Base64, RoundTripsAndRefusesDamage) {
    // Lengths 0 to 7 cover every remainder modulo 3, and so each padding form; one byte, 3,
    // becomes "Aw==". The cast wraps large products, so the fifth byte is 311 - 256 = 55 and high
    // bits get used too.
    for (std::size_t n = 0; n < 8; ++n) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 77 + 3));
        auto text = detail::base64_encode(bytes);
        EXPECT_EQ(detail::base64_decode(text), bytes) << text;
    }
    // Each text breaks a different rule: too short, padding inside a group, padding in front, data
    // after the padding, a character outside the alphabet, and a length that is no multiple of
    // four.
    for (const char* bad : {"A", "AA=A", "=AAA", "AA==AA==", "A*AA", "AAA=="}) EXPECT_FALSE(detail::base64_decode(bad)) << bad;
}

TEST(PageCall, AnswerScriptCarriesInvalidUtf8Safely) {
    // A command's text with broken UTF-8 must still reach the page as an answer.
    std::string s = detail::answer_script("ab-1", false, Json(std::string("bad \xff byte")));
    // By default nlohmann-json throws when it writes invalid UTF-8, so the script has to be built
    // in a way that tolerates it. The check stops in front of the bad byte and leaves open what
    // replaces it.
    EXPECT_NE(s.find("\"ab-1\",false,\"bad "), std::string::npos) << s;
}

// ---- the local front end ------------------------------------------------------------

std::vector<std::uint8_t> brotli(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // The encoder uses size both ways: the room available going in, the bytes written coming out.
    // The vector is cut to it afterwards, since leftover zeros would otherwise count as part of
    // the file.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

TEST(LocalFiles, ServesDecompressedPagesByPath) {
    EmbeddedFiles files;
    files["/index.html"] = {brotli("<!doctype html>\n<html><body></body></html>\n")};
    files["/app.js"] = {brotli("1")};
    auto damaged = brotli("x");
    // Half a stream cannot be decompressed to its end. Such a file must be reported as not found,
    // and never served in part.
    damaged.resize(damaged.size() / 2);
    files["/cut.css"] = {damaged};

    auto page = detail::find_local_file(files, "/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(std::string(page->bytes.begin(), page->bytes.end()), "<!doctype html>\n<html><body></body></html>\n");
    EXPECT_EQ(page->mime, "text/html");
    EXPECT_TRUE(detail::find_local_file(files, "/"));  // the directory means its index
    EXPECT_EQ(detail::find_local_file(files, "/app.js")->mime, "text/javascript");
    EXPECT_FALSE(detail::find_local_file(files, "/missing.html"));
    EXPECT_FALSE(detail::find_local_file(files, "/cut.css"));

    EXPECT_EQ(detail::local_url("index.html"), "tavlo://localhost/index.html");
    EXPECT_TRUE(detail::is_local_url("tavlo://localhost/index.html"));
    // The host has to match in full: "localhost.evil" merely begins with the right name. The next
    // line does the same for the scheme.
    EXPECT_FALSE(detail::is_local_url("tavlo://localhost.evil/index.html"));
    EXPECT_FALSE(detail::is_local_url("https://localhost/index.html"));
}

// ---- network errors --------------------------------------------------------------------

TEST(WebErrorStatus, MapsTheLibrariesErrors) {
    // A code has meaning only within its domain, so the mapping must look at both: code 4 gives 12
    // for soup-http-error-quark but 9 for g-tls-error-quark. A domain it does not know gives 0.
    struct Case {
        const char* domain;
        int code;
        int status;
    } cases[] = {
        {"soup-http-error-quark", 4, 12},  // connection refused, as measured here
        {"soup-http-error-quark", 2, 13},
        {"soup-http-error-quark", 1, 14},
        {"WebKitNetworkError", 302, 14},
        {"g-io-error-quark", 24, 7},  // G_IO_ERROR_TIMED_OUT
        {"g-resolver-error-quark", 0, 13},
        // A handshake the peer broke off, as measured here (closed, reset, or not TLS):
        // no certificate verdict, so not a certificate status.
        {"soup-http-error-quark", 6, 9},
        {"g-io-error-quark", 44, 10},  // reset by the peer, on a plain connection
        {"g-tls-error-quark", 4, 9},   // G_TLS_ERROR_HANDSHAKE
        {"g-tls-error-quark", 2, 5},   // G_TLS_ERROR_BAD_CERTIFICATE
        {"nobody-knows-quark", 1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::web_error_status(c.domain, c.code), c.status) << c.domain << c.code;
    // TLS errors arrive as bit flags, not as consecutive codes, hence the shifts.
    EXPECT_EQ(detail::tls_error_status(1 << 1), 1);  // bad identity
    EXPECT_EQ(detail::tls_error_status(1 << 3), 2);  // expired
    EXPECT_EQ(detail::tls_error_status(1 << 0), 5);  // unknown authority
}

// ---- where the secret may go -----------------------------------------------------------

acl::Entry remote_entry(std::string_view origin) {
    acl::Entry e;
    // The compiled pattern is dereferenced without a check, so origin must be a valid pattern.
    e.remote = *acl::OriginPattern::compile(origin);
    return e;
}

// The table of commands is turned into two lists of document patterns. In the second case two
// commands share the same four contexts, and four patterns come out, not eight. A wildcard adds
// its bare domain to block unless that domain is admitted itself, as in the third case.
TEST(AdmittedDocuments, NamesEveryContextOfTheTableOnce) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> keys;  // per command: "local" or an origin
        std::vector<std::string> allow, block;
    } cases[] = {
        {"nothing admitted, nothing named", {}, {}, {}},
        {"the capability's shape",
         {{"local", "https://app.x.com", "https://play.x.com", "https://*.x.com"},
          {"local", "https://app.x.com", "https://play.x.com", "https://*.x.com"}},
         {"tavlo://localhost/*", "https://app.x.com/*", "https://play.x.com/*", "https://*.x.com/*"},
         // WebKit's "*.x.com" takes x.com itself too; the pattern does not.
         {"https://x.com/*"}},
        {"the bare domain admitted on its own", {{"https://*.x.com", "https://x.com"}},
         {"https://*.x.com/*", "https://x.com/*"}, {}},
        {"written in another case, or as a name of another script",
         {{"HTTPS://App.X.com"}, {"https://*.xn--bcher-kva.example"}},
         {"https://app.x.com/*", "https://*.xn--bcher-kva.example/*"}, {"https://xn--bcher-kva.example/*"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        acl::CommandTable table;
        int n = 0;
        for (const auto& key : c.keys) {
            // Commands are named by position, cmd0, cmd1 and so on; only the distinct names matter
            // here.
            auto& entries = table.allow["cmd" + std::to_string(n++)];
            for (const auto& context : key) {
                if (context == "local") {
                    acl::Entry e;
                    e.local = true;
                    entries.push_back(e);
                } else {
                    entries.push_back(remote_entry(context));
                }
            }
        }
        // Even the case without any allowed command gets this entry, so a deny entry that leaked
        // into either list would show up there as well.
        table.deny["cmd0"] = {remote_entry("https://deny.example")};  // refusing never admits
        auto lists = detail::admitted_documents(table);
        // Whole vectors are compared, so the order of first appearance counts along with the
        // content.
        EXPECT_EQ(lists.allow, c.allow);
        EXPECT_EQ(lists.block, c.block);
    }
}

// ---- core commands ---------------------------------------------------------------------

TEST(CoreCommands, EveryOpenNameHasAHandler) {
    // The check runs one way: a listed name without a handler fails, while a handler missing from
    // the list goes unnoticed.
    for (auto name : CORE_COMMANDS) EXPECT_TRUE(detail::has_core_handler(name)) << name;
}

// Runs core commands without a window and hands back each one's single answer as a success flag
// and a value. All instances share one AppImpl, while the collected answers belong to the
// instance.
struct CoreCall {
    AppImpl* impl;
    Answers answers;
    CoreCall() {
        // Kept for the process: its pool threads wait on it.
        static AppImpl* shared = [] {
            auto* a = new AppImpl(2);
            // AppIdentity expects these three values literally, and the resolve_directory case for
            // directory 6 expects the identifier as a folder name.
            a->context.identifier = "ex.tavlo.desktop.adnetwork";
            a->context.version = "1.0.0";
            a->context.product_name = "Tavlo-adnetwork";
            return a;
        }();
        impl = shared;
    }
    std::pair<bool, Json> run(const std::string& command, Json body) {
        Invoke c = call_with(std::move(body), command);
        c.app = &impl->app;
        c.resolver = detail::make_resolver(command, answers.sink());
        EXPECT_TRUE(detail::core_dispatch(c));
        // Giving up this share makes an unanswered command reject at once, so the count below sees
        // it. Answers have to be in by now: a command that replied later from another thread would
        // fail the count.
        c.resolver = Resolver();
        EXPECT_EQ(answers.got.size(), 1u) << command;
        auto out = answers.got.back();
        // Clearing lets one CoreCall run many commands, each counted from zero.
        answers.got.clear();
        return out;
    }
};

TEST(CoreCommands, AppIdentity) {
    CoreCall core;
    // An empty {} becomes a null Json here, so these commands must answer without looking for any
    // argument.
    EXPECT_EQ(core.run("plugin:app|version", {}).second, Json("1.0.0"));
    EXPECT_EQ(core.run("plugin:app|name", {}).second, Json("Tavlo-adnetwork"));
    EXPECT_EQ(core.run("plugin:app|identifier", {}).second, Json("ex.tavlo.desktop.adnetwork"));
    EXPECT_EQ(core.run("plugin:app|supports_multiple_windows", {}).second, Json(true));
    auto menu = core.run("plugin:menu|new", {});
    EXPECT_FALSE(menu.first);
    EXPECT_EQ(menu.second, Json("plugin:menu|new is not supported on this platform"));
}

TEST(CoreCommands, Paths) {
    CoreCall core;
    // The variable is set for the whole process and must be in place before the first run, because
    // directory 3 is expected to resolve to it.
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    // When ok is false, value is unused and only a text answer is required. A joined path is also
    // normalized: "a", "../b" and "c" give "b/c". An absolute path such as "/etc" is refused under
    // a directory, as it would leave that directory.
    struct Case {
        const char* command;
        Json body;
        bool ok;
        Json value;
    } cases[] = {
        {"plugin:path|basename", {{"path", "/a/b.txt"}}, true, "b.txt"},
        {"plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, true, "b"},
        {"plugin:path|basename", {{"path", "/a/b/"}}, true, "b"},
        {"plugin:path|basename", {{"path", "/"}}, false, nullptr},
        {"plugin:path|dirname", {{"path", "/a/b/c"}}, true, "/a/b"},
        {"plugin:path|dirname", {{"path", "/"}}, false, nullptr},
        {"plugin:path|extname", {{"path", "x.tar.gz"}}, true, "gz"},
        {"plugin:path|extname", {{"path", "README"}}, false, nullptr},
        {"plugin:path|is_absolute", {{"path", "/x"}}, true, true},
        {"plugin:path|is_absolute", {{"path", "x"}}, true, false},
        {"plugin:path|normalize", {{"path", "/a/./b/../c/"}}, true, "/a/c"},
        {"plugin:path|join", {{"paths", {"a", "../b", "c"}}}, true, "b/c"},
        {"plugin:path|join", {{"paths", {"a", 5}}}, false, nullptr},
        {"plugin:path|resolve_directory", {{"directory", 3}}, true, "/cfg"},
        {"plugin:path|resolve_directory", {{"directory", 6}, {"path", "x/y"}}, true, "/cfg/ex.tavlo.desktop.adnetwork/x/y"},
        {"plugin:path|resolve_directory", {{"directory", 6}, {"path", "/etc"}}, false, nullptr},
        {"plugin:path|resolve_directory", {{"directory", 99}}, false, nullptr},
        {"plugin:path|resolve_directory", {{"directory", -1}}, false, nullptr},
    };
    for (const auto& c : cases) {
        auto [ok, value] = core.run(c.command, c.body);
        // The trace includes the answer, so it can only be set after run. Failures inside run are
        // labelled there with the command's name.
        SCOPED_TRACE(std::string(c.command) + " " + c.body.dump() + " -> " + value.dump());
        EXPECT_EQ(ok, c.ok);
        if (c.ok) EXPECT_EQ(value, c.value);
        else EXPECT_TRUE(value.is_string());
    }
}

// ---- start-up without a window system ------------------------------------------------

TEST(AppBuilder, NoDisplayIsAnErrorValue) {
    // The three settings together leave no way to a display: X11 is forced, its display number is
    // one where no server is expected, and Wayland is not offered. They stay in force for later
    // tests in the process.
    setenv("DISPLAY", ":65000", 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    auto r = AppBuilder().run(AppContext{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cannot open display");
}

// The page script in a real engine, with a stub channel: whatever a window's label
// holds, the modules get it back as text and nothing of it runs as script.
TEST(GlobalScript, WindowLabelReachesTheModulesAsText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"main", "main"},
        {"private-x", "private-x"},
        {"a\"b\\c'd", "a\"b\\c'd"},
        {"x@GLOBAL_API@y", "x@GLOBAL_API@y"},
        {"x@GLOBAL_API_ENV@y@SECRET@", "x@GLOBAL_API_ENV@y@SECRET@"},
        {"\"}); globalThis.ran = 1; ({\"", "\"}); globalThis.ran = 1; ({\""},
        {"</script>\xd8\xb4\xe2\x80\xa8", "</script>\xd8\xb4\xe2\x80\xa8"},
        {"bad\xff", "bad\xef\xbf\xbd"},  // not UTF-8: the replacement character
    };
    for (const auto& [label, expected] : cases) {
        SCOPED_TRACE(label);
        // Node has no browser window, so globalThis plays that part. The channel, addEventListener
        // and location must exist before the page script is added, since it runs as soon as it is
        // loaded. The last lines print one JSON array for comparison.
        const std::string script =
            "var window = globalThis;\n"
            "window.webkit = {messageHandlers: {" + std::string(detail::IPC_HANDLER_NAME) +
            ": {postMessage: function () {}}}};\n"
            "window.addEventListener = function () {};\n"
            "window.location = {port: \"\"};\n" +
            detail::make_global_script(std::string(32, 'a'), false, label) +
            "\nvar fw = window.__TAVLO_FW__;\n"
            "console.log(JSON.stringify([fw.window.getCurrentWindow().label, fw.webview.getCurrentWebview().label,\n"
            "                            fw.path.sep, typeof globalThis.ran]));\n";
        auto out = tavlo_test::run_node(script);
        ASSERT_TRUE(out);
        // The label is read through two modules, and both must agree. "undefined" in the last
        // place shows that the assignment hidden in one of the labels never ran.
        EXPECT_EQ(Json::parse(*out), Json::array({expected, expected, "/", "undefined"}));
    }
}

}  // namespace
}  // namespace fw
