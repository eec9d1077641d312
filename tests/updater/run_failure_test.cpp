// An update run that throws: OpenSSL runs out of memory on the run's thread, so the digest's
// set-up fails, and the failure still reaches the page as the run's own failure. OpenSSL's
// allocator can only be replaced before its first allocation, hence a program of its own.

#include "update_fixture.h"

#include "updater/digest.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<std::thread::id> starved_thread{};

bool starved() { return std::this_thread::get_id() == starved_thread.load(); }

void* test_malloc(std::size_t n, const char*, int) { return starved() ? nullptr : std::malloc(n); }
void* test_realloc(void* p, std::size_t n, const char*, int) { return starved() ? nullptr : std::realloc(p, n); }
void test_free(void* p, const char*, int) { std::free(p); }

}  // namespace

namespace vt::updater {
namespace {

class UpdateRunFailure : public UpdateFixture {};

TEST_F(UpdateRunFailure, AThrowInsideTheRunTakesTheRunsFailurePath)
{
    launcher_current();  // the run hashes its own executable first
    { Sha256 warm; }     // the algorithm is fetched once; only a new digest's set-up allocates
    starved_thread = thread_.get_id();
    testing::internal::CaptureStderr();
    auto r = run();
    const std::string log = testing::internal::GetCapturedStderr();
    starved_thread = std::thread::id{};

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "SHA-256 unavailable");
    EXPECT_EQ(events(), (std::vector{ev("check"), ev("error", 0, 0, "SHA-256 unavailable")}));
    EXPECT_NE(log.find("[updater] обновление не прошло: SHA-256 unavailable\n"), std::string::npos);

    // The next run goes on as usual.
    clear_events();
    server_.publish_manifest("2", {}, key_);
    auto again = run();
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(again.value(), "2");
}

}  // namespace
}  // namespace vt::updater

int main(int argc, char** argv)
{
    if (!CRYPTO_set_mem_functions(test_malloc, test_realloc, test_free)) {
        std::fprintf(stderr, "OpenSSL allocated before main\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
