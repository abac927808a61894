/*
 * Keeps the connection counts under one mutex; release undoes one admit and drops an address's
 * entry once its count reaches zero.
 */
#include "server/connection_table.h"

namespace swirl::server {

bool ConnectionTable::admit(const std::string& address, bool exempt) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (total_ >= max_total_) return false;
  size_t& mine = per_address_[address];
  if (!exempt && mine >= max_per_address_) {
    // operator[] above inserted a zero count; erase it so a refused address leaves no empty entry
    // behind.
    if (mine == 0) per_address_.erase(address);
    return false;
  }
  ++mine;
  ++total_;
  return true;
}

void ConnectionTable::release(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = per_address_.find(address);
  if (it == per_address_.end()) return;
  --total_;
  if (--it->second == 0) per_address_.erase(it);
}

size_t ConnectionTable::total() {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

}  // namespace swirl::server
