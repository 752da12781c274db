#pragma once
// SaveNotice: a few lines at the foot of every screen that tell the player what the save writer is doing when
// it matters: a save that has waited for a moment (a slow disk), work kept because another program holds its
// store or because it cannot be written for now (a full disk), and a save that failed or was written late (for
// some seconds), each with why in words; and, for some seconds, that the sound broke up because
// the machine kept the game from it; and that the sound output went away (the sound server stopped), for as
// long as it is away and for some seconds after it came back. The application object draws it over the stage, also
// while the shut-down waits for the last saves.
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <zorvan_core/src/stored/save_writer.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

/// A picture of a notice's text as the game's notices look (light yellow, a dark edge), `font_size` high,
/// laid out within `limit` with the text layer's `wrapping`; none when the text layer fails (it logs why).
std::optional<vxk::graphics::TextTexture2D> notice_image(const AppContext& context, float font_size,
                                                         std::uint32_t wrapping, vxk::graphics::SizeF limit);

/// The text of `key` with its "%WORDS%" replaced by the text of `words` (a `failure_words` key).
std::string with_words(const zorvan_resources::MessageCatalog& catalog, std::string_view language, std::string_view key,
                       std::string_view words);

class SaveNotice {
 public:
  /// A save that has waited this long is shown as going on.
  static constexpr std::chrono::milliseconds kSlow{700};
  /// How long a failure stays on the screen.
  static constexpr std::chrono::seconds kFailureShown{8};
  /// The lines' bottom edge, in design pixels above the screen's foot.
  static constexpr float kBottomMargin = 24.0f;

  /// The lines for `status` at `now` in `language`: the failures shown for `kFailureShown`, the held work,
  /// and the saves still going on once the oldest has waited `kSlow`. Empty when there is nothing to tell.
  static std::string compose(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                             const zorvan_core::stored::SaveStatus& status, std::chrono::steady_clock::time_point now);

  /// The line for the sound output's `breaks` at performance-counter time `now` (seconds): shown for
  /// `kFailureShown` after the latest. Empty when there is nothing to tell.
  static std::string compose_sound(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                                   const vxk::audio::AudioSystem::OutputBreaks& breaks, double now);

  /// The line that tells, once, that the sound buffer was lengthened beyond the player's setting (`buffer`): for
  /// `kFailureShown` after it was first seen longer (`told_at`, performance-counter seconds), at `now`. Empty
  /// when there is nothing to tell.
  static std::string compose_buffer(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                                    const vxk::audio::AudioSystem::OutputBuffer& buffer, double told_at, double now);

  /// The line for the sound output's `loss` at performance-counter time `now` (seconds): while the output is
  /// away, that the game goes on without sound and opens it again; for `kFailureShown` after it came back,
  /// that it did. Empty when there is nothing to tell.
  static std::string compose_output_loss(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                                         const vxk::audio::AudioSystem::OutputLoss& loss, double now);

  /// What the quit leaves behind once it has waited for the saves: the names of the held work kept for the next
  /// start, of the work left unfinished, and the lines the farewell shows for them.
  struct Farewell {
    std::string kept;
    std::string unfinished;
    std::string text;
  };
  /// The farewell for the writer's `status` at the end of the quit's wait: held work is kept when `held_kept`
  /// (the held work has kept all of it) and unfinished otherwise; work the disk could not take is lost or kept on
  /// disk, as each says; work neither held nor unwritten is unfinished; failures since `asked` (when the last
  /// saves were asked for) are listed too, since the farewell takes the notice's place.
  static Farewell compose_farewell(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                                   const zorvan_core::stored::SaveStatus& status, bool held_kept,
                                   std::chrono::steady_clock::time_point asked);

  /// Reads the context's writer and sound output and lays the text out anew when it changed.
  void update(const AppContext& context);
  /// Draws the lines centred at the target's foot, or with their bottom edge at design y `above` where the
  /// screen has its own line at the foot (the title's credit); nothing when there is nothing to tell.
  void draw(const AppContext& context, const RenderTargetWeak& render_target,
            std::optional<float> above = std::nullopt);
  /// Lets the text's picture go (before the graphics system goes).
  void release() {
    image_.reset();
    text_.clear();
  }

  const std::string& text() const { return text_; }
  /// Composes the farewell for `status` (`compose_farewell`), logs what the quit leaves unwritten, and shows the
  /// farewell alone from the next update.
  void set_farewell(const AppContext& context, const zorvan_core::stored::SaveStatus& status, bool held_kept,
                    std::chrono::steady_clock::time_point asked);

 private:
  std::string text_;
  std::string farewell_;
  /// When the buffer was first seen longer than the setting (told once a session).
  double buffer_told_at_ = std::numeric_limits<double>::quiet_NaN();
  std::optional<vxk::graphics::TextTexture2D> image_;
};

}  // namespace zorvan_stages_common
