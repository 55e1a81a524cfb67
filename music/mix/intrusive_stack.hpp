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
// thread, which frees them, so no memory is ever released on the audio thread. What a
// consumer has taken it keeps in an `IntrusiveQueue`, again by relinking the nodes.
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

// Where a consumer keeps the nodes it took, in arrival order, while it works through
// them: appending and unlinking only relink nodes, so they allocate and free nothing.
template <class Node>
struct IntrusiveQueue {
    Node* head = nullptr;
    Node* tail = nullptr;

    bool empty() const noexcept { return head == nullptr; }

    // Appends a list linked through `next` (as `take_all` gives it), keeping its order.
    void append(Node* list) noexcept {
        while (list) {
            Node* rest = list->next;
            list->next = nullptr;
            if (tail) {
                tail->next = list;
            } else {
                head = list;
            }
            tail = list;
            list = rest;
        }
    }

    Node* pop_front() noexcept {
        Node* node = head;
        head = node->next;
        if (!head) tail = nullptr;
        node->next = nullptr;
        return node;
    }

    // Takes out `node`, which follows `previous` (null when it is the head).
    void unlink(Node* previous, Node* node) noexcept {
        (previous ? previous->next : head) = node->next;
        if (tail == node) tail = previous;
        node->next = nullptr;
    }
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
