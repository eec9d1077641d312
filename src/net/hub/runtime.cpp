/*
 * Runs one io_context on a set of named threads and ends them in a fixed order: release the work
 * guard, stop the context, join.
 */
#include "net/hub/runtime.h"

#include <pthread.h>

#include <system_error>

namespace vt::hub {

Result<std::unique_ptr<Runtime>> Runtime::start(std::string thread_name, int threads)
{
    auto core = std::make_unique<Core>();
    // Must exist before the threads start: without it run() returns as soon as there is nothing to
    // do.
    core->work.emplace(core->io.get_executor());
    try {
        for (int i = 0; i < threads; ++i) {
            core->threads.emplace_back([io = &core->io, thread_name] {
                // Linux takes at most 15 characters plus the terminator and refuses longer names.
                pthread_setname_np(pthread_self(), thread_name.substr(0, 15).c_str());
                io->run();
            });
        }
    } catch (const std::system_error& e) {
        // Threads already started must be joined, since destroying a joinable std::thread
        // terminates the process.
        core->stop_and_join();
        return Error{e.code().message()};
    }
    return std::unique_ptr<Runtime>(new Runtime(std::move(core)));
}

Runtime::~Runtime()
{
    if (!core_)
        return;
    if (!core_->is_own_thread()) {
        core_->stop_and_join();
        return;
    }
    core_->work.reset();
    core_->io.stop();
    // The workers hold a pointer into Core, so Core moves to the new thread and lives until they
    // have left run().
    std::thread([core = std::move(core_)] { core->stop_and_join(); }).detach();
}

void Runtime::Core::stop_and_join()
{
    work.reset();
    io.stop();
    for (auto& t : threads) {
        if (t.joinable())
            t.join();
    }
    threads.clear();
}

bool Runtime::Core::is_own_thread() const
{
    for (const auto& t : threads) {
        if (t.get_id() == std::this_thread::get_id())
            return true;
    }
    return false;
}

}  // namespace vt::hub
