// A start of another launcher on this database, as far as the token goes: prints what the
// token store loads, then a line break.   load_token DATABASE_FILE

#include "account/token_store.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    auto db = vt::db::Db::open(argv[1]);
    if (!db) {
        std::fprintf(stderr, "%s\n", db.error().text.c_str());
        return 1;
    }
    auto token = vt::account::TokenStore(db.value(), argv[1]).load();
    if (!token) {
        std::fprintf(stderr, "%s\n", token.error().text.c_str());
        return 1;
    }
    std::printf("%s\n", token.value().c_str());
    return 0;
}
