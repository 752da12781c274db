#pragma once
// SaveWriter: the one thread that writes what the program stores while it runs, the settings files and the
// play records. A caller hands it a copy (a settings file's text made under its record's lock, a play copied
// out of the play information) and goes on: the frame thread never waits for a disk or a database. A save of
// a file that is still waiting takes the newer text (the last one wins); work on one file or store keeps its
// order, and work whose store another program holds is kept and tried again until it is written. Work that
// cannot be written for now (a full disk, a read-only or missing folder) is kept in memory and tried again on a
// timer and with every later save, until it is written or the program ends.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/failure_words.hpp>

namespace zorvan_core::stored {

/// The store may take the work later without the program doing anything (space freed, the folder made
/// writable or put back): work that failed so is kept and tried again.
bool may_pass(FailureKind kind);

/// How one attempt of a piece of work ended.
struct SaveAttempt {
  enum class Kind : std::uint8_t {
    Done,
    /// Given up: told to the player, not tried again.
    Failed,
    /// The store is held by another program: kept and tried again a little later.
    Busy,
    /// The store cannot take it for now (`may_pass`: a full disk, a read-only or missing folder): kept in
    /// memory and tried again every `SaveWriter::kUnwritableRetryDelay` and with every later save.
    Unwritable,
  };
  Kind kind = Kind::Done;
  /// Why it failed, or what holds the store, as the log tells it.
  std::string reason;
  /// The catalog key of the player's words for why it failed or is kept (`failure_words`).
  std::string words;
  /// Unwritable, what it writes is kept on disk all the same (the pending saves): the next start writes it.
  bool kept = false;

  static SaveAttempt done() { return {}; }
  static SaveAttempt failed(std::string reason) {
    return {Kind::Failed, std::move(reason), std::string(failure_words(FailureKind::Other, FailedDoing::Writing))};
  }
  /// Failed for `error`; `where` (when given) tells a folder in the file's place from a pipe or a device.
  static SaveAttempt failed(const vxk::Error& error, const std::filesystem::path& where = {});
  static SaveAttempt busy(std::string reason) { return {Kind::Busy, std::move(reason), {}}; }
  /// Unwritable when the failure may pass (`may_pass`), failed otherwise.
  static SaveAttempt not_written(const vxk::Error& error);
};

/// What the player is told of the writer's work.
struct SaveStatus {
  struct Failure {
    std::string name;
    /// Why, as the log tells it (with its code).
    std::string reason;
    /// When it failed, on the steady clock.
    std::chrono::steady_clock::time_point at;
    /// The catalog key of the player's words for why.
    std::string words;
  };
  /// Work the store could not take, kept in memory and tried again.
  struct Unwritten {
    std::string name;
    /// The catalog key of the player's words for why.
    std::string words;
    /// When it was last tried, on the steady clock.
    std::chrono::steady_clock::time_point last_try;
    /// What it writes is kept on disk for the next start; otherwise it lives in memory only.
    bool kept = false;
  };
  /// Work that was kept unwritten and has been written since.
  struct WrittenLate {
    std::string name;
    std::chrono::steady_clock::time_point at;
  };
  /// The names of what waits to be written or is being written, oldest first (held work included).
  std::vector<std::string> pending;
  /// How long the oldest of them has waited.
  std::chrono::steady_clock::duration oldest_wait{};
  /// Work kept because another program holds its store: its name and what the store answered.
  std::vector<std::pair<std::string, std::string>> held;
  /// The latest failures, oldest first.
  std::vector<Failure> failures;
  /// Work kept in memory because its store could not take it (pending too).
  std::vector<Unwritten> unwritten;
  /// The latest kept work written at a later try, oldest first.
  std::vector<WrittenLate> written_late;
};

class SaveWriter {
 public:
  /// Told, on the writer's thread, how a file's write ended.
  using Done = std::function<void(const vxk::Result<void>&)>;
  /// How long work whose store was busy waits before it is tried again.
  static constexpr std::chrono::milliseconds kRetryDelay{1000};
  /// How long work its store could not take waits before it is tried again (unless a later save comes first).
  static constexpr std::chrono::milliseconds kUnwritableRetryDelay{5000};
  /// How many failures the status keeps.
  static constexpr std::size_t kKeptFailures = 4;

  /// The thread starts with the first piece of work.
  SaveWriter();
  /// Disposes the writer (waiting at most 10 s) unless that was done.
  ~SaveWriter();
  SaveWriter(const SaveWriter&) = delete;
  SaveWriter& operator=(const SaveWriter&) = delete;

  /// Writes `text` as the whole file at `path` (`write_saved_text`: atomically, a failure logged under
  /// `log_target`), after the work asked before it on the same file. When the last work asked on that file is
  /// a write that has not started, that write takes `text` instead. `done` runs on the writer's thread.
  void write_file(const std::filesystem::path& path, std::string text, std::string_view log_target, Done done = {});

  /// Saves a settings record that threads share: its text is made now under the write lock (the save's own
  /// corrections stay in memory) and written by the writer. A text that cannot be made is logged, told to the
  /// player and handed to `done` at once.
  template <class R>
  void save(vxk::RwLockEx<R>& shared, const std::filesystem::path& path, Done done = {}) {
    auto text = shared.write()->save_text();
    if (!text) {
      refused(path, R::kLogTarget, text.error(), done);
      return;
    }
    write_file(path, std::move(*text), R::kLogTarget, std::move(done));
  }

  /// Runs `attempt` on the writer's thread once the work asked before it on any of `stores` (file paths)
  /// has ended; `name` tells the player what it writes. An attempt that finds its store busy is tried again
  /// after `kRetryDelay`, the work behind it on the same stores waiting for it.
  void run(std::string name, std::vector<std::string> stores, std::function<SaveAttempt()> attempt);

  /// Work kept unwritten is tried again now rather than at its next time.
  void retry_unwritten();

  /// Nothing waits or is being written.
  bool idle() const;
  /// Waits until the writer is idle, at most `timeout`; false when it is not.
  bool wait_idle(vxk::Duration timeout) const;
  SaveStatus status() const;

  /// Lets the thread end once everything is written and waits for that at most `timeout`; what is still
  /// waiting then is logged as not written. Later work is refused (logged). A second call does nothing.
  void dispose(vxk::Duration timeout);

  struct State;

 private:
  void refused(const std::filesystem::path& path, std::string_view log_target, const vxk::Error& error,
               const Done& done);
  void start_thread();

  std::shared_ptr<State> state_;
};

/// The outcome of a piece of work that a screen waits for, filled in by the writer's thread.
template <class T>
class SaveTicket {
 public:
  /// The work ended with `value`.
  void finish(T value) {
    auto s = state_.lock();
    s->value = std::move(value);
    s->held_reason.clear();
  }
  /// The store is held by another program: the work is kept and tried again.
  void hold(std::string reason) { state_.lock()->held_reason = std::move(reason); }

  std::optional<T> value() const { return state_.lock()->value; }
  /// What holds the store while the work is kept; empty otherwise.
  std::string held_reason() const { return state_.lock()->held_reason; }

 private:
  struct State {
    std::optional<T> value;
    std::string held_reason;
  };
  vxk::MutexEx<State> state_;
};

/// Removes the temporary files that writes of `file` cut short left beside it (a process killed while
/// writing); this process's own writes under way are left alone. Gives the paths removed.
std::vector<std::filesystem::path> remove_stale_temp_files(const std::filesystem::path& file);

}  // namespace zorvan_core::stored
