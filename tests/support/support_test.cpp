// The fake service's own features that the exchange tests do not reach:
// static files, GET scripting, reports from pages, and the test CA bundle.
#include <httplib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/support/fake_service.hpp"

namespace {

using namespace std::chrono_literals;
using tavlo::test::FakeService;
using tavlo::test::Reply;
using tavlo::test::TempDir;

// Gives each test its own certificates, directory and running service. Members are built in the
// order declared and destroyed in reverse: the service needs the certificate files at its start,
// and it stops before the directory is removed.
class Support : public ::testing::Test {
protected:
    httplib::Client http() {
        // Certificate checking stays on, so each request also shows that the leaf certificate
        // covers the address in base_url() and chains to the test CA.
        httplib::Client c(service.base_url());
        c.set_ca_cert_path(pki.ca_cert.c_str());
        c.enable_server_certificate_verification(true);
        return c;
    }

    TempDir dir{"support"};
    tavlo::test::TestPki pki = tavlo::test::make_test_pki(dir.path() / "pki");
    FakeService service{pki};
};

TEST_F(Support, ServesFilesAndScriptedGetsAndRecordsThem) {
    std::filesystem::create_directories(dir.path() / "www");
    std::ofstream(dir.path() / "www" / "page.html") << "<p>hi</p>";
    service.serve_directory("/static", dir.path() / "www");
    service.on("GET", "/app", Reply::json(200, R"({"x":1})"));

    auto c = http();
    auto file = c.Get("/static/page.html");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body, "<p>hi</p>");
    auto scripted = c.Get("/app?a=1&b=%2F");
    ASSERT_TRUE(scripted);
    EXPECT_EQ(scripted->body, R"({"x":1})");
    // Has no script, so it goes through the POST catch-all and gets the 404 from handle().
    auto missing = c.Post("/nowhere", "{}", "application/json");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    const auto got = service.requests();
    // The file request and the 404 are recorded as well, in the order sent.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].path, "/static/page.html");
    EXPECT_EQ(got[1].target, "/app?a=1&b=%2F");
    EXPECT_EQ(got[1].param("b"), "/");
    EXPECT_EQ(got[2].method, "POST");
    EXPECT_EQ(got[2].body, "{}");
}

TEST_F(Support, ReportsAreNamedAndAwaited) {
    // Nothing has been posted yet, so this waits out the whole 50 ms.
    EXPECT_FALSE(service.wait_report("seen", 50ms));

    auto c = http();
    auto pre = c.Options("/__report");
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->status, 204);
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), "*");

    // Posts from a second thread with its own client, so that the wait below can begin before the
    // report arrives.
    std::thread page([&] {
        auto cc = http();
        cc.Post("/__report", R"({"name":"seen","globals":["a"]})", "application/json");
        cc.Post("/__report?name=other", R"([1,2])", "text/plain");
    });
    const auto seen = service.wait_report("seen", 10s);
    // Joined before the first ASSERT, which returns from the test on failure and would destroy a
    // joinable thread.
    page.join();
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["globals"][0], "a");
    const auto other = service.wait_report("other", 10s);
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, nlohmann::json::parse("[1,2]"));

    auto bad = c.Post("/__report", "not json", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    // The malformed body was refused and left no report behind.
    EXPECT_EQ(service.reports().size(), 2u);
}

TEST(TestPki, BundleHoldsTheSystemAnchorsAndTheTestCa) {
    TempDir dir{"support"};
    const auto pki = tavlo::test::make_test_pki(dir.path());
    std::ofstream(dir.path() / "system.pem") << "SYSTEM\n";
    tavlo::test::write_ca_bundle(dir.path() / "bundle.pem", pki.ca_cert, dir.path() / "system.pem");
    std::ifstream ca(pki.ca_cert), bundle(dir.path() / "bundle.pem");
    const std::string ca_text((std::istreambuf_iterator<char>(ca)), {});
    const std::string bundle_text((std::istreambuf_iterator<char>(bundle)), {});
    // The bundle adds one newline after each part: "SYSTEM\n" is followed by an empty line, then
    // comes the CA text and its own extra newline.
    EXPECT_EQ(bundle_text, "SYSTEM\n\n" + ca_text + "\n");
}

}  // namespace
