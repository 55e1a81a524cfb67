// An unbounded single-producer, single-consumer channel whose receiving side
// never waits: the game thread sends, the audio thread polls. Each message
// travels in a node allocated by the sender; the receiver frees the node it
// leaves behind, which is the only memory work on the receiving side and
// happens only when a message arrives.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace velorinth::music {

template <typename T>
class ChannelState {
  public:
    ChannelState() : head_(new Node), tail_(head_) {}
    ~ChannelState() {
        while (Node* node = tail_) {
            tail_ = node->next.load(std::memory_order_relaxed);
            delete node;
        }
    }
    ChannelState(const ChannelState&) = delete;
    ChannelState& operator=(const ChannelState&) = delete;

    void send(T value) {
        Node* node = new Node;
        node->value.emplace(std::move(value));
        head_->next.store(node, std::memory_order_release);
        head_ = node;
    }

    std::optional<T> try_receive() {
        Node* next = tail_->next.load(std::memory_order_acquire);
        if (!next) return std::nullopt;
        std::optional<T> value = std::move(next->value);
        next->value.reset();
        delete tail_;
        tail_ = next;
        return value;
    }

  private:
    struct Node {
        std::atomic<Node*> next{nullptr};
        std::optional<T> value;
    };
    Node* head_;  // producer side: last node
    Node* tail_;  // consumer side: the node before the next message
};

template <typename T>
struct Sender {
    std::shared_ptr<ChannelState<T>> state;
    void send(T value) const { state->send(std::move(value)); }
};

template <typename T>
struct Receiver {
    std::shared_ptr<ChannelState<T>> state;
    std::optional<T> try_receive() const { return state ? state->try_receive() : std::nullopt; }
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<ChannelState<T>>();
    return {Sender<T>{state}, Receiver<T>{state}};
}

}  // namespace velorinth::music
