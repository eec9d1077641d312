#pragma once
// Store: what the local server keeps between runs, in one SQLite file: accounts with their
// password hashes, sign-in tokens (only their hashes), relations, notes, private messages,
// the players' profiles and game titles. Names (owners, peers) are kept as the players wrote
// them and compared by their lower-case form. Every method throws SQLite::Exception on a
// database failure; callers turn it into an error reply.

#include <SQLiteCpp/Database.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt::local_server {

struct Account {
    std::string id;
    std::string login;
    std::string nick;
};

struct StoredMessage {
    std::string from;
    std::string to;
    std::string text;
    std::int64_t ts_ms = 0;
};

class Store {
public:
    explicit Store(const std::filesystem::path& file);  // creates the file and its tables

    // ---- accounts ----
    enum class Taken { None, Login, Email, Nick };
    // Which of the three another account already holds (empty email and nick are never taken).
    Taken taken(const std::string& login, const std::string& email, const std::string& nick,
                const std::string& except_id = {});
    Account add_account(const std::string& login, const std::string& email, const std::string& nick,
                        const std::string& password_hash);
    // By login or e-mail, with its stored hash.
    std::optional<std::pair<Account, std::string>> account_by_identifier(const std::string& identifier);
    std::optional<Account> account_by_id(const std::string& id);
    // The new nick, and every row keyed by the old one moved to it.
    void rename(const Account& account, const std::string& nick);

    void add_token(const std::string& token_hash, const std::string& account_id);
    std::optional<Account> account_by_token(const std::string& token_hash);
    void drop_token(const std::string& token_hash);

    // ---- what the hub's requests read and write ----
    std::int64_t add_message(const StoredMessage& m, const std::string& room_id, const std::string& room_title);
    bool import_message(const StoredMessage& m);  // false: it was there already
    std::vector<StoredMessage> history(const std::string& owner, const std::string& peer, std::size_t newest);
    std::vector<std::pair<std::string, std::int64_t>> dialogs(const std::string& owner);

    void set_relation(const std::string& owner, const std::string& peer, const std::string& kind, bool on);
    std::vector<std::string> relations(const std::string& owner, const std::string& kind);
    std::int64_t friend_count(const std::string& peer);

    std::string note(const std::string& owner, const std::string& peer);
    void put_note(const std::string& owner, const std::string& peer, const std::string& text);

    std::optional<nlohmann::json> profile(const std::string& name);
    void put_profile(const std::string& name, const nlohmann::json& profile);

    std::optional<std::string> title(const std::string& game_id);
    // The account id that stored a game's title ("" for a title stored before titles had
    // owners); none without a title.
    std::optional<std::string> title_owner(const std::string& game_id);
    void put_title(const std::string& game_id, const std::string& title, const std::string& owner_id);

private:
    SQLite::Database db_;
};

// The lower-case form names are compared by.
std::string name_key(const std::string& name);

}  // namespace vt::local_server
