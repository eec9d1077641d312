#pragma once
// TaskRuntime: the multi-threaded runtime that task commands run on, one io_context with its
// own named threads ("cmds-task"). post() may be called from any thread; the destructor stops
// the context and joins the threads, so it must not run on one of them nor on the GTK thread.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <functional>
#include <thread>
#include <vector>

namespace vt::cmds {

class TaskRuntime {
public:
    explicit TaskRuntime(unsigned threads);
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Queues `task`; it runs on one of the runtime's threads. An exception leaving it is
    // logged and dropped: the thread goes on with the next task.
    void post(std::function<void()> task);

    boost::asio::io_context& context() { return ioc_; }

    // The runtime of the page's task commands, started at first use. Its threads run to the
    // end of the process: it is never destroyed, so no exit waits for a task still running.
    static TaskRuntime& shared();

private:
    boost::asio::io_context ioc_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;  // depends-on: ioc_
    std::vector<std::thread> threads_;  // depends-on: ioc_
};

}  // namespace vt::cmds
