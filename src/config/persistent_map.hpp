#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tarnwell::config {

// An ordered map whose versions share structure: `set` and `erase` return a new version in
// O(log n) time and memory, copying only the path to the changed entry (a balanced AVL tree with
// shared, immutable nodes); the version they were called on is unchanged. Copying a version is
// O(1). A version is never changed after it was made, so any number of threads may read one at
// once; a node lives as long as any version that contains it.
template <class Key, class Value, class Less = std::less<Key>>
class PersistentMap {
 public:
  PersistentMap() = default;

  // Built from entries sorted by key, each key once, in O(n).
  static PersistentMap from_sorted(std::vector<std::pair<Key, Value>> entries) {
    PersistentMap map;
    map.root_ = build(entries, 0, entries.size());
    map.size_ = entries.size();
    return map;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The value under `key`, or null; valid while this version (or one sharing the entry) lives.
  const Value* find(const Key& key) const {
    const Node* node = root_.get();
    while (node != nullptr) {
      if (less(key, node->key)) {
        node = node->left.get();
      } else if (less(node->key, key)) {
        node = node->right.get();
      } else {
        return &node->value;
      }
    }
    return nullptr;
  }

  // This version with `value` under `key`, replacing an earlier value.
  PersistentMap set(Key key, Value value) const {
    bool added = false;
    PersistentMap next;
    next.root_ = insert(root_, std::move(key), std::move(value), added);
    next.size_ = size_ + (added ? 1 : 0);
    return next;
  }

  // This version without `key` (the same version when it is not there).
  PersistentMap erase(const Key& key) const {
    bool removed = false;
    Ptr root = remove(root_, key, removed);
    if (!removed) return *this;
    PersistentMap next;
    next.root_ = std::move(root);
    next.size_ = size_ - 1;
    return next;
  }

  // Calls `visit(key, value)` for each entry in key order.
  template <class Visit>
  void for_each(Visit&& visit) const {
    walk(root_.get(), visit);
  }

  // The entry with the largest key, or null when empty.
  const Key* last_key() const {
    const Node* node = root_.get();
    if (node == nullptr) return nullptr;
    while (node->right) node = node->right.get();
    return &node->key;
  }

 private:
  struct Node;
  using Ptr = std::shared_ptr<const Node>;
  struct Node {
    Key key;
    Value value;
    Ptr left;
    Ptr right;
    int height;
  };

  static bool less(const Key& a, const Key& b) { return Less()(a, b); }
  static int height(const Ptr& node) { return node ? node->height : 0; }

  static Ptr make(Key key, Value value, Ptr left, Ptr right) {
    const int h = 1 + std::max(height(left), height(right));
    return std::make_shared<const Node>(
        Node{std::move(key), std::move(value), std::move(left), std::move(right), h});
  }
  static Ptr copy_of(const Node& node, Ptr left, Ptr right) {
    return make(node.key, node.value, std::move(left), std::move(right));
  }

  // A node for (key, value) over two subtrees whose heights differ by at most two, rotated so
  // that they differ by at most one.
  static Ptr balance(Key key, Value value, Ptr left, Ptr right) {
    if (height(left) > height(right) + 1) {
      const Node& l = *left;
      if (height(l.left) >= height(l.right)) {
        return copy_of(l, l.left, make(std::move(key), std::move(value), l.right, right));
      }
      const Node& lr = *l.right;
      return copy_of(lr, copy_of(l, l.left, lr.left),
                     make(std::move(key), std::move(value), lr.right, right));
    }
    if (height(right) > height(left) + 1) {
      const Node& r = *right;
      if (height(r.right) >= height(r.left)) {
        return copy_of(r, make(std::move(key), std::move(value), left, r.left), r.right);
      }
      const Node& rl = *r.left;
      return copy_of(rl, make(std::move(key), std::move(value), left, rl.left),
                     copy_of(r, rl.right, r.right));
    }
    return make(std::move(key), std::move(value), std::move(left), std::move(right));
  }

  static Ptr insert(const Ptr& node, Key&& key, Value&& value, bool& added) {
    if (!node) {
      added = true;
      return make(std::move(key), std::move(value), nullptr, nullptr);
    }
    if (less(key, node->key)) {
      return balance(node->key, node->value,
                     insert(node->left, std::move(key), std::move(value), added), node->right);
    }
    if (less(node->key, key)) {
      return balance(node->key, node->value, node->left,
                     insert(node->right, std::move(key), std::move(value), added));
    }
    return make(std::move(key), std::move(value), node->left, node->right);
  }

  // `node` without its smallest entry, which goes to `smallest`.
  static Ptr remove_smallest(const Ptr& node, const Node*& smallest) {
    if (!node->left) {
      smallest = node.get();
      return node->right;
    }
    return balance(node->key, node->value, remove_smallest(node->left, smallest), node->right);
  }

  static Ptr remove(const Ptr& node, const Key& key, bool& removed) {
    if (!node) return nullptr;
    if (less(key, node->key)) {
      Ptr left = remove(node->left, key, removed);
      return removed ? balance(node->key, node->value, std::move(left), node->right) : node;
    }
    if (less(node->key, key)) {
      Ptr right = remove(node->right, key, removed);
      return removed ? balance(node->key, node->value, node->left, std::move(right)) : node;
    }
    removed = true;
    if (!node->left) return node->right;
    if (!node->right) return node->left;
    const Node* smallest = nullptr;
    Ptr right = remove_smallest(node->right, smallest);
    return balance(smallest->key, smallest->value, node->left, std::move(right));
  }

  static Ptr build(std::vector<std::pair<Key, Value>>& entries, std::size_t from, std::size_t to) {
    if (from == to) return nullptr;
    const std::size_t middle = from + (to - from) / 2;
    Ptr left = build(entries, from, middle);
    Ptr right = build(entries, middle + 1, to);
    return make(std::move(entries[middle].first), std::move(entries[middle].second),
                std::move(left), std::move(right));
  }

  template <class Visit>
  static void walk(const Node* node, Visit& visit) {
    while (node != nullptr) {
      walk(node->left.get(), visit);
      visit(node->key, node->value);
      node = node->right.get();
    }
  }

  Ptr root_;
  std::size_t size_ = 0;
};

}  // namespace tarnwell::config
