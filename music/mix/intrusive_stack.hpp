// The hand-over list between the game thread and the audio thread, in both directions.
//
// Why this shape: the audio callback must never wait and never allocate or free. A
// mutex-guarded queue could make it wait; a ring buffer is bounded (and a burst of sound
// cues must never be dropped); a node-per-message queue would allocate. Here the message
// *is* the node: the producer links an object it already owns onto an atomic head with a
// compare-and-swap loop (lock-free, any number of producers), and the consumer takes the
// whole list with one exchange (wait-free). Taking everything at once also rules out the
// ABA problem of popping single nodes. The consumer reverses the list to get arrival order.
//
// The same structure carries finished objects back from the audio thread to the game
// thread, which frees them, so no memory is ever released on the audio thread.
#pragma once

#include <atomic>

namespace velorinth::music {

// Node must have a `Node* next` member that the stack owns while the node is linked.
template <class Node>
class IntrusiveStack {
  public:
    IntrusiveStack() = default;
    IntrusiveStack(const IntrusiveStack&) = delete;
    IntrusiveStack& operator=(const IntrusiveStack&) = delete;

    void push(Node* node) noexcept {
        node->next = head_.load(std::memory_order_relaxed);
        while (!head_.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }

    // Every node pushed so far, oldest first, linked through `next`; null when empty.
    Node* take_all() noexcept {
        Node* newest_first = head_.exchange(nullptr, std::memory_order_acquire);
        Node* oldest_first = nullptr;
        while (newest_first) {
            Node* rest = newest_first->next;
            newest_first->next = oldest_first;
            oldest_first = newest_first;
            newest_first = rest;
        }
        return oldest_first;
    }

  private:
    std::atomic<Node*> head_{nullptr};
};

// Frees every node of a list taken from a stack (game thread only).
template <class Node>
void delete_list(Node* list) noexcept {
    while (list) {
        Node* rest = list->next;
        delete list;
        list = rest;
    }
}

}  // namespace velorinth::music
