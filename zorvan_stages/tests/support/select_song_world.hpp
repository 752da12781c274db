#pragma once
// A whole song selection on a real window (Xvfb): the application context's members the stage uses, a song
// library of generated songs in the three song trees, keys pressed through the input system as the window
// would hand them over, and the background updater running on its own thread.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/gui_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/input/rs_raw_input.hpp>
#include <vxk/src/timer/system_timer.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/song_trees/song_tree.hpp>
#include <zorvan_core/src/songs_info/background_update.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>
#include <zorvan_core/src/sound/system_sounds.hpp>
#include <zorvan_resources/src/assets.hpp>
#include <zorvan_stages_common/src/song_list_access.hpp>

#include <vxk/tests/support/fake_input.hpp>

namespace zorvan_stages::test {

using zorvan_core::app_context::AppContext;
using zorvan_core::song_trees::Node;
using zorvan_core::song_trees::NodeType;
using zorvan_core::song_trees::SharedNode;
using zorvan_core::song_trees::SongTree;
using zorvan_core::song_trees::SongTreeType;
using zorvan_core::song_trees::WeakNode;
template <class T>
using Shared = std::shared_ptr<vxk::RwLockEx<T>>;

// Virtual-key codes of the default assignment: menu keys, and the keys on the hi-hat, bass and find pads.
inline constexpr std::uint16_t kEnter = 13, kEscape = 27, kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
inline constexpr std::uint16_t kHiHatKey = 65, kBassKey = 67, kFindKey = 114;

struct LibrarySpec {
  int songs_at_root = 6;
  int songs_in_box = 4;
  /// Songs whose chart names this preview file.
  std::filesystem::path preview;
  /// The chart file every chart names (the updater drops charts whose file is missing); made when missing.
  std::filesystem::path chart_file = std::filesystem::temp_directory_path() / "zorvan-select-song-chart.zvn";
  /// Every third song's row title made far too long for its row (the list squeezes it).
  bool long_titles = false;
};

/// The song title of song `i`: Japanese and English in turn.
inline std::string song_title(int i) {
  return i % 2 == 0 ? fmt::format("桜の歌 その{}", i) : fmt::format("Midnight Drive No.{}", i);
}

inline SharedNode add_child(const SharedNode& parent, Node node) {
  auto shared = zorvan_core::song_trees::share(std::move(node));
  parent->read()->children->write()->push_back(shared);
  return shared;
}

/// A song node with charts in slots 1 and 3 (and 2 for every third song), some with a best record.
inline SharedNode add_song(AppContext& context, const SharedNode& parent, int i, const LibrarySpec& spec) {
  namespace sas = zorvan_core::song_and_score;
  const std::string title = spec.long_titles && i % 3 == 0
                                ? song_title(i) + " (a remix whose name runs far past the end of its row)"
                                : song_title(i);
  sas::Song song;
  song.serial = vxk::random_id_bytes();
  for (int slot : {1, 3, 2}) {
    if (slot == 2 && i % 3 != 0) continue;
    auto score = sas::Score::default_();
    score.score.Title = title;
    score.score.Artist = i % 2 == 0 ? "さくらバンド" : "The Night Riders";
    score.score.Level = 2.5 + slot * 1.7 + (i % 10) * 0.1;
    score.score.Duration = static_cast<std::uint32_t>(95 + i * 7 % 200);
    score.score.Rating = static_cast<std::uint32_t>(i % 6);
    score.score.ScorePath = spec.chart_file.string();
    if (!spec.preview.empty()) score.score.PreSound = spec.preview.string();
    score.label = std::string(sas::kDefaultLevelLabels[static_cast<std::size_t>(slot)]);
    score.key = static_cast<std::uint64_t>(i) * 10 + static_cast<std::uint64_t>(slot);
    score.score.Key = static_cast<std::int64_t>(score.key);
    if (i % 4 == 1) {
      sas::RecordDBRecord record;
      record.TotalNotes = 500;
      record.Perfect = i % 8 == 1 ? 500 : 430;
      record.Great = 500 - record.Perfect;
      record.MaxCombo = i % 8 == 1 ? 500 : 300;
      record.CountMap = std::string(40, '3') + std::string(24, '1');
      record.IdealCountMap = std::string(64, '5');
      score.record = record;
    }
    score.record_current = true;
    song.slots[static_cast<std::size_t>(slot)] = std::make_shared<vxk::RwLockEx<sas::Score>>(std::move(score));
  }
  auto shared_song = std::make_shared<vxk::RwLockEx<sas::Song>>(std::move(song));
  context.songs_info->write()->songs.emplace(vxk::Serial(shared_song->read()->serial), shared_song);
  Node node = Node::new_(title, NodeType::Song, WeakNode(parent));
  node.song = zorvan_core::song_trees::WeakSong(shared_song);
  node.last_write_time = i;
  return add_child(parent, std::move(node));
}

/// The three trees: all songs (a RANDOM SELECT entry, one box with a back entry, songs), rating order, find.
inline void build_library(AppContext& context, const LibrarySpec& spec) {
  if (!std::filesystem::exists(spec.chart_file)) std::ofstream(spec.chart_file) << "# chart\n";
  const auto& catalog = *context.message_catalog;
  SongTree tree = SongTree::new_();
  const auto root = tree.root_node;
  add_child(root, Node::new_(catalog.get_text(context.locale_name, "<< RANDOM SELECT >>"), NodeType::RandomSelect,
                             WeakNode(root)));
  if (spec.songs_in_box > 0) {
    const auto box = add_child(root, Node::new_("BOX: Favourites お気に入り", NodeType::Box, WeakNode(root)));
    add_child(box, Node::new_(catalog.get_text(context.locale_name, "<< 戻る"), NodeType::Back, WeakNode(box)));
    for (int i = 0; i < spec.songs_in_box; ++i) add_song(context, box, 1000 + i, spec);
  }
  for (int i = 0; i < spec.songs_at_root; ++i) add_song(context, root, i, spec);
  tree.set_focus(root, 0);
  {
    auto random = root->read()->children->read()->front();
    auto list = random->read()->make_random_list();
    random->write()->random_list = std::move(list);
  }
  auto info = context.songs_info->write();
  info->trees.clear();
  info->trees.push_back(std::move(tree));
  info->trees.push_back(SongTree::new_rating_order_tree(context.graphics_system, catalog, context.locale_name));
  info->trees.push_back(SongTree::new_find_tree(context.graphics_system, catalog, context.locale_name));
  info->current_tree_index = 0;
}

/// Presses and releases a key, as the window thread hands a key-down and a key-up record to the input system.
inline void press(AppContext& context, std::uint16_t vk) {
  const auto drums = context.drums_input_system->read();
  const auto input = drums->input_system().lock();
  const double now = context.system_timer->elapsed();
  for (const bool down : {true, false}) {
    vxk::input::RsRawInput r;
    r.kind = vxk::input::RIM_TYPEKEYBOARD;
    r.keyboard.vkey = vk;
    r.keyboard.flags = down ? 0 : vxk::input::RI_KEY_BREAK;
    input->read()->handle_raw_input(r, now);
  }
}

/// The members the song selection uses, on `graphics` and the window `window`, audio on SDL's disk driver.
class World {
 public:
  World(const Shared<vxk::graphics::GraphicsSystem>& graphics, vxk::core::WindowHandle window, std::string locale,
        const std::filesystem::path& audio_file) {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", audio_file.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "5", 1);
    auto& c = context;
    c.locale_name = std::move(locale);
    c.message_catalog = std::make_shared<zorvan_resources::MessageCatalog>();
    c.config =
        std::make_shared<vxk::RwLockEx<zorvan_core::app_context::Config>>(zorvan_core::app_context::Config::default_());
    c.key_config = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::KeyConfig>>(
        zorvan_core::app_context::KeyConfig::default_());
    c.graphics_system = graphics;
    c.hwnd = window;
    auto audio = vxk::audio::AudioSystem::create();
    if (audio) c.audio_system = std::move(*audio);
    c.system_timer = std::make_shared<vxk::timer::SystemTimer>();
    auto drums = zorvan_core::drums_input::DrumsInputSystem::new_(
        c.system_timer, window, vxk::input::test::fake_midi_options(std::make_shared<vxk::input::test::FakeMidiBus>()));
    if (drums)
      c.drums_input_system =
          std::make_shared<vxk::RwLockEx<zorvan_core::drums_input::DrumsInputSystem>>(std::move(*drums));
    auto animation = zorvan_core::animation::AnimationSystem::new_();
    if (animation)
      c.animation_system =
          std::make_shared<vxk::RwLockEx<zorvan_core::animation::AnimationSystem>>(std::move(*animation));
    auto eye_catch = zorvan_core::eye_catch::EyeCatchSystem::new_(c.animation_system);
    if (eye_catch)
      c.eye_catch_system =
          std::make_shared<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>>(std::move(*eye_catch));
    c.system_sounds = std::make_shared<vxk::RwLockEx<zorvan_core::sound::SystemSounds>>(
        zorvan_core::sound::SystemSounds::new_(c.audio_system));
    zorvan_core::sound::SystemSounds::load_all(*c.system_sounds, false);
    auto gui = vxk::graphics::GuiSystem::create(*graphics, zorvan_resources::asset_bytes("fonts/gui.ttf"));
    if (gui) c.gui_system = std::make_shared<vxk::RwLockEx<vxk::graphics::GuiSystem>>(std::move(*gui));
    c.songs_info = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::SongsInfo>>(
        zorvan_core::app_context::SongsInfo::new_());
    c.background_update = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::BackgroundUpdate>>(
        zorvan_core::app_context::BackgroundUpdate::new_(c.config, c.graphics_system));
    c.background_update->write()->start_with(c.graphics_system, c.config);
    if (c.audio_system)
      c.play_info = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::PlayInfo>>(c.audio_system);
  }
  ~World() {
    // Workers and players go before the systems they use.
    if (context.background_update) {
      auto stopping = context.background_update->write()->begin_stop();
      stopping.wait();
      context.background_update->write()->dispose();
    }
    if (context.gui_system) context.gui_system.reset();
    if (context.system_sounds) context.system_sounds->write()->dispose();
    if (context.eye_catch_system) context.eye_catch_system.reset();
    if (context.drums_input_system)
      zorvan_core::drums_input::DrumsInputSystem::dispose_shared(*context.drums_input_system);
    if (context.audio_system) context.audio_system->dispose();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  bool complete() const {
    return context.audio_system && context.drums_input_system && context.animation_system && context.eye_catch_system &&
           context.gui_system && context.play_info;
  }

  /// The screen covered, as the previous stage leaves it: the fade's closing run to its end.
  bool close_screen() {
    const auto target = context.graphics_system->read()->back_buffer();
    context.eye_catch_system->read()->activate(context);
    context.eye_catch_system->write()->start_close(zorvan_core::eye_catch::EyeCatchKind::Fade, context, target);
    for (int i = 0; i < 600; ++i) {
      static_cast<void>(context.animation_system->read()->update());
      context.eye_catch_system->write()->update(context, target);
      if (context.eye_catch_system->read()->phase() == zorvan_core::eye_catch::EyeCatchPhase::Closed) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  /// One frame as the frame loop runs it: animations, the stage's update and draw, then the present.
  void frame(const zorvan_core::entity_system::EntityHandle& stage) {
    static_cast<void>(context.animation_system->read()->update());
    const auto target = context.graphics_system->read()->back_buffer();
    zorvan_core::entity_system::EntitySystem::update(context, stage, target);
    if (const auto t = target.lock()) t->clear(*context.graphics_system, std::array<float, 4>{0, 0, 0, 1});
    zorvan_core::entity_system::EntitySystem::draw(context, stage, target, std::nullopt);
  }

  AppContext context;
};

}  // namespace zorvan_stages::test
