#pragma once
// GameExitFlag: "the started game has ended", a watch value with one sender. The task that
// follows the game process (log upload, or the local test's exit watcher) holds the sender
// and raises it once; the chat bridge task reads the receiver once a pass. The value stays
// readable after the sender is gone. Lock-free; any thread.

#include <atomic>
#include <memory>
#include <utility>

namespace vt::game {

class GameExitFlag {
    struct Cell {
        std::atomic<bool> ended{false};
        std::atomic<bool> sender_alive{true};
    };

public:
    class Sender {
    public:
        Sender(Sender&& other) noexcept : cell_(std::move(other.cell_)) {}
        Sender& operator=(Sender&& other) noexcept
        {
            if (this != &other) {
                drop();
                cell_ = std::move(other.cell_);
            }
            return *this;
        }
        Sender(const Sender&) = delete;
        Sender& operator=(const Sender&) = delete;
        ~Sender() { drop(); }

        void set_ended()
        {
            if (cell_)
                cell_->ended.store(true, std::memory_order_release);
        }

    private:
        friend class GameExitFlag;
        explicit Sender(std::shared_ptr<Cell> cell) : cell_(std::move(cell)) {}
        void drop()
        {
            if (cell_)
                cell_->sender_alive.store(false, std::memory_order_release);
            cell_.reset();
        }
        std::shared_ptr<Cell> cell_;
    };

    class Receiver {
    public:
        bool ended() const { return cell_->ended.load(std::memory_order_acquire); }
        bool sender_gone() const { return !cell_->sender_alive.load(std::memory_order_acquire); }

    private:
        friend class GameExitFlag;
        explicit Receiver(std::shared_ptr<Cell> cell) : cell_(std::move(cell)) {}
        std::shared_ptr<Cell> cell_;
    };

    // A fresh flag, not raised.
    static std::pair<Sender, Receiver> make()
    {
        auto cell = std::make_shared<Cell>();
        return {Sender(cell), Receiver(cell)};
    }
};

}  // namespace vt::game
