#pragma once
// MovieJobs: the one thread that does the play's slow movie work, in the order asked. Opening a movie file
// (a slow disk, a network mount) and waiting for a decode thread to stop take their time; the frame thread
// hands that work over and goes on, and a screen that needs it done looks each frame whether it is.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <vxk/src/core/numeric.hpp>

namespace zorvan_core::song_and_score {

class MovieJobs {
 public:
  /// The thread starts with the first piece of work.
  MovieJobs();
  /// Disposes the thread (waiting at most 10 s) unless that was done.
  ~MovieJobs();
  MovieJobs(const MovieJobs&) = delete;
  MovieJobs& operator=(const MovieJobs&) = delete;

  /// Runs `job` on the thread after every job posted before it; `name` names it in the log when it is left
  /// undone. Gives its number, for `finished`. After `dispose` the job is refused (logged) and
  /// its number is that of the job posted before it.
  std::uint64_t post(std::string name, std::function<void()> job);
  /// Whether the job numbered `number`, and every job before it, has run.
  bool finished(std::uint64_t number) const;
  /// Nothing waits or runs.
  bool idle() const;
  /// Waits until nothing waits or runs, at most `timeout`; false when something still does.
  bool wait_idle(vxk::Duration timeout) const;
  /// Lets the thread end once every job has run and waits for that at most `timeout`; the jobs still waiting
  /// then are logged as not done and the thread is let go. A second call does nothing.
  void dispose(vxk::Duration timeout);

  struct State;

 private:
  void start_thread();

  std::shared_ptr<State> state_;
};

}  // namespace zorvan_core::song_and_score
