// What the reply parsers remember between the lines of one reply so that a long reply is
// parsed in linear time: the chain last appended to and its last node, and a name index of the
// chain last searched by name. The reply dispatcher turns it on for one reply and off after it;
// while it is on no node of a remembered chain is freed. Direct parser calls (off) walk.
#pragma once

#include <string_view>
#include <unordered_map>

namespace device {

struct ReplyScratch {
    bool active = false;
    const void* appendOwner = nullptr;  // identity of the chain last appended to
    void* appendLast = nullptr;         // its last node
    const void* indexOwner = nullptr;   // identity of the chain indexed by name
    void* indexLast = nullptr;          // its last node indexed so far
    std::unordered_map<std::string_view, void*> index;

    void begin() {
        clear();
        active = true;
    }
    void clear() {
        active = false;
        appendOwner = appendLast = indexLast = nullptr;
        indexOwner = nullptr;
        index.clear();
    }
};

// Links `chain` (one node or several) behind the last node of the chain held in `head`, or
// makes it the head. `owner` identifies that chain for as long as the reply lasts (the address
// of its head pointer, or its first node).
template <class Node> void appendChain(ReplyScratch& s, const void* owner, Node*& head, Node* chain) {
    if (!chain) return;
    Node* last = nullptr;
    if (s.active && s.appendOwner == owner && s.appendLast) {
        last = static_cast<Node*>(s.appendLast);
    } else {
        last = head;
        while (last && last->pNext) last = last->pNext;
    }
    if (last) last->pNext = chain;
    else head = chain;
    Node* end = chain;
    while (end->pNext) end = end->pNext;
    if (s.active) {
        s.appendOwner = owner;
        s.appendLast = end;
    }
}

// The first node of the chain from `head` whose pName equals `name`, or null. Nodes appended
// to the chain after an earlier search are indexed as they are met.
template <class Node> Node* findByName(ReplyScratch& s, const void* owner, Node* head, std::string_view name) {
    if (!s.active) {
        for (; head; head = head->pNext)
            if (head->pName && name == head->pName) return head;
        return nullptr;
    }
    if (s.indexOwner != owner) {
        s.index.clear();
        s.indexOwner = owner;
        s.indexLast = nullptr;
    }
    for (Node* n = s.indexLast ? static_cast<Node*>(s.indexLast)->pNext : head; n; n = n->pNext) {
        if (n->pName) s.index.emplace(n->pName, n);
        s.indexLast = n;
    }
    auto it = s.index.find(name);
    return it == s.index.end() ? nullptr : static_cast<Node*>(it->second);
}

}  // namespace device
