/*
 * Runs the worker thread that prepares song-tree nodes, and the owner's calls that steer it. The
 * two sides meet in one shared state: a locked stack of weak node references and a set of events.
 * A pass of the thread's loop looks at the requests first, then pops one node and refreshes it, or
 * waits for work when the stack is empty. Stop and pause requests therefore take effect between
 * nodes, not in the middle of one. Stopping takes two steps: `begin_stop`, then `wait` or
 * `release` on the object it returns.
 */
#include "songs_info/background_update.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include <vxk/src/sync/lock_layer.hpp>
#include <vxk/src/core/join_later.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/thread.hpp>

#include "trace/trace_provider.hpp"
#include "stored/record_dbs/record_db.hpp"
#include "utils/utils.hpp"

namespace zorvan_core::songs_info {

namespace {

constexpr std::string_view kTarget = "zorvan_core::song_and_score::background_update";
using song_trees::SharedNode;
using song_trees::WeakNode;
using trace::Zorvan_Etw_Logger;
using SharedGraphics = std::shared_ptr<vxk::RwLockEx<vxk::graphics::GraphicsSystem>>;

void mark(std::string_view message, std::string_view state) { Zorvan_Etw_Logger::bgupdate(message, state); }

/// The debug text of a serial: "Serial(GUID { data: [0, 1, …] })".
std::string serial_text(const vxk::Serial& serial) {
  std::string data;
  for (std::size_t i = 0; i < vxk::Serial::kSize; ++i) data += fmt::format("{}{}", i ? ", " : "", serial.bytes()[i]);
  return fmt::format("Serial(GUID {{ data: [{}] }})", data);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// The owner's side.

BackgroundUpdate BackgroundUpdate::new_(WeakConfig config, WeakGraphics graphics) {
  BackgroundUpdate b;
  b.shared_ = std::make_shared<BackgroundUpdateShared>(std::move(graphics), std::move(config));
  return b;
}

BackgroundUpdate::BackgroundUpdate(BackgroundUpdate&& other) noexcept
    : shared_(std::move(other.shared_)), worker_(std::move(other.worker_)), disposed_(other.disposed_.load()) {
  // Moving from an optional leaves it engaged, so it is emptied by hand; otherwise `has_thread`
  // would still be true on the moved-from object.
  other.worker_.reset();
}

BackgroundUpdate& BackgroundUpdate::operator=(BackgroundUpdate&& other) noexcept {
  if (this != &other) {
    // Assigning over a joinable std::thread ends the program, so a running thread is let go before
    // its handle is replaced.
    if (worker_ && worker_->thread.joinable()) worker_->thread.detach();
    shared_ = std::move(other.shared_);
    worker_ = std::move(other.worker_);
    other.worker_.reset();
    disposed_ = other.disposed_.load();
  }
  return *this;
}

BackgroundUpdate::~BackgroundUpdate() {
  // A thread still running keeps its own reference to the shared state; it is never waited for here.
  if (worker_ && worker_->thread.joinable()) worker_->thread.detach();
}

// The shared state is absent after `dispose` and in an object that was moved from; calls that need
// it panic there instead of following a null pointer.
BackgroundUpdateShared& BackgroundUpdate::shared_or_panic() const {
  if (!shared_) vxk::panic("バグ: BackgroundUpdate の共有状態がありません。");
  return *shared_;
}

void BackgroundUpdate::start_with(WeakGraphics graphics, WeakConfig config) {
  // A thread that has ended by itself still counts as present here: its handle stays until
  // `begin_stop` takes it.
  if (worker_) vxk::panic("バグ: すでにタスクが走っているぞ！");
  // A new state carries over no stop or pause request from an earlier thread. Nodes queued on the
  // former state do not come along either, so they have to be added after the start.
  shared_ = std::make_shared<BackgroundUpdateShared>(std::move(graphics), std::move(config));
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto thread = vxk::spawn_thread("background_update", [shared = shared_, finished] {
    background_update::thread_body(shared);
    // Set once the body has returned, also when COM could not be initialized and `stop_done` was
    // left unset.
    finished->store(true);
  });
  if (!thread) {
    vxk::log::error(kTarget, "{}", thread.error().to_string());
    vxk::log::error(kTarget, "スレッドの生成に失敗しました。");
    return;
  }
  worker_ = Worker{std::move(*thread), std::move(finished)};
  vxk::log::info(kTarget, "現行化用スレッド[background_update]を生成しました。");
}

BackgroundUpdate::Stopping BackgroundUpdate::begin_stop() {
  Stopping stopping;
  if (!worker_) {
    vxk::log::warn(kTarget, "現行化用スレッド[background_update]は生成されていません。");
    return stopping;
  }
  // For a thread already finished no shared state is passed on, so `wait` skips the event and goes
  // straight to the join.
  if (worker_->finished->load()) {
    vxk::log::warn(kTarget, "現行化用スレッド[background_update]は既に終了済みです。");
  } else if (shared_) {
    // A paused thread waits for this event without a time limit, so it has to be woken to see the
    // stop. The pause request may stay set, because the loop looks at the stop first.
    shared_->resume_request.set();
    shared_->stop_request.set();
    // A thread waiting for work sees the request now rather than at the end of its wait (up to a second,
    // which the quit would spend doing nothing).
    shared_->nodes_added.set();
    vxk::log::info(kTarget, "現行化用スレッド[background_update]に終了要請を通知しました。終了完了通知を待ちます...");
    stopping.shared_ = shared_;
  }
  stopping.worker_ = std::move(worker_);
  worker_.reset();
  return stopping;
}

void BackgroundUpdate::Stopping::wait() {
  if (shared_) {
    if (shared_->stop_done.wait_timeout(vxk::Duration::from_secs(5))) {
      vxk::log::info(kTarget, "終了完了通知を受け取りました。");
    } else {
      vxk::log::error(kTarget, "処理タスクの終了待ちがタイムアウトしました。");
    }
  }
  if (worker_ && worker_->thread.joinable()) {
    // A finished thread is joined (nothing to wait for); one that did not stop in time is let go.
    if (worker_->finished->load()) {
      vxk::join_thread(worker_->thread);
    } else {
      worker_->thread.detach();
    }
  }
  worker_.reset();
}

bool BackgroundUpdate::Stopping::ended() const {
  // The finished flag covers a thread that ended without answering through `stop_done`, which a
  // caller asking frame by frame would otherwise wait for without end.
  return !worker_ || worker_->finished->load() || !shared_ || shared_->stop_done.is_set();
}

void BackgroundUpdate::Stopping::release() {
  // Once the handle is passed on, `worker_` is emptied, so `ended` gives true and the destructor
  // has nothing left to detach.
  if (worker_ && worker_->thread.joinable()) vxk::join_later(std::move(worker_->thread));
  worker_.reset();
}

BackgroundUpdate::Stopping::~Stopping() {
  if (worker_ && worker_->thread.joinable()) worker_->thread.detach();
}

void BackgroundUpdate::pause() const {
  auto& s = shared_or_panic();
  // The old resume is taken back before the pause is set: a resume event still set would let the
  // thread straight through its wait. The call does not wait, so a node in progress is still
  // finished; `is_updating` tells when.
  s.resume_request.reset();
  s.pause_request.set();
}

void BackgroundUpdate::resume() const {
  auto& s = shared_or_panic();
  // The pause is withdrawn before the thread is woken, so that it does not find the request still
  // set on its next pass.
  s.pause_request.reset();
  s.resume_request.set();
}

void BackgroundUpdate::add_nodes(const std::vector<WeakNode>& nodes) const {
  auto& s = shared_or_panic();
  auto stack = s.node_stack.write();
  stack->insert(stack->end(), nodes.begin(), nodes.end());
  // Signalled after the nodes are on the stack, so a thread woken by it finds them there.
  s.nodes_added.set();
}

void BackgroundUpdate::add_nodes_from_both_ends(const std::vector<WeakNode>& nodes) const {
  const std::size_t n = nodes.size();
  std::vector<WeakNode> order;
  order.reserve(n);
  // Five nodes 0 to 4 give 0, 4, 1, 3, 2: even steps take from the front, odd ones from the back.
  // The reversal below makes it 2, 3, 1, 4, 0, which the thread, popping from the end, refreshes
  // as 0, 4, 1, 3, 2.
  for (std::size_t i = 0; i < n; ++i) order.push_back(i % 2 == 0 ? nodes[i / 2] : nodes[n - 1 - (i - 1) / 2]);
  if (order.size() >= 2) std::reverse(order.begin(), order.end());
  add_nodes(order);
}

void BackgroundUpdate::clear_stack() const {
  // Cleared here, under the stack's lock, rather than by the thread: waiting for the thread could never end
  // without one, and a clear request it saw late would throw away the nodes queued after this call.
  auto& s = shared_or_panic();
  {
    auto stack = s.node_stack.write();
    // Only waiting nodes are dropped; one the thread has already popped is refreshed to its end.
    stack->clear();
    vxk::log::info(kTarget, "現行化スタックをクリアしました。");
    s.clear_request.reset();
    s.clear_done.set();
  }
  s.nodes_added.set();
}

bool BackgroundUpdate::is_updating() const { return shared_or_panic().updating.is_set(); }

void BackgroundUpdate::dispose() {
  if (disposed_.exchange(true)) vxk::panic_disposed();
  // From here on the thread can no longer be signalled through this object, so a caller that wants
  // it to end calls `begin_stop` first.
  shared_.reset();
  if (worker_ && worker_->thread.joinable()) worker_->thread.detach();
  worker_.reset();
}

// ---------------------------------------------------------------------------------------------------------
// The thread's side.

namespace background_update {

void thread_body(std::shared_ptr<BackgroundUpdateShared> shared) {
  vxk::log::info(kTarget, "現行化スレッドを開始しました。");
  // COM is set up per thread, so it is initialized here and released on this same thread at the
  // stop.
  if (auto com = vxk::com_init_mta(); !com) {
    vxk::log::error(kTarget, "COM の初期化に失敗しました。{}", com.error().to_string());
    return;
  }
  auto& s = *shared;
  for (;;) {
    if (s.stop_request.is_set()) {
      s.stop_done.set();
      vxk::com_uninit();
      vxk::log::info(kTarget, "スレッドを終了します。");
      return;
    }
    if (s.pause_request.is_set()) {
      mark("wait for resume request", "begin");
      vxk::log::info(kTarget, "一時停止要請通知を受け取りました。現行化を一時停止します。");
      s.resume_request.wait();
      mark("wait for resume request", "end");
      vxk::log::info(kTarget, "再開要請通知を受け取りました。現行化を再開します。");
      // Starts the pass over, so that a stop which caused the wake-up is seen before another node
      // is popped.
      continue;
    }
    if (s.clear_request.is_set()) {
      auto stack = s.node_stack.write();
      stack->clear();
      vxk::log::info(kTarget, "現行化スタックをクリアしました。");
      s.clear_request.reset();
      s.clear_done.set();
    }
    std::optional<WeakNode> popped;
    mark("pop node", "begin");
    {
      // The stack is locked only for the pop. Refreshing a node can take long, and other threads
      // must be able to add nodes or clear the stack meanwhile.
      auto stack = s.node_stack.write();
      mark("pop node", "end");
      if (!stack->empty()) {
        popped = std::move(stack->back());
        stack->pop_back();
      }
    }
    if (popped) {
      mark("updating flag", "set");
      s.updating.set();
      {
        vxk::log::Span span("Nodeの現行化", vxk::log::Level::info, kTarget);
        // The stack does not keep nodes alive: one whose tree has been dropped is skipped. A node
        // that is still there is held by this reference until its refresh is over.
        if (const auto node = popped->lock()) {
          const auto serial = node->read()->serial;
          vxk::log::debug(kTarget, "開始: Node#{}", serial_text(serial));
          update_node(node, s);
          vxk::log::debug(kTarget, "完了: Node#{}", serial_text(node->read()->serial));
        }
      }
      mark("updating flag", "reset");
      s.updating.reset();
      continue;
    }
    mark("wait for add nodes", "begin");
    if (s.nodes_added.wait_timeout(vxk::Duration::from_secs(1))) {
      mark("wait for add nodes", "end");
    } else {
      mark("wait for add nodes", "end(timeout)");
    }
    // Reset before the next pop, not after it. Nodes added between the wait and this line lose
    // their signal but are already on the stack, so the next pass finds them; a reset after an
    // empty pop could lose a signal and delay them.
    s.nodes_added.reset();
  }
}

namespace {

/// The graphics system, or none when it is gone (only while the program shuts down).
SharedGraphics graphics_of(const BackgroundUpdateShared& shared) { return shared.graphics.lock(); }

// Makes one of the two text images, chosen by `title`, if the node has none yet. The texture is
// drawn first and stored afterwards, so the write lock is held just for the assignment and readers
// of the node are not kept out while it is drawn.
template <class Create>
void make_text_image(const SharedNode& node, const BackgroundUpdateShared& shared, std::string_view span_name,
                     std::string_view marker, bool title, Create create) {
  vxk::log::Span span(std::string(span_name), vxk::log::Level::info, kTarget);
  {
    const auto guard = node->read();
    if (guard->is_disposed) vxk::panic_disposed();
    if (title ? guard->title_image != nullptr : guard->subtitle_image != nullptr) {
      vxk::log::debug(kTarget, "生成済みです。");
      return;
    }
  }
  mark(marker, "start");
  std::optional<vxk::graphics::TextTexture2D> made;
  if (const auto graphics = graphics_of(shared)) {
    // `create` takes a view into the node's own string, so the read guard must last until the
    // drawing is done. It ends with this block, before the write lock below is asked for; holding
    // both would make the thread wait for itself.
    const auto guard = node->read();
    auto texture = create(*graphics, title ? guard->title : guard->subtitle);
    if (texture) made = std::move(*texture);
  }
  if (made) {
    auto image = std::make_shared<vxk::RwLockEx<vxk::graphics::TextTexture2D>>(std::move(*made));
    auto guard = node->write();
    (title ? guard->title_image : guard->subtitle_image) = std::move(image);
    vxk::log::debug(kTarget, "文字列画像を生成しました。");
  }
  mark(marker, "end");
}

void make_node_image(const SharedNode& node, const BackgroundUpdateShared& shared) {
  vxk::log::Span span("ノード画像", vxk::log::Level::info, kTarget);
  std::optional<vxk::MaskablePath> path;
  {
    const auto guard = node->read();
    if (guard->is_disposed) vxk::panic_disposed();
    if (guard->node_image) {
      vxk::log::debug(kTarget, "生成済みです。");
      return;
    }
  }
  mark("create node image", "start");
  // The read guard lasts only for this statement. The path is a copy, so the node is not locked
  // while the file is loaded.
  path = node->read()->image_path_of(false, 0);
  if (!path) {
    vxk::log::debug(kTarget, "画像の指定がありません。");
  } else if (const auto graphics = graphics_of(shared)) {
    auto texture = utils::Utils::create_texture_from_file(*graphics, "ノード画像", *path);
    if (texture) {
      auto image = std::make_shared<vxk::RwLockEx<vxk::graphics::Texture2D>>(std::move(*texture));
      node->write()->node_image = std::move(image);
      vxk::log::debug(kTarget, "画像を生成しました。");
    }
  }
  mark("create node image", "end");
}

}  // namespace

void update_node(const SharedNode& node, const BackgroundUpdateShared& shared) {
  mark("update node", "begin");
  mark("node.read()", "begin");
  song_trees::NodeType type{};
  std::string title;
  bool up_to_date = false;
  {
    // What the decisions below need is copied out under one read lock, which is released before
    // any drawing, since the image helpers take the node's lock again themselves.
    const auto guard = node->read();
    mark("node.read()", "end");
    if (guard->is_disposed) vxk::panic_disposed();
    type = guard->node_type;
    title = guard->title;
    up_to_date = guard->is_up_to_date;
  }
  vxk::log::debug(kTarget, "NodeType={}, Title=「{}」", song_trees::to_string(type), title);
  if (up_to_date) {
    vxk::log::debug(kTarget, "この Node は現行化済みです。無視します。");
    return;
  }
  if (type == song_trees::NodeType::Song) {
    mark("update song node", "begin");
    // Copies the song reference out of the node, so the charts are refreshed without the node's
    // lock being held.
    const auto song = node->read()->song;
    if (!song) {
      vxk::log::debug(kTarget, "この Node は Score を持ちません。無視します。");
      return;
    }
    vxk::log::debug(kTarget, "Node から Song を取得しました。");
    {
      vxk::log::Span span("Scoreの現行化", vxk::log::Level::info, kTarget);
      update_score(*song, shared);
    }
    mark("update song node", "end");
  } else {
    mark("update non-song node", "begin");
    {
      vxk::log::Span span("Node画像の生成", vxk::log::Level::info, kTarget);
      make_text_image(node, shared, "タイトル画像", "create title image", true, create_title_texture);
      make_text_image(node, shared, "サブタイトル画像", "create subtitle image", false, create_subtitle_texture);
      make_node_image(node, shared);
      vxk::log::debug(kTarget, "完了。");
    }
    mark("update non-song node", "end");
  }
  // Reached by song nodes with a song and by nodes of other types. A song node without one
  // returned earlier with the flag unset, so it is looked at again whenever it is queued.
  node->write()->is_up_to_date = true;
  mark("update node", "end");
}

}  // namespace background_update

}  // namespace zorvan_core::songs_info
