#include <chrono>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages_common/src/save_notice.hpp>

namespace zorvan_stages_common {
namespace {

TEST(SaveNotice, EachFailedFileIsToldOnceInWordsByItsLatestFailure) {
  const zorvan_resources::MessageCatalog catalog;
  const auto now = std::chrono::steady_clock::now();
  zorvan_core::stored::SaveStatus status;
  status.failures = {
      {"Configuration.yaml", "write: No space left on device (0x8007001C)", now - std::chrono::seconds(3),
       "FAILURE_ディスクがいっぱいです"},
      {"KeyConfiguration.yaml", "write: Permission denied (0x80070005)", now - std::chrono::seconds(2),
       "FAILURE_書き込みが許可されていません"},
      {"Configuration.yaml", "write: Read-only file system (0x8007001E)", now - std::chrono::seconds(1),
       "FAILURE_読み取り専用です"},
      {"ScoreDB.sqlite3", "too old", now - std::chrono::seconds(30), "FAILURE_書き込めませんでした"},
  };
  EXPECT_EQ(SaveNotice::compose(catalog, "en-US", status, now),
            "Could not save KeyConfiguration.yaml (the game is not allowed to write there)\n"
            "Could not save Configuration.yaml (its disk is read-only)");
}

TEST(SaveNotice, TheSoundBreakingUpIsToldForSomeSecondsAfterTheLatest) {
  const zorvan_resources::MessageCatalog catalog;
  using Breaks = vxk::audio::AudioSystem::OutputBreaks;
  const double shown = std::chrono::duration<double>(SaveNotice::kFailureShown).count();
  struct Case {
    const char* what;
    Breaks breaks;
    double now;
    bool told;
  };
  const Case cases[] = {
      {"none yet", Breaks{}, 100.0, false},
      {"one just now", Breaks{1, 99.0}, 100.0, true},
      {"three, the latest a while ago", Breaks{3, 100.0 - shown + 0.5}, 100.0, true},
      {"long over", Breaks{3, 100.0 - shown - 0.5}, 100.0, false},
  };
  for (const Case& c : cases) {
    const std::string line = SaveNotice::compose_sound(catalog, "en", c.breaks, c.now);
    EXPECT_EQ(!line.empty(), c.told) << c.what;
    if (c.told) {
      EXPECT_NE(line.find("The sound broke up"), std::string::npos) << line;
      EXPECT_NE(line.find("(" + std::to_string(c.breaks.count) + ")"), std::string::npos) << line;
    }
  }
  // A hole the sound server made while our buffer held the sound: no longer buffer is promised for it.
  const std::string server = SaveNotice::compose_sound(catalog, "en", Breaks{2, 99.0, false}, 100.0);
  EXPECT_NE(server.find("the sound server, which skipped"), std::string::npos) << server;
  EXPECT_EQ(server.find("lengthens"), std::string::npos) << server;
  EXPECT_NE(SaveNotice::compose_sound(catalog, "en", Breaks{2, 99.0, true}, 100.0).find("lengthens"),
            std::string::npos);
}

TEST(SaveNotice, ALengthenedSoundBufferIsToldOnceWithItsLengthAndTheSetting) {
  const zorvan_resources::MessageCatalog catalog;
  using Buffer = vxk::audio::AudioSystem::OutputBuffer;
  const double shown = std::chrono::duration<double>(SaveNotice::kFailureShown).count();
  const Buffer longer{0.010, 0.0153, 1, 0, 99.0};
  const std::string line = SaveNotice::compose_buffer(catalog, "en", longer, 99.0, 100.0);
  EXPECT_NE(line.find("lengthened"), std::string::npos) << line;
  EXPECT_NE(line.find("15.3 ms / 10.0 ms"), std::string::npos) << line;
  EXPECT_EQ(SaveNotice::compose_buffer(catalog, "en", longer, 99.0, 99.0 + shown + 0.5), "") << "told once";
  EXPECT_EQ(SaveNotice::compose_buffer(catalog, "en", Buffer{0.010, 0.010, 1, 1, 99.0}, 99.0, 100.0), "")
      << "back at the setting";
  EXPECT_EQ(SaveNotice::compose_buffer(catalog, "en", longer, std::numeric_limits<double>::quiet_NaN(), 100.0), "")
      << "not seen longer yet";
}

TEST(SaveNotice, ALostSoundOutputIsToldWhileAwayAndForSomeSecondsAfterItCameBack) {
  const zorvan_resources::MessageCatalog catalog;
  using Loss = vxk::audio::AudioSystem::OutputLoss;
  const double shown = std::chrono::duration<double>(SaveNotice::kFailureShown).count();
  const double never = -std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    Loss loss;
    const char* told;  // null: nothing
  };
  const Case cases[] = {
      {"never lost", Loss{false, 0, never}, nullptr},
      {"lost, never back", Loss{true, 1, never}, "The sound output has gone away"},
      {"lost again after coming back", Loss{true, 2, 99.0}, "The sound output has gone away"},
      {"back just now", Loss{false, 1, 99.0}, "The sound output is back"},
      {"back long ago", Loss{false, 1, 100.0 - shown - 0.5}, nullptr},
      {"none since the start", Loss{true, 1, never, true}, "No sound output could be opened yet"},
      {"opened after the start", Loss{false, 1, 99.0, true}, "The sound output is connected"},
  };
  for (const Case& c : cases) {
    const std::string line = SaveNotice::compose_output_loss(catalog, "en", c.loss, 100.0);
    if (!c.told) {
      EXPECT_TRUE(line.empty()) << c.what << ": " << line;
    } else {
      EXPECT_NE(line.find(c.told), std::string::npos) << c.what << ": " << line;
    }
  }
}

TEST(SaveNotice, TheFarewellSaysWhatIsKeptWhatIsLostAndWhatIsLeftUnfinished) {
  const zorvan_resources::MessageCatalog catalog;
  const auto asked = std::chrono::steady_clock::now();
  using Status = zorvan_core::stored::SaveStatus;
  const Status::Unwritten lost{"play record", "FAILURE_ディスクがいっぱいです", asked, false};
  const Status::Unwritten on_disk{"play record", "FAILURE_ディスクがいっぱいです", asked, true};
  struct Case {
    const char* what;
    Status status;
    bool held_kept;
    std::string text;
    std::string kept, unfinished;
  };
  const Case cases[] = {
      {"held work that kept itself", Status{{"RecordDB"}, {}, {{"RecordDB", "busy"}}, {}, {}, {}}, true,
       "Another program holds the store: kept safe, and written at the next start: RecordDB", "RecordDB", ""},
      {"held work not kept yet", Status{{"RecordDB"}, {}, {{"RecordDB", "busy"}}, {}, {}, {}}, false,
       "Quitting before these are written; what was saved earlier stays as it was: RecordDB", "", "RecordDB"},
      {"work in memory only is lost, never kept", Status{{"play record"}, {}, {}, {}, {lost}, {}}, true,
       "NOT saved (the disk is full); it is lost as the game quits: play record", "", ""},
      {"work kept on disk is said so", Status{{"play record"}, {}, {}, {}, {on_disk}, {}}, true,
       "Not written yet (the disk is full); kept on disk, and written at the next start: play record", "", ""},
      {"work neither held nor unwritten is unfinished",
       Status{{"Configuration.yaml", "RecordDB"}, {}, {{"RecordDB", "busy"}}, {}, {}, {}}, true,
       "Another program holds the store: kept safe, and written at the next start: RecordDB\n"
       "Quitting before these are written; what was saved earlier stays as it was: Configuration.yaml",
       "RecordDB", "Configuration.yaml"},
      {"only failures since the last saves were asked",
       Status{{"KeyConfiguration.yaml"},
              {},
              {},
              {{"Configuration.yaml", "full", asked - std::chrono::seconds(1), "FAILURE_ディスクがいっぱいです"},
               {"KeyConfiguration.yaml", "full", asked + std::chrono::seconds(1), "FAILURE_ディスクがいっぱいです"}},
              {},
              {}},
       true,
       "Quitting before these are written; what was saved earlier stays as it was: KeyConfiguration.yaml\n"
       "Could not save KeyConfiguration.yaml (the disk is full)",
       "", "KeyConfiguration.yaml"},
  };
  for (const Case& c : cases) {
    const auto farewell = SaveNotice::compose_farewell(catalog, "en-US", c.status, c.held_kept, asked);
    EXPECT_EQ(farewell.text, c.text) << c.what;
    EXPECT_EQ(farewell.kept, c.kept) << c.what;
    EXPECT_EQ(farewell.unfinished, c.unfinished) << c.what;
  }
}

}  // namespace
}  // namespace zorvan_stages_common
