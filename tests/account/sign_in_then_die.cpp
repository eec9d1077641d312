// A sign-in's write and then the end a crash or a kill -9 gives: nothing closed, nothing
// flushed, no checkpoint.   sign_in_then_die DATABASE_FILE TOKEN

#include "account/token_store.h"

#include <signal.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    auto db = vt::db::Db::open(argv[1]);
    if (!db) {
        std::fprintf(stderr, "%s\n", db.error().text.c_str());
        return 1;
    }
    vt::account::TokenStore store(db.value(), argv[1]);
    if (auto stored = store.store(argv[2]); !stored) {
        std::fprintf(stderr, "%s\n", stored.error().text.c_str());
        return 1;
    }
    ::raise(SIGKILL);
    return 3;
}
