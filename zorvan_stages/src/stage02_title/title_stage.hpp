#pragma once
// TitleStage: the screen after the setup stage (and after the mode select goes back). Background movie,
// characters, credit line, logo and the prompt; it opens with the white fade with logo and waits for the
// player: decide (a cymbal pad or Enter) plays the confirm sound, covers the screen with the revolving
// curtain, puts every song tree back on its first entry and reports 7 (mode select next); cancel (Escape)
// reports 6 (exit next) at once.
#include <cstdint>
#include <memory>

#include <zorvan_core/src/eye_catch/eye_catch_entity.hpp>
#include <zorvan_stages/src/stage02_title/credit_line_entity.hpp>
#include <zorvan_stages/src/stage02_title/hit_cymbal_entity.hpp>
#include <zorvan_stages/src/stage02_title/settings_reset_notice.hpp>
#include <zorvan_stages/src/stage02_title/title_characters_entity.hpp>
#include <zorvan_stages/src/stage02_title/title_logo.hpp>
#include <zorvan_stages_common/src/stage_movie_entity.hpp>
#include <zorvan_stages_common/src/system_info_entity.hpp>

namespace zorvan_stages::stage02_title {

enum class TitlePhase : std::uint8_t {
  Start = 0,
  OpenEyeCatch = 1,
  WaitOpened = 2,
  WaitInput = 3,
  WaitClosed = 4,
  ResetSongTrees = 5,
  Exit = 6,
  ModeSelect = 7,
};

template <class T>
using Cell = std::shared_ptr<zorvan_core::entity_system::EntityCell<T>>;

class TitleStage final : public zorvan_stages_common::Widget {
 public:
  explicit TitleStage(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system);

  vxk::Result<void> activate(zorvan_stages_common::AppContext& context,
                             zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(zorvan_stages_common::AppContext& context) override;
  vxk::Result<void> update(zorvan_stages_common::AppContext& context,
                           zorvan_stages_common::RenderTargetWeak render_target) override;

  std::uint8_t state() const { return static_cast<std::uint8_t>(state_); }

  Cell<zorvan_stages_common::StageMovieEntity> stage_movie;
  Cell<TitleLogo> title_logo;
  Cell<CreditLineEntity> credit_line;
  Cell<TitleCharactersEntity> characters;
  Cell<HitCymbalEntity> hit_cymbal;
  Cell<zorvan_core::eye_catch::EyeCatchEntity> eye_catch;
  Cell<zorvan_stages_common::SystemInfoEntity> system_info;
  Cell<SettingsResetNotice> settings_reset_notice;

 private:
  TitlePhase state_ = TitlePhase::Start;
};

/// Makes the root of every song tree the focus holder with its first entry focused, and the first tree the
/// current one (the song selection then starts from the top).
void reset_song_trees(zorvan_core::app_context::SongsInfo& songs);

}  // namespace zorvan_stages::stage02_title
