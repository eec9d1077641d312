// The player's sign-ins in another launcher on this database, one after the other, each
// given PROMPT_LIMIT_MS to answer a dialog of the keyring's:
//   sign_in DATABASE_FILE PROMPT_LIMIT_MS TOKEN...

#include "account/token_store.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    auto db = vt::db::Db::open(argv[1]);
    if (!db) {
        std::fprintf(stderr, "%s\n", db.error().text.c_str());
        return 1;
    }
    vt::account::TokenStore store(db.value(), argv[1], std::chrono::milliseconds(std::atol(argv[2])));
    for (int i = 3; i < argc; ++i) {
        if (auto stored = store.store(argv[i]); !stored) {
            std::fprintf(stderr, "%s\n", stored.error().text.c_str());
            return 1;
        }
    }
    return 0;
}
