// The process entry: what lives for the whole process (options, stop report, data folder, log, folder
// variables, deadlock detector, power settings) is set up once; then the window loader runs once per life of
// the game window, again while a life ends with a restart request. A start that opens no game tells the
// player why in words where it stops (the log keeps the code).
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/heap.hpp>
#include <vxk/src/core/known_folders.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/thread.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/failure_words.hpp>
#include <zorvan_core/src/stored/data_folder/data_folder_access.hpp>
#include <zorvan_core/src/stored/yaml/stored_file.hpp>
#include <zorvan_core/src/viewer/command_line_options.hpp>
#include <zorvan_core/src/viewer/pipeline_client.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages_common/src/data_folder_notice.hpp>

#include "command_line.hpp"
#include "install_layout.hpp"
#include "instance_lock.hpp"
#include "log_setup.hpp"
#include "panic_hook.hpp"
#include "quit_watch.hpp"
#include "zorvan_loader.hpp"

namespace {

namespace fs = std::filesystem;
namespace data_folder_access = zorvan_core::stored::data_folder;
constexpr std::string_view kTarget = "zorvan";

std::string path_text(const fs::path& path) { return path.string(); }

/// The error number an error from a failed system call carries (0 when it is not one).
int errno_of(const vxk::Error& error) {
  const auto code = static_cast<std::uint32_t>(error.root_cause().code());
  return (code & 0xFFFF0000u) == 0x80070000u ? static_cast<int>(code & 0xFFFFu) : 0;
}

/// A failed start-up step: logged in the field `msg`, told to the player and returned as the entry's failure.
vxk::Unexpected start_up_failed(std::string text, const fs::path& log_file) {
  vxk::log::error(kTarget, "msg=\"{}\"", text);
  vxk::Error error(vxk::hresult::E_FAIL, std::move(text));
  zorvan::tell_start_failure(error, log_file);
  return vxk::fail(std::move(error));
}

struct DataFolder {
  fs::path base;
  fs::path path;
  /// The error number that keeps this session from writing it, 0 when it can.
  int refusal = 0;
};

// 1. The data folder, made where a fresh account has none. One that cannot be made or written costs this
// session its saves, never its start: the title tells the player, and so does the terminal at once.
DataFolder open_data_folder() {
  auto base = vxk::known_folders::app_data_base();
  if (!base) vxk::panic(fmt::format("既知のフォルダを取得できませんでした。{}", base.error()));
  DataFolder folder{.base = *base, .path = vxk::known_folders::app_data(*base)};
  vxk::known_folders::keep_new_files_private();
  std::error_code ec;
  if (!fs::exists(fs::status(folder.path, ec))) {
    // A fresh account may have no ~/.local/share yet: the parents are made too.
    if (auto created = vxk::known_folders::create_folder(folder.path); !created) {
      folder.refusal = errno_of(created.error());
    }
  }
  if (folder.refusal == 0) folder.refusal = data_folder_access::write_refusal(folder.path);
  if (folder.refusal != 0) {
    const data_folder_access::Unwritable unwritable{
        vxk::shown_path_text(path_text(folder.path)),
        std::string(zorvan_core::failure_words(zorvan_core::failure_kind_of_errno(folder.refusal),
                                               zorvan_core::FailedDoing::Writing))};
    data_folder_access::note_unwritable(unwritable);
    const zorvan_resources::MessageCatalog catalog;
    std::fprintf(stderr, "Zorvan: %s\n",
                 zorvan_stages_common::data_folder_line(catalog, zorvan_resources::kDefaultLanguage,
                                                        zorvan_stages_common::kNothingSavedKey, unwritable)
                     .c_str());
  }
  return folder;
}

// 2. The log, in the data folder's `Logs` or else on the standard error; where only the log has no file, the
// title tells that alone.
zorvan::LogSetup start_log(const DataFolder& folder, bool debug_log) {
  auto logging = zorvan::setup_logging(folder.path, debug_log);
  if (folder.refusal != 0) {
    vxk::log::warn(kTarget, "データフォルダに書き込めないため、この起動では何も保存できません。{} [{}]",
                   std::strerror(folder.refusal), path_text(folder.path));
  } else if (logging.refusal != 0) {
    data_folder_access::note_no_log_file(
        {vxk::shown_path_text(path_text(folder.path / "Logs")),
         std::string(zorvan_core::failure_words(zorvan_core::failure_kind_of_errno(logging.refusal),
                                                zorvan_core::FailedDoing::Writing))});
  }
  return logging;
}

// 3. One game at a time on the data folder, decided before anything else in it is read or written: a start
// that finds it held hands its request to the running game and ends (told in words there).
std::optional<vxk::Result<void>> take_instance_lock(const DataFolder& folder,
                                                    const zorvan_core::viewer::CommandLineOptions& options,
                                                    std::optional<zorvan::InstanceLock>& instance_lock) {
  instance_lock.emplace(zorvan::InstanceLock::take(folder.path));
  switch (instance_lock->outcome()) {
    case zorvan::InstanceLock::Outcome::Taken: break;
    case zorvan::InstanceLock::Outcome::HeldByAnother: return zorvan::hand_to_running_instance(options);
    case zorvan::InstanceLock::Outcome::Unavailable:
      // The channel's probe still turns a second start away once the first one listens.
      vxk::log::warn(kTarget, "データフォルダをロックできませんでした。{} [{}]", instance_lock->reason(),
                     path_text(folder.path));
      break;
  }
  // A folder made by an earlier version may still be readable by other local users.
  if (auto tightened = vxk::known_folders::make_folder_private(folder.path); !tightened) {
    vxk::log::warn(kTarget, "データフォルダのアクセス権を変更できませんでした。{} [{}]", tightened.error().message(),
                   path_text(folder.path));
  }
  return std::nullopt;
}

// 4. What the whole process keeps: the folder variables, the deadlock detector, the power settings, the heap.
vxk::Result<void> prepare_process(const DataFolder& folder, const fs::path& log_file) {
  if (auto com = vxk::com_init_mta(); !com) {
    return start_up_failed(
        fmt::format("CoInitializeEx に失敗しました。hr={:08x}", static_cast<std::uint32_t>(com.error().code())),
        log_file);
  }
  auto exe = vxk::known_folders::exe();
  if (!exe) vxk::panic(fmt::format("実行ファイルのフォルダを取得できませんでした。{}", exe.error()));
  static_cast<void>(vxk::FolderVariables::set("Exe", path_text(zorvan::program_files_folder(*exe))));
  static_cast<void>(vxk::FolderVariables::set("AppDataBase", path_text(folder.base)));
  static_cast<void>(vxk::FolderVariables::set("AppData", path_text(folder.path)));

  if (auto detector = zorvan::start_deadlock_detector(); !detector) {
    return start_up_failed(fmt::format("デッドロック検出スレッドの起動に失敗しました。{}", detector.error().message()),
                           log_file);
  }
  vxk::allow_system_sleep(false);
  // The software renderer frees and takes again a few megabytes every frame: the heap keeps them.
  vxk::core::keep_freed_memory_for_reuse();
  return {};
}

// 5. The window's lives, one after another while each ends with a restart request. A life that fails ends the
// process normally, told to the player; a request that nothing carries out ends the start with a failure,
// so that what sent it learns so.
vxk::Result<void> run_window_lives(const zorvan_core::viewer::CommandLineOptions& options, const fs::path& log_file) {
  while (true) {
    zorvan_core::viewer::CommandLineOptions copy = options;
    auto restart = zorvan::ZorvanLoader::run(std::move(copy));
    if (!restart) {
      vxk::log::error(kTarget, "ZorvanLoader の生成と実行に失敗しました。{}", restart.error());
      if (restart.error().code() == zorvan_core::viewer::E_NOT_IN_VIEWER_MODE) {
        return std::unexpected(std::move(restart.error()));
      }
      // A second start refused by the channel's probe has been told so already.
      if (!zorvan_core::viewer::is_already_exists(restart.error())) {
        zorvan::tell_start_failure(restart.error(), log_file);
      }
      return {};
    }
    if (!*restart) return {};
    if (zorvan::quit_watch::signal_came()) return {};
    zorvan::quit_watch::restarting();
    vxk::log::info(kTarget, "Zorvan を再起動します。");
  }
}

vxk::Result<void> run(const std::vector<std::string>& args, std::unique_ptr<vxk::log::FileLogGuard>& log_guard,
                      std::optional<zorvan::InstanceLock>& instance_lock) {
  const auto options = zorvan_core::viewer::CommandLineOptions::parse(args);
  zorvan::install_panic_hook();
  const DataFolder folder = open_data_folder();
  auto logging = start_log(folder, options.DebugLog);
  log_guard = std::move(logging.guard);
  // From here a termination signal closes the game as the window's close does (one that came earlier waits).
  zorvan::quit_watch::start();
  if (auto handed = take_instance_lock(folder, options, instance_lock)) return std::move(*handed);
  if (auto prepared = prepare_process(folder, logging.file); !prepared) return prepared;

  vxk::log::info(kTarget, ",,,,,,,,,,,,,,");
  vxk::log::info(kTarget, "Zorvan Version: {}", zorvan_core::app_context::kVersion);
  auto outcome = run_window_lives(options, logging.file);

  vxk::allow_system_sleep(true);
  vxk::com_uninit();
  // A quit that left a save running ends without it (the process ends at its return): its temporary file
  // goes, the file it was to replace keeping its contents.
  if (zorvan::quit_watch::left_running()) zorvan_core::stored::yaml::remove_unfinished_writes();
  // The log's last line is this one: what bursts held back is told before it.
  vxk::log::tell_held_back_lines();
  vxk::log::info(kTarget, "Zorvan を終了しました。");
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  // The log names the thread "main"; the system shows the main thread's name as the process's, which is the
  // game's: ps, top and pgrep find "zorvan".
  vxk::set_current_thread_name("main", "zorvan");
  // Before any thread starts, so that none of them is ended by a termination signal: the watch takes them.
  zorvan::quit_watch::block_termination_signals();
  const std::vector<std::string> args(argv, argv + argc);
  // Help and version are answered on the terminal: no window, log or hand-over. A mistyped option is named
  // there too, then skipped as the option parser always skips it, so a chart editor's start still plays.
  switch (const auto decision = zorvan::entry_request(args); decision.request) {
    case zorvan::EntryRequest::Help: std::fputs(zorvan::help_text().c_str(), stdout); return 0;
    case zorvan::EntryRequest::Version: std::fputs(zorvan::version_text().c_str(), stdout); return 0;
    case zorvan::EntryRequest::UnknownOption:
      std::fputs(zorvan::unknown_option_text(decision.option).c_str(), stderr);
      break;
    case zorvan::EntryRequest::Run: break;
  }
  std::unique_ptr<vxk::log::FileLogGuard> log_guard;
  // Held until the process ends.
  std::optional<zorvan::InstanceLock> instance_lock;
  // Every failure has been told to the player where it happened; the status says it to what started us.
  const int status = run(args, log_guard, instance_lock) ? 0 : 1;
  // Every line logged so far, a failing step's included, reaches the file before the process ends.
  log_guard.reset();
  if (zorvan::quit_watch::left_running()) {
    // A thread held up by the disk or the window system would hold the teardown up too (or find what it uses
    // gone): the process ends here, its log written.
    std::fflush(nullptr);
    ::_exit(status);
  }
  return status;
}
