/*
 * A doubly linked list of untyped pointers. It owns only its nodes, never the data they point to.
 * count_ tracks the length, and the destructor frees every node.
 */
#include "engine/tv_linked_list.h"

namespace Tarvos_nsp {

tvLinkedList::~tvLinkedList() { clear(); }

void tvLinkedList::append(void* data) {
  auto* n = new tvLinkedListNode{data, last_, nullptr};
  if (last_)
    last_->next = n;
  else
    first_ = n;
  last_ = n;
  ++count_;
}

bool tvLinkedList::remove(void* data) {
  for (tvLinkedListNode* n = first_; n; n = n->next) {
    if (n->data != data) continue;
    (n->prev ? n->prev->next : first_) = n->next;
    (n->next ? n->next->prev : last_) = n->prev;
    delete n;
    --count_;
    return true;
  }
  return false;
}

void tvLinkedList::clear() {
  tvLinkedListNode* n = first_;
  while (n) {
    tvLinkedListNode* next = n->next;
    delete n;
    n = next;
  }
  first_ = last_ = nullptr;
  count_ = 0;
}

void* tvLinkedList::getAt(int index) const {
  int i = 0;
  for (tvLinkedListNode* n = first_; n; n = n->next, ++i)
    if (i == index) return n->data;
  return nullptr;
}

}  // namespace Tarvos_nsp
