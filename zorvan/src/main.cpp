// The process entry: what lives for the whole process (options, stop report, data folder, log, folder
// variables, deadlock detector, power settings) is set up once; then the window loader runs once per life of
// the game window, again while a life ends with a restart request.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/known_folders.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/thread.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/viewer/command_line_options.hpp>

#include "command_line.hpp"
#include "install_layout.hpp"
#include "log_setup.hpp"
#include "panic_hook.hpp"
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

vxk::Result<void> run(const std::vector<std::string>& args, std::unique_ptr<vxk::log::FileLogGuard>& log_guard) {
  const auto options = zorvan_core::viewer::CommandLineOptions::parse(args);
  zorvan::install_panic_hook();

  auto base = vxk::known_folders::app_data_base();
  if (!base) vxk::panic(fmt::format("既知のフォルダを取得できませんでした。{}", base.error()));
  const fs::path data_folder = vxk::known_folders::app_data(*base);
  vxk::known_folders::keep_new_files_private();
  std::error_code ec;
  if (!fs::exists(fs::status(data_folder, ec))) {
    // A fresh account may have no ~/.local/share yet: the parents are made too.
    if (auto created = vxk::known_folders::create_folder(data_folder); !created) {
      return start_up_failed(
          fmt::format("フォルダの作成に失敗しました。{}, [{}]", created.error().message(), path_text(data_folder)));
    }
  }

  auto logging = zorvan::setup_logging(data_folder, options.DebugLog);
  if (!logging) return std::unexpected(std::move(logging.error()));
  log_guard = std::move(logging->guard);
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

  vxk::log::info(kTarget, ",,,,,,,,,,,,,,");
  vxk::log::info(kTarget, "Zorvan Version: {}", zorvan_core::app_context::kVersion);

  while (true) {
    zorvan_core::viewer::CommandLineOptions copy = options;
    auto restart = zorvan::ZorvanLoader::run(std::move(copy));
    if (!restart) {
      vxk::log::error(kTarget, "ZorvanLoader の生成と実行に失敗しました。{}", restart.error());
      break;
    }
    if (!*restart) break;
    vxk::log::info(kTarget, "Zorvan を再起動します。");
  }

  vxk::allow_system_sleep(true);
  vxk::com_uninit();
  vxk::log::info(kTarget, "Zorvan を終了しました。");
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // The log names the thread "main"; the system shows the main thread's name as the process's, which is the
  // game's: ps, top and pgrep find "zorvan".
  vxk::set_current_thread_name("main", "zorvan");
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
  auto result = run(args, log_guard);
  // Every line logged so far, a failing step's included, reaches the file before the process ends.
  log_guard.reset();
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().to_string().c_str());
    return 1;
  }
  return 0;
}
