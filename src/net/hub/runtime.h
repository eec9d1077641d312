#pragma once
// One io_context with its own named worker threads. The owner stops and joins them on
// destruction; if that happens on one of the runtime's own threads, the join is handed to a
// short teardown thread, since a thread cannot join itself.

#include "base/result.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vt::hub {

class Runtime {
public:
    // The error text is the operating system's text of the failure to start a thread.
    static Result<std::unique_ptr<Runtime>> start(std::string thread_name, int threads);
    ~Runtime();

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& context() { return core_->io; }

private:
    struct Core {
        boost::asio::io_context io;
        std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
        std::vector<std::thread> threads;  // depends-on: io
        void stop_and_join();
        bool is_own_thread() const;
    };
    explicit Runtime(std::unique_ptr<Core> core) : core_(std::move(core)) {}

    std::unique_ptr<Core> core_;
};

}  // namespace vt::hub
