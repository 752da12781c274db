// The process entry: what lives for the whole process (options, stop report, data folder, log, folder
// variables, deadlock detector, power settings) is set up once; then the window loader runs once per life of
// the game window, again while a life ends with a restart request.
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
#include <zorvan_core/src/stored/data_folder/data_folder_access.hpp>
#include <zorvan_core/src/stored/yaml/stored_file.hpp>
#include <zorvan_core/src/viewer/command_line_options.hpp>
#include <zorvan_core/src/viewer/pipeline_client.hpp>

#include "command_line.hpp"
#include "install_layout.hpp"
#include "instance_lock.hpp"
#include "log_setup.hpp"
#include "panic_hook.hpp"
#include "quit_watch.hpp"
#include "zorvan_loader.hpp"

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "zorvan";

/// A failed start-up step: logged in the field `msg` and returned as the entry's failure.
vxk::Unexpected start_up_failed(std::string text) {
  vxk::log::error(kTarget, "msg=\"{}\"", text);
  return vxk::fail(vxk::hresult::E_FAIL, std::move(text));
}

std::string path_text(const fs::path& path) { return path.string(); }

/// The error number an error from a failed system call carries (0 when it is not one).
int errno_of(const vxk::Error& error) {
  const auto code = static_cast<std::uint32_t>(error.root_cause().code());
  return (code & 0xFFFF0000u) == 0x80070000u ? static_cast<int>(code & 0xFFFFu) : 0;
}

vxk::Result<void> run(const std::vector<std::string>& args, std::unique_ptr<vxk::log::FileLogGuard>& log_guard,
                      std::optional<zorvan::InstanceLock>& instance_lock) {
  const auto options = zorvan_core::viewer::CommandLineOptions::parse(args);
  zorvan::install_panic_hook();

  auto base = vxk::known_folders::app_data_base();
  if (!base) vxk::panic(fmt::format("既知のフォルダを取得できませんでした。{}", base.error()));
  const fs::path data_folder = vxk::known_folders::app_data(*base);
  vxk::known_folders::keep_new_files_private();
  // A data folder that cannot be made or written costs this session its saves, never its start: the title tells
  // the player, and the log goes to the standard error where it has no file.
  namespace data_folder_access = zorvan_core::stored::data_folder;
  int refusal = 0;
  std::error_code ec;
  if (!fs::exists(fs::status(data_folder, ec))) {
    // A fresh account may have no ~/.local/share yet: the parents are made too.
    if (auto created = vxk::known_folders::create_folder(data_folder); !created) {
      refusal = errno_of(created.error());
      std::fprintf(stderr, "Zorvan: %s [%s]\n", created.error().to_string().c_str(), path_text(data_folder).c_str());
    }
  }
  if (refusal == 0) refusal = data_folder_access::write_refusal(data_folder);
  if (refusal != 0) {
    data_folder_access::note_unwritable(
        {vxk::shown_path_text(path_text(data_folder)), std::string(data_folder_access::unwritable_words(refusal))});
  }

  auto logging = zorvan::setup_logging(data_folder, options.DebugLog);
  log_guard = std::move(logging.guard);
  if (refusal != 0) {
    vxk::log::warn(kTarget, "データフォルダに書き込めないため、この起動では何も保存できません。{} [{}]",
                   std::strerror(refusal), path_text(data_folder));
  } else if (logging.refusal != 0) {
    // Told alone only where the folder itself can be written: else the folder's own notice says it all.
    data_folder_access::note_no_log_file({vxk::shown_path_text(path_text(data_folder / "Logs")),
                                          std::string(data_folder_access::unwritable_words(logging.refusal))});
  }
  // From here a termination signal closes the game as the window's close does (one that came earlier waits).
  zorvan::quit_watch::start();
  // One game at a time on the data folder, decided before anything else in it is read or written.
  instance_lock.emplace(zorvan::InstanceLock::take(data_folder));
  switch (instance_lock->outcome()) {
    case zorvan::InstanceLock::Outcome::Taken: break;
    case zorvan::InstanceLock::Outcome::HeldByAnother: return zorvan::hand_to_running_instance(options);
    case zorvan::InstanceLock::Outcome::Unavailable:
      // The channel's probe still turns a second start away once the first one listens.
      vxk::log::warn(kTarget, "データフォルダをロックできませんでした。{} [{}]", instance_lock->reason(),
                     path_text(data_folder));
      break;
  }
  // A folder made by an earlier version may still be readable by other local users.
  if (auto tightened = vxk::known_folders::make_folder_private(data_folder); !tightened) {
    vxk::log::warn(kTarget, "データフォルダのアクセス権を変更できませんでした。{} [{}]", tightened.error().message(),
                   path_text(data_folder));
  }

  if (auto com = vxk::com_init_mta(); !com) {
    return start_up_failed(
        fmt::format("CoInitializeEx に失敗しました。hr={:08x}", static_cast<std::uint32_t>(com.error().code())));
  }

  auto exe = vxk::known_folders::exe();
  if (!exe) vxk::panic(fmt::format("実行ファイルのフォルダを取得できませんでした。{}", exe.error()));
  static_cast<void>(vxk::FolderVariables::set("Exe", path_text(zorvan::program_files_folder(*exe))));
  static_cast<void>(vxk::FolderVariables::set("AppDataBase", path_text(*base)));
  static_cast<void>(vxk::FolderVariables::set("AppData", path_text(data_folder)));

  if (auto detector = zorvan::start_deadlock_detector(); !detector) {
    return start_up_failed(fmt::format("デッドロック検出スレッドの起動に失敗しました。{}", detector.error().message()));
  }
  vxk::allow_system_sleep(false);
  // The software renderer frees and takes again a few megabytes every frame: the heap keeps them.
  vxk::core::keep_freed_memory_for_reuse();

  vxk::log::info(kTarget, ",,,,,,,,,,,,,,");
  vxk::log::info(kTarget, "Zorvan Version: {}", zorvan_core::app_context::kVersion);

  vxk::Result<void> outcome;
  while (true) {
    zorvan_core::viewer::CommandLineOptions copy = options;
    auto restart = zorvan::ZorvanLoader::run(std::move(copy));
    if (!restart) {
      vxk::log::error(kTarget, "ZorvanLoader の生成と実行に失敗しました。{}", restart.error());
      // A request that nothing carries out ends the start with a failure: what sent it learns so.
      if (restart.error().code() == zorvan_core::viewer::E_NOT_IN_VIEWER_MODE) {
        outcome = std::unexpected(std::move(restart.error()));
        break;
      }
      // A window life that fails ends the process normally; where no box could show it (no display), stderr
      // still says why.
      std::fprintf(stderr, "Zorvan: %s\n", restart.error().to_string().c_str());
      break;
    }
    if (!*restart) break;
    if (zorvan::quit_watch::signal_came()) break;
    zorvan::quit_watch::restarting();
    vxk::log::info(kTarget, "Zorvan を再起動します。");
  }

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
  auto result = run(args, log_guard, instance_lock);
  // Every line logged so far, a failing step's included, reaches the file before the process ends.
  log_guard.reset();
  const int status = result ? 0 : 1;
  if (!result) std::fprintf(stderr, "Error: %s\n", result.error().to_string().c_str());
  if (zorvan::quit_watch::left_running()) {
    // A thread held up by the disk or the window system would hold the teardown up too (or find what it uses
    // gone): the process ends here, its log written.
    std::fflush(nullptr);
    ::_exit(status);
  }
  return status;
}
