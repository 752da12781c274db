// zscf_dump CHART: loads a chart file (any format the game reads) and prints its score model as JSON on
// standard output. The loader's messages go to standard error.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include <zscformat/src/score/score.hpp>

namespace {

using zscformat::score::Chip;
using zscformat::score::ZscfScore;

// The kind is written both by name and by number. position_in_bar is the offset as a fraction of
// the bar: position 48 at resolution 192 gives 0.25. The casts force floating-point division, and
// a resolution of 0 gives infinity or NaN, which the JSON library prints as null.
nlohmann::ordered_json chip_json(const Chip& c) {
  return {
      {"id", c.id},
      {"kind", std::string(chip_kind_name(c.kind))},
      {"kind_value", static_cast<std::int32_t>(c.kind)},
      {"bar", c.bar},
      {"position", c.position},
      {"resolution", c.resolution},
      {"position_in_bar", static_cast<double>(c.position) / static_cast<double>(c.resolution)},
      {"time", c.time},
      {"bpm", c.bpm},
      {"volume", c.volume},
      {"pan", c.pan},
      {"wav_id", c.wav_id},
      {"visible", c.visible},
  };
}

nlohmann::ordered_json score_json(const ZscfScore& s) {
  // Starting from object() makes an empty map print as {}; a default-constructed value would print
  // as null. JSON keys must be strings, so the numeric ids and bar numbers go through to_string.
  nlohmann::ordered_json wavs = nlohmann::ordered_json::object();
  for (const auto& [id, w] : s.wav_list) {
    wavs[std::to_string(id)] = {{"file_name", w.file_name}, {"pan", w.pan}, {"multi", w.multi}, {"bgm", w.bgm}};
  }
  nlohmann::ordered_json avis = nlohmann::ordered_json::object();
  for (const auto& [id, file] : s.avi_list) avis[std::to_string(id)] = file;
  nlohmann::ordered_json ratios = nlohmann::ordered_json::object();
  for (const auto& [bar, ratio] : s.bar_length_ratios) ratios[std::to_string(bar)] = ratio;
  nlohmann::ordered_json memos = nlohmann::ordered_json::object();
  for (const auto& [bar, memo] : s.part_memos) memos[std::to_string(bar)] = memo;
  // Chips stay in the order the score holds them; array() makes a score with no chips print [].
  nlohmann::ordered_json chips = nlohmann::ordered_json::array();
  for (const auto& c : s.chips) chips.push_back(chip_json(c));
  return {
      {"title", s.title},
      {"artist", s.artist},
      {"description", s.description},
      {"preview_image", s.preview_image},
      {"preview_sound", s.preview_sound},
      {"preview_movie", s.preview_movie},
      {"bgv", s.bgv},
      {"bgm", s.bgm},
      {"background_image", s.background_image},
      {"path_wav", s.path_wav},
      {"score_path", s.score_path.string()},
      {"level", s.level},
      {"viewer_play_speed", s.viewer_play_speed},
      {"wav_list", wavs},
      {"avi_list", avis},
      {"bar_length_ratios", ratios},
      {"part_memos", memos},
      {"chips", chips},
  };
}

}  // namespace

// Returns 2 for a wrong argument count and 1 when the chart fails to load, both before main writes
// to standard output, so a script can tell a failed load from a dump.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zscf_dump CHART\n");
    return 2;
  }
  auto score = ZscfScore::from_file(argv[1]);
  if (!score) {
    std::fprintf(stderr, "zscf_dump: %s\n", score.error().to_string().c_str());
    return 1;
  }
  // Texts that are not valid UTF-8 are shown with U+FFFD rather than failing the whole dump.
  std::cout << score_json(*score).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  return 0;
}
