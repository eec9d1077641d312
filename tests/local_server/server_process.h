#pragma once
// vormu-local-server as a process of a test: started on a port with its data folder, its first
// line read (what it says once it listens), ended by SIGTERM.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vt::test {

class ServerProcess {
public:
    ServerProcess(const std::filesystem::path& data, std::uint16_t port)
    {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            const std::string port_text = std::to_string(port), data_text = data.string();
            execl(LOCAL_SERVER_BINARY, LOCAL_SERVER_BINARY, "--port", port_text.c_str(), "--data", data_text.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        char line[256] = {};
        if (!fgets(line, sizeof line, f))
            line[0] = 0;
        fclose(f);
        first_line_ = line;
    }
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The wait status.
    int stop()
    {
        if (pid_ <= 0)
            return status_;
        kill(pid_, SIGTERM);
        waitpid(pid_, &status_, 0);
        pid_ = 0;
        return status_;
    }
    // "listening on 127.0.0.1:PORT\n" once it listens; empty when it ended first.
    const std::string& first_line() const { return first_line_; }

private:
    pid_t pid_ = 0;
    int status_ = 0;
    std::string first_line_;
};

}  // namespace vt::test
