/*
 * Runs queued tasks on a fixed set of threads that all serve one io_context. The work guard keeps
 * those threads waiting while the queue is empty.
 */
#include "cmds/task_runtime.h"

#include <pthread.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace vt::cmds {

TaskRuntime::TaskRuntime(unsigned threads) : work_(boost::asio::make_work_guard(ioc_))
{
    threads = std::max(threads, 1u);
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] {
            pthread_setname_np(pthread_self(), "cmds-task");
            ioc_.run();
        });
}

TaskRuntime::~TaskRuntime()
{
    // Dropping the guard alone would let the threads drain the queue first; stop() makes run()
    // return early, so tasks not yet started are dropped.
    work_.reset();
    ioc_.stop();
    for (auto& t : threads_)
        if (t.joinable())
            t.join();
}

void TaskRuntime::post(std::function<void()> task)
{
    // An exception leaving a thread's function would end the process, so both handlers stop it
    // here.
    boost::asio::post(ioc_, [task = std::move(task)] {
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[cmds] task failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "[cmds] task failed\n");
        }
    });
}

TaskRuntime& TaskRuntime::shared()
{
    // Deliberately leaked: see the header.
    static TaskRuntime* runtime = new TaskRuntime(std::max(2u, std::thread::hardware_concurrency()));
    return *runtime;
}

}  // namespace vt::cmds
