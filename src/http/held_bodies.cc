// Eviction runs in `hold` only: readers never change what is kept, so a
// page that reads a body twice (the viewer, then the raw view) finds it
// both times. An index task holds its slot only weakly: a body dropped
// while it is indexed frees its index as soon as the task ends.
#include "http/held_bodies.h"

#include "base/ids.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "base/tasks.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace tavelin {

std::string HeldBodies::hold(std::string body, Viewed viewed) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  auto slot = std::make_shared<Slot>();
  if (viewed == Viewed::kNo) {
    slot->ready = true;
    return keep(std::move(shared), std::move(slot));
  }
  std::weak_ptr<Slot> weak = slot;
  {
    std::lock_guard lock(tasks_->mu);
    ++tasks_->running;
  }
  auto build = [weak, shared, running = tasks_] {
    {
      // Bytes that are not UTF-8 (a binary body) are indexed as the page
      // would decode them.
      auto index = std::make_unique<viewer::BodyIndex>(
          utf8::valid(*shared) ? shared : std::make_shared<const std::string>(repair_utf8(*shared)));
      if (std::shared_ptr<Slot> s = weak.lock()) {
        std::lock_guard lock(s->mu);
        s->index_size = index->index_bytes();
        s->index = std::move(index);
        s->ready = true;
        s->built.notify_all();
      }
    }
    std::lock_guard lock(running->mu);
    --running->running;
    running->done.notify_all();
  };
  if (!tasks::spawn(build)) build();
  return keep(std::move(shared), std::move(slot));
}

std::string HeldBodies::keep(std::shared_ptr<const std::string> shared, std::shared_ptr<Slot> slot) {
  std::string handle = random_token();
  std::lock_guard lock(mu_);
  bytes_ += shared->size();
  entries_.push_back(Entry{handle, std::move(shared), std::move(slot)});
  // The bound counts each body with its index as it was last measured (an
  // index of a body of many short lines can take twice the body), read
  // without waiting for an index in use.
  size_t total = 0;
  for (const Entry& e : entries_) total += e.body->size() + e.slot->index_size.load(std::memory_order_relaxed);
  while (entries_.size() > 1 && (entries_.size() > limits_.max_entries || total > limits_.max_bytes)) {
    const Entry& oldest = entries_.front();
    bytes_ -= oldest.body->size();
    total -= oldest.body->size() + oldest.slot->index_size.load(std::memory_order_relaxed);
    entries_.pop_front();
  }
  return handle;
}

HeldBodies::~HeldBodies() {
  std::unique_lock lock(tasks_->mu);
  tasks_->done.wait(lock, [&] { return tasks_->running == 0; });
}

std::shared_ptr<const std::string> HeldBodies::find(std::string_view handle) const {
  std::lock_guard lock(mu_);
  for (const Entry& e : entries_) {
    if (e.handle == handle) return e.body;
  }
  return nullptr;
}

std::shared_ptr<HeldBodies::Slot> HeldBodies::slot_of(std::string_view handle) const {
  std::lock_guard lock(mu_);
  for (const Entry& e : entries_) {
    if (e.handle == handle) return e.slot;
  }
  return nullptr;
}

Result<std::shared_ptr<const std::string>> HeldBodies::get(std::string_view handle) const {
  std::shared_ptr<const std::string> body = find(handle);
  if (!body) return err(unknown_body_message(handle));
  return body;
}

viewer::BodyIndex* HeldBodies::wait(Slot& slot, std::unique_lock<std::mutex>& lock) {
  slot.built.wait(lock, [&] { return slot.ready; });
  return slot.index.get();
}

namespace {

std::string unviewed_body_message(std::string_view handle) {
  return "Body " + std::string(handle) + " is held for reading only, not for the response viewer";
}

// The query of a search question (["search", "..."]), read without the
// index's lock; nullopt for any other question.
std::optional<std::string> search_query(std::string_view question) {
  if (question.find("\"search\"") == std::string_view::npos) return std::nullopt;
  nlohmann::json q = nlohmann::json::parse(question, nullptr, false);
  if (!q.is_array() || q.size() < 2 || q[0] != "search" || !q[1].is_string()) return std::nullopt;
  return q[1].get<std::string>();
}

}  // namespace

Result<std::string> HeldBodies::ask(std::string_view handle, std::string_view question) {
  std::shared_ptr<Slot> slot = slot_of(handle);
  if (!slot) return err(unknown_body_message(handle));
  viewer::SearchCancel cancel;
  if (std::optional<std::string> query = search_query(question)) {
    // Typing asks for every prefix of the word: a newer query stops the
    // search for an older one, running or waiting; the same query asked
    // again (the count and the marks both ask) does not.
    std::lock_guard q(slot->query_mu);
    if (*query != slot->query) {
      slot->query = *query;
      slot->query_seq.fetch_add(1);
    }
    cancel.seq = &slot->query_seq;
    cancel.mine = slot->query_seq.load();
  }
  std::unique_lock lock(slot->mu);
  viewer::BodyIndex* index = wait(*slot, lock);
  if (!index) return err(unviewed_body_message(handle));
  if (cancel.now()) return err(std::string(viewer::BodyIndex::kSuperseded));
  Result<std::string> answer = index->answer(question, cancel);
  // Layouts and searches grow the index.
  slot->index_size = index->index_bytes();
  return answer;
}

Result<std::shared_ptr<const std::string>> HeldBodies::display_text(std::string_view handle) {
  std::shared_ptr<Slot> slot = slot_of(handle);
  if (!slot) return err(unknown_body_message(handle));
  std::unique_lock lock(slot->mu);
  viewer::BodyIndex* index = wait(*slot, lock);
  if (!index) return err(unviewed_body_message(handle));
  return std::make_shared<const std::string>(index->display_text());
}

size_t HeldBodies::count() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

size_t HeldBodies::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

size_t HeldBodies::index_bytes() const {
  std::lock_guard lock(mu_);
  size_t n = 0;
  for (const Entry& e : entries_) {
    std::lock_guard slot_lock(e.slot->mu);
    if (e.slot->index) n += e.slot->index->index_bytes();
  }
  return n;
}

}  // namespace tavelin
