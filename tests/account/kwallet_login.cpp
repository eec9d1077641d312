// Starts kwalletd5 the way the login's PAM module does, so that it opens (or first creates)
// the wallet "kdewallet" with a key handed over at start and asks nobody for a password:
//   kwallet_login WORD
// becomes kwalletd5 with its key (WORD repeated to 64 bytes) on a pipe and an empty
// environment on a socket it accepts from, then runs as kwalletd5 itself.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2 || !*argv[1])
        return 2;
    const std::string word = argv[1];
    std::string key;
    while (key.size() < 64)
        key += word;
    key.resize(64);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0 || write(pipe_fds[1], key.data(), key.size()) != 64)
        return 1;
    close(pipe_fds[1]);

    // kwalletd5 accepts one connection on this socket and reads environment lines until it
    // closes; ours is made and closed before it starts, so it waits in the backlog.
    char dir[] = "/tmp/kwallet-login-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/env", dir);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    const int client = socket(AF_UNIX, SOCK_STREAM, 0);
    const auto* a = reinterpret_cast<const sockaddr*>(&addr);
    if (listener < 0 || client < 0 || bind(listener, a, sizeof addr) != 0 || listen(listener, 1) != 0
        || connect(client, a, sizeof addr) != 0)
        return 1;
    close(client);
    unlink(addr.sun_path);
    rmdir(dir);

    setenv("PAM_KWALLET5_LOGIN", "1", 1);
    const std::string hash_fd = std::to_string(pipe_fds[0]), env_fd = std::to_string(listener);
    execlp("kwalletd5", "kwalletd5", "--pam-login", hash_fd.c_str(), env_fd.c_str(), static_cast<char*>(nullptr));
    std::perror("kwalletd5");
    return 127;
}
