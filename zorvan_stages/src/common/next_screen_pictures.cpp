/*
 * Lists the pictures each screen loads, so that they can be fetched ahead of the screen change. A
 * screen's tables are picked by parts_of, in_language swaps in Japanese pictures, and
 * next_screen_pictures joins them into one list. That list drives both prefetch_next_screen, which
 * hands the picture bytes to the prefetcher under the screen's bit, and next_screen_ready, which
 * asks whether they are ready; the two therefore need the same screen and locale to speak of the
 * same pictures. The remaining functions report the start and end of a screen change to the
 * picture cache.
 */
#include "common/next_screen_pictures.hpp"

#include <algorithm>
#include <cstdint>

#include <vxk/src/graphics/picture_prefetch.hpp>
#include <zorvan_resources/src/assets.hpp>

namespace zorvan_stages::common {
namespace {

using Names = std::span<const std::string_view>;

// In the order the screens' entities first load them, each once (the cache serves every later load);
// "_en" names stand for the language's own where it has one.
/// The song's picture and its stand-ins, which song loading and the result show as song selection does.
constexpr std::string_view kSongPicture[] = {
    "common/no_image.png", "common/now_loading.png",   "common/random_select_en.png", "common/back_en.png",
    "common/box.png",      "common/find_songs_en.png", "common/preview_frame.png"};

// Three of these eight names carry "_en" and can change with the locale; the others are the same
// in every language.
constexpr std::string_view kModeSelect[] = {
    "common/console_font.png",      "mode/panel.png",  "mode/guide_en.png",          "mode/drummers.png",
    "mode/drummers_caption_en.png", "mode/gamers.png", "mode/gamers_caption_en.png", "mode/cursor.png"};

// Holds all seven kSongPicture names itself, in two separate runs, because other pictures are
// loaded between them. A name added to or removed from kSongPicture therefore has to be matched
// here by hand.
constexpr std::string_view kSelectSong[] = {"select/ring.png",
                                            "select/speakers_right.png",
                                            "select/speakers_left.png",
                                            "common/character_0.png",
                                            "common/character_1.png",
                                            "common/character_2.png",
                                            "select/hint_1_en.png",
                                            "select/hint_2_en.png",
                                            "select/hint_3_en.png",
                                            "common/clear_meter_cells.png",
                                            "select/clear_meter_panel.png",
                                            "select/level_panel_en.png",
                                            "select/digits51_white.png",
                                            "select/rank_marks.png",
                                            "select/level_current_frame.png",
                                            "select/box_wave.png",
                                            "select/focus_frame.png",
                                            "common/pad_arrows.png",
                                            "common/no_image.png",
                                            "common/now_loading.png",
                                            "select/rating_labels.png",
                                            "select/achievement_badge.png",
                                            "select/achievement_gauge.png",
                                            "select/songlist_panels.png",
                                            "select/clear_marks.png",
                                            "select/bottom_bar_colors.png",
                                            "common/drum_guide.png",
                                            "common/color_atlas.png",
                                            "common/random_select_en.png",
                                            "common/back_en.png",
                                            "common/box.png",
                                            "common/find_songs_en.png",
                                            "common/preview_frame.png",
                                            "common/digits17_white.png",
                                            "select/loop_section_en.png",
                                            "select/method_bg_expanded.png",
                                            "select/method_bg_compact.png",
                                            "select/method_icons_en.png",
                                            "select/method_flash.png",
                                            "select/sort_label_en.png",
                                            "common/console_font.png",
                                            "common/stage_timer_panel.png",
                                            "select/updating_songlist.png",
                                            "common/confirm_panel.png",
                                            "common/confirm_plates.png",
                                            "common/confirm_cursor.png",
                                            "common/quick_config_panel.png",
                                            "common/quick_config_highlight.png"};

constexpr std::string_view kSettings[] = {
    "settings/panel_frame.png",     "settings/panel_arrows.png", "settings/panel_atlas.png",
    "common/color_atlas.png",       "common/drum_guide.png",     "common/console_font.png",
    "common/stage_timer_panel.png", "common/pad_arrows.png",     "common/confirm_panel.png",
    "common/confirm_plates.png",    "common/confirm_cursor.png", "settings/reboot_en.png",
    "settings/initializing_en.png", "common/spinner.png",        "transition/curtain_background.png"};

// Kept apart from kLoading because kSongPicture comes between the two in the loading screen's
// order.
constexpr std::string_view kLoadingCaution[] = {"loading/caution_en.png", "common/console_font.png"};

constexpr std::string_view kLoading[] = {"common/color_atlas.png",       "common/digits17_white.png",
                                         "common/difficulty_plates.png", "common/digits51_white.png",
                                         "loading/background.png",       "common/spinner.png"};

// Names both the plain pictures and their "_gamers" counterparts, such as play/drum_chip.png and
// play/drum_chip_gamers.png. The list is chosen by screen alone, so it cannot leave out the set
// that the coming play will not use.
constexpr std::string_view kPlay[] = {"play/fast_forward.png",
                                      "common/console_font.png",
                                      "play/stage_num_panel.png",
                                      "play/judge_words.png",
                                      "play/judge_digits.png",
                                      "play/chip_flash.png",
                                      "play/foot.png",
                                      "play/drumkit.png",
                                      "play/combo_large_1.png",
                                      "play/phase_panel.png",
                                      "play/clear_meter_panel.png",
                                      "common/clear_meter_cells.png",
                                      "play/title_panel.png",
                                      "play/default_preview.png",
                                      "play/fillin_bar.png",
                                      "play/player_panel.png",
                                      "play/gauge.png",
                                      "common/digits17_white.png",
                                      "play/duration_frame.png",
                                      "play/movie_frame.png",
                                      "play/achievement_en.png",
                                      "play/achievement_digits.png",
                                      "play/judge_params_panel.png",
                                      "play/fastslow_frame.png",
                                      "common/color_atlas.png",
                                      "play/stage_frame_top.png",
                                      "play/loop_marks.png",
                                      "play/drum_chip.png",
                                      "play/drum_chip_gamers.png",
                                      "play/pads_gamers.png",
                                      "play/lane_flash.png",
                                      "play/lane_flash_gamers.png",
                                      "play/bar_digits.png",
                                      "play/lane_frame.png",
                                      "play/lane_gamers_frame_a.png",
                                      "play/lane_gamers_pattern_a.png",
                                      "play/stage_frame_bottom.png",
                                      "play/combo_small.png",
                                      "common/spinner.png"};

// The part of the result screen that comes before kSongPicture; kResult is the part after it. The
// three parts share no name, so joining them gives each picture once: 5 + 7 + 21 = 33 names.
constexpr std::string_view kResultScore[] = {"common/clear_meter_cells.png", "result/clear_meter_bg.png",
                                             "result/score_info_card.png", "common/difficulty_plates.png",
                                             "common/digits17_white.png"};

constexpr std::string_view kResult[] = {"common/console_font.png",
                                        "result/player_plate.png",
                                        "result/params_panel.png",
                                        "result/digits17_dark.png",
                                        "result/icon_level.png",
                                        "result/digits51_black.png",
                                        "common/color_atlas.png",
                                        "result/icon_skill_en.png",
                                        "result/level_skill_plate.png",
                                        "result/completion_atlas.png",
                                        "result/completion_card_en.png",
                                        "result/digits51_italic.png",
                                        "result/max.png",
                                        "common/pad_arrows.png",
                                        "common/confirm_panel.png",
                                        "common/confirm_plates.png",
                                        "common/confirm_cursor.png",
                                        "common/quick_config_panel.png",
                                        "common/quick_config_highlight.png",
                                        "result/background.png",
                                        "result/side_panel.png"};

constexpr std::string_view kTitle[] = {"common/title_logo.png",   "title/guitarist.png",    "title/drummer.png",
                                       "title/bassist.png",       "title/credit_line.png",  "title/hit_cymbal_band.png",
                                       "title/hit_cymbal_en.png", "common/console_font.png"};

/// A screen's names, in parts.
std::vector<Names> parts_of(NextScreen screen) {
  // The spans point into the constant tables above, which live as long as the program, so
  // returning them is fine. The order inside the braces is the load order. There is no default
  // label, which lets a compiler that checks enum switches point out a new screen without a case.
  switch (screen) {
    case NextScreen::ModeSelect: return {kModeSelect};
    case NextScreen::SelectSong: return {kSelectSong};
    case NextScreen::Settings: return {kSettings};
    case NextScreen::Loading: return {kLoadingCaution, kSongPicture, kLoading};
    case NextScreen::Play: return {kPlay};
    case NextScreen::Result: return {kResultScore, kSongPicture, kResult};
    case NextScreen::Title: return {kTitle};
  }
  // Reached only by a value that matches no case. It yields no names, so nothing is prefetched for
  // it and next_screen_ready answers true at once.
  return {};
}

/// The Japanese picture of an "_en" name where the program has one.
std::string in_language(std::string_view name, bool japanese) {
  std::string shown(name);
  if (!japanese) return shown;
  // Searches from the end and includes the dot, so only an "_en" right before a dot counts:
  // "mode/guide_en.png" matches, while "mode/panel.png" is returned as it is.
  const auto at = shown.rfind("_en.");
  if (at == std::string::npos) return shown;
  std::string ja = shown;
  // Both marks are four characters long, so the rest of the name stays put: "mode/guide_en.png"
  // becomes "mode/guide_ja.png".
  ja.replace(at, 4, "_ja.");
  // asset_bytes gives an empty span for an unknown name, which is the test for a Japanese picture.
  // Without one the "_en" name stays, so a table can list such a name before its translation
  // exists.
  return zorvan_resources::asset_bytes(ja).empty() ? shown : ja;
}

}  // namespace

std::vector<std::string> next_screen_pictures(NextScreen screen, std::string_view locale_name) {
  // Compares exactly, as the message catalog does with its language names: "ja" or "ja-jp" gets
  // the "_en" pictures.
  const bool japanese = locale_name == "ja-JP";
  std::vector<std::string> names;
  for (const auto part : parts_of(screen)) {
    for (const auto name : part) names.push_back(in_language(name, japanese));
  }
  return names;
}

// Turns the names into spans of picture bytes and passes them on in table order, together with the
// bit of the screen they are meant for.
void prefetch_next_screen(NextScreen screen, std::string_view locale_name) {
  std::vector<std::span<const std::uint8_t>> pictures;
  for (const auto& name : next_screen_pictures(screen, locale_name)) {
    // The span refers to the built-in file's bytes and not to the name, so it does not depend on
    // the list of strings, which is gone after the loop. A name without a file adds an empty span.
    pictures.push_back(zorvan_resources::asset_bytes(name));
  }
  vxk::graphics::prefetch_pictures_for_later(std::move(pictures), screen_bit(screen));
}

// True when every picture of the screen is ready; the check stops at the first that is not. The
// names are built anew on each call, with a lookup for each.
bool next_screen_ready(NextScreen screen, std::string_view locale_name) {
  const auto names = next_screen_pictures(screen, locale_name);
  return std::all_of(names.begin(), names.end(), [](const std::string& name) {
    // The picture is identified by its bytes, not its name, so this must look up the same built-in
    // file that prefetch_next_screen handed over.
    return vxk::graphics::prefetched_picture_ready(zorvan_resources::asset_bytes(name));
  });
}

// One bit per screen, so that several screens fit in one 32-bit mask: value 3 gives 1 << 3 = 8,
// and together with value 1 the mask is 10. The enum's values must stay distinct and below 32,
// since a shift by 32 or more is undefined.
std::uint32_t screen_bit(NextScreen screen) { return 1u << static_cast<std::uint32_t>(screen); }

void screen_change_begins() { vxk::graphics::picture_cache().begin_screen_change(); }

// Takes a mask of the form screen_bit gives, so one call can report several screens.
void screens_shown(std::uint32_t screens) {
  vxk::graphics::picture_cache().screens_made(screens);
  // Comes after the cache has been told which screens were made, so decodes that were put off
  // start only once that report is in.
  vxk::graphics::start_put_off_decodes();
}

}  // namespace zorvan_stages::common
