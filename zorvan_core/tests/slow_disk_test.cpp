// A slow disk never stops the program: the settings files (by the save writer) and the song cache are written
// with no lock held (their text made under the lock), so the play thread's reads and the writers of the shared
// values go on while a write's fsync takes 7 s, longer than any lock's deadline, and every file is whole
// afterwards.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include <vxk/src/sync/lock_layer.hpp>

#include "songs_info/songs_info.hpp"
#include "songs_info/songs_info_inter_model.hpp"
#include "stored/config/config.hpp"
#include "stored/key_config/key_config.hpp"
#include "stored/save_writer.hpp"
#include "stored/yaml/stored_file.hpp"
#include "support/db_fixture.hpp"
#include "support/lock_watch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zorvan_core::songs_info::SongsInfo;
using zorvan_core::stored::config::Config;
using zorvan_core::stored::key_config::KeyConfig;
using zorvan_core::test::LockWatch;
using zorvan_core::test::TempAppData;

constexpr auto kSlowFsync = 7s;

class SlowDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    zorvan_core::stored::yaml::set_file_write_hook([this](std::string_view call, const fs::path& path) {
      if (call != "fsync" || !path.string().starts_with(app_.dir().string())) return;
      std::this_thread::sleep_for(kSlowFsync);
    });
  }
  void TearDown() override { zorvan_core::stored::yaml::set_file_write_hook({}); }

  /// Runs `write` while a reader asks for `shared` every millisecond (the play thread's rate) and a writer
  /// every 10 ms; the write must take the slow fsync, report no lock held across it, and leave both going.
  template <class T, class Write>
  void write_slowly(const char* what, const std::shared_ptr<vxk::RwLockEx<T>>& shared, Write&& write) {
    const auto reports = vxk::sync::blocking_call_reports().size();
    using Watch = LockWatch<T>;
    Watch reader(shared, Watch::Kind::Read, 1ms);
    Watch writer(shared, Watch::Kind::Write, 10ms);
    const auto start = std::chrono::steady_clock::now();
    const bool written = write();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    reader.stop();
    writer.stop();
    EXPECT_TRUE(written) << what;
    EXPECT_GE(took.count(), std::chrono::duration<double>(kSlowFsync).count()) << what << ": the disk was not slow";
    EXPECT_EQ(vxk::sync::blocking_call_reports().size(), reports) << what;
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // The figures for the record: how often the reader got the lock and its longest wait during the write.
    std::printf("%s: write %.1f s, reader %.0f/s (longest wait %.2f ms), writer longest wait %.2f ms\n", what,
                took.count(), static_cast<double>(reader.taken()) / took.count(), ms(reader.longest()),
                ms(writer.longest()));
  }

  TempAppData app_;
};

TEST_F(SlowDisk, SettingsAndKeyAssignmentAreWrittenWithNoLockHeld) {
  const fs::path config_path = app_.dir() / "Configuration.yaml";
  auto config = std::make_shared<vxk::RwLockEx<Config>>(Config::default_());
  config->write()->Fullscreen = true;
  config->write()->PlayerName = "slow disk";
  zorvan_core::stored::SaveWriter writer;
  const auto save = [&writer](auto& shared, const fs::path& path) {
    writer.save(shared, path);
    return writer.wait_idle(vxk::Duration::from_secs(60)) && writer.status().failures.empty();
  };
  write_slowly("Configuration.yaml", config, [&] { return save(*config, config_path); });
  auto loaded = Config::load(config_path);
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_TRUE(loaded->Fullscreen);
  EXPECT_EQ(loaded->PlayerName, "slow disk");

  const fs::path keys_path = app_.dir() / "KeyConfiguration.yaml";
  auto keys = std::make_shared<vxk::RwLockEx<KeyConfig>>(KeyConfig::default_());
  keys->write()->HHVolocityMin = 33;
  write_slowly("KeyConfiguration.yaml", keys, [&] { return save(*keys, keys_path); });
  auto keys_loaded = KeyConfig::load(keys_path);
  ASSERT_TRUE(keys_loaded) << keys_loaded.error().to_string();
  EXPECT_EQ(keys_loaded->HHVolocityMin, 33u);
}

TEST_F(SlowDisk, TheSongCacheIsWrittenWithNoLockOnTheList) {
  auto songs = std::make_shared<vxk::RwLockEx<SongsInfo>>(SongsInfo::new_());
  write_slowly("songs.msgpack", songs, [&] { return SongsInfo::write_cache_file(songs).has_value(); });
  // Whole: the file holds exactly what the list encodes to, and no temporary file is left beside it.
  auto bytes = zorvan_core::songs_info::曲情報InterModel::from_songs_info(*songs->read()).serialize();
  ASSERT_TRUE(bytes);
  std::ifstream in(app_.dir() / "songs.msgpack", std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, std::string(bytes->begin(), bytes->end()));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(app_.dir())) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
