#pragma once
// A doubly linked list of untyped pointers, constructed in place by its user.
// The list owns its nodes, never the elements.

namespace Tarvos_nsp {

/// One element of a tvLinkedList.
struct tvLinkedListNode {
  void* data = nullptr;
  tvLinkedListNode* prev = nullptr;
  tvLinkedListNode* next = nullptr;
};

/// Pointer list; walk it with getFirst() and node->next.
class tvLinkedList {
public:
  tvLinkedList() = default;
  ~tvLinkedList();
  tvLinkedList(const tvLinkedList&) = delete;
  tvLinkedList& operator=(const tvLinkedList&) = delete;

  /// Appends `data` (null allowed) at the end.
  void append(void* data);
  /// Removes the first node holding `data`; false when absent.
  bool remove(void* data);
  /// Removes every node.
  void clear();
  int getCount() const { return count_; }
  tvLinkedListNode* getFirst() const { return first_; }
  tvLinkedListNode* getLast() const { return last_; }
  /// Element at `index` (0 = first), null when out of range.
  void* getAt(int index) const;

private:
  tvLinkedListNode* first_ = nullptr;
  tvLinkedListNode* last_ = nullptr;
  int count_ = 0;
};

}  // namespace Tarvos_nsp
