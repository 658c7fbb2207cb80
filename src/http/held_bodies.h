// HeldBodies: response bodies kept on the native side under a handle, so
// that a body of many megabytes reaches the window's page as bytes through
// the private scheme instead of inside a command's JSON answer, and the
// history write can name it instead of uploading it again. Each body is
// indexed for the response viewer (BodyIndex) on a task thread of its own
// as soon as it is held; questions about it wait for that index.
//
// Bounded: the newest `max_entries` bodies are kept while their sizes and
// those of their indexes (as last measured) sum to at most `max_bytes`;
// older ones are dropped at the next `hold`, with their index. The newest body is always kept, whatever its size, so the
// answer that just named it can always be read. A dropped or never-issued
// handle finds nothing (`find` answers nullptr, `get` the error of
// `unknown_body_message`).
//
// Thread-safe: every member takes the one mutex, and each index its own.
// Bodies are shared, not copied: a body being served or written stays
// alive after it is dropped here until its last reader lets go.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/body_reader.h"
#include "base/result.h"
#include "viewer/body_index.h"

namespace tavelin {

class HeldBodies : public BodyReader {
 public:
  struct Limits {
    size_t max_entries = 8;
    size_t max_bytes = size_t{512} << 20;
  };
  HeldBodies() : HeldBodies(Limits{}) {}
  explicit HeldBodies(Limits limits) : limits_(limits) {}
  HeldBodies(const HeldBodies&) = delete;
  HeldBodies& operator=(const HeldBodies&) = delete;
  // Waits for the index tasks still running.
  ~HeldBodies() override;

  // Whether a held body is one the response viewer shows: only those are
  // worth the index's build, which runs beside whatever reads the bytes.
  enum class Viewed { kYes, kNo };

  // Keeps `body` (its bytes, UTF-8 or not) and answers its handle: 32 lower-case hex
  // digits from the system's random source, so a handle cannot be guessed.
  // A viewed body's index is built on a task thread from here on; questions
  // about a body held unviewed answer an error.
  std::string hold(std::string body, Viewed viewed = Viewed::kYes);

  std::shared_ptr<const std::string> find(std::string_view handle) const override;

  // As find, with the error of unknown_body_message for a handle that names
  // nothing.
  Result<std::shared_ptr<const std::string>> get(std::string_view handle) const;

  Result<std::string> ask(std::string_view handle, std::string_view question) override;
  Result<std::shared_ptr<const std::string>> display_text(std::string_view handle) override;

  size_t count() const;
  // The held bodies' bytes (their indexes not counted).
  size_t bytes() const;
  // Bytes held by the indexes built so far, besides the bodies.
  size_t index_bytes() const;

 private:
  // A body's index, filled in by its task.
  struct Slot {
    std::mutex mu;
    std::condition_variable built;
    bool ready = false;                       // guarded by mu
    std::unique_ptr<viewer::BodyIndex> index;   // guarded by mu
    // The newest search query asked, and a count of the changes to it: a
    // search for an older query stops as soon as a newer one is asked.
    std::mutex query_mu;
    std::string query;                        // guarded by query_mu
    std::atomic<uint64_t> query_seq{0};
    // The index's bytes as last measured, for the bound; read unlocked.
    std::atomic<size_t> index_size{0};
  };
  struct Entry {
    std::string handle;
    std::shared_ptr<const std::string> body;
    std::shared_ptr<Slot> slot;
  };
  std::shared_ptr<Slot> slot_of(std::string_view handle) const;
  std::string keep(std::shared_ptr<const std::string> body, std::shared_ptr<Slot> slot);
  // Waits for the slot's index; answers it locked.
  static viewer::BodyIndex* wait(Slot& slot, std::unique_lock<std::mutex>& lock);

  // The index tasks still running, so that none outlives the holder.
  struct Tasks {
    std::mutex mu;
    std::condition_variable done;
    size_t running = 0;  // guarded by mu
  };

  const Limits limits_;
  std::shared_ptr<Tasks> tasks_ = std::make_shared<Tasks>();
  mutable std::mutex mu_;
  std::deque<Entry> entries_;  // oldest first; guarded by mu_
  size_t bytes_ = 0;           // guarded by mu_
};

}  // namespace tavelin
