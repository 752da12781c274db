/*
 * Reads a ZSCF text chart line by line into a ZscfScore. Each line loses its # comment and is
 * tried as a header, then as a bar memo, and only then split into commands. Part, Resolution and
 * Lane store their value in the shared context, and Chips stamps the current values on the chips
 * it adds, so the order of commands decides where chips land. A bad value is logged and skipped
 * while loading goes on; only a failed read makes load_from_file fail. Beat and bar lines follow
 * once all lines are read, and timing comes last, in load_from_file.
 */
#include "score/v007/score_zscf_loader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include <fmt/ranges.h>

#include <vxk/src/core/log.hpp>
#include "utils.hpp"

namespace zscformat::score::v007::score_zscf_loader {

namespace {

constexpr std::string_view kTarget = "zscformat::score::v007::score_zscf_loader";

struct Lane {
  ChipKind kind;
  bool visible;
};

// Keys are lower case because load_lane lowers the word before the lookup. The kind is what a chip
// gets without an attribute letter: a plain hihat chip is closed, a plain fillin chip marks a
// start.
const std::map<std::string, Lane, std::less<>>& zscf_lanes() {
  static const std::map<std::string, Lane, std::less<>> lanes = {
      {"leftcrash", {ChipKind::LeftCrash, true}},
      {"ride", {ChipKind::Ride, true}},
      {"china", {ChipKind::China, true}},
      {"splash", {ChipKind::Splash, true}},
      {"hihat", {ChipKind::HiHat_Close, true}},
      {"foot", {ChipKind::HiHat_Foot, true}},
      {"snare", {ChipKind::Snare, true}},
      {"bass", {ChipKind::Bass, true}},
      {"tom1", {ChipKind::Tom1, true}},
      {"tom2", {ChipKind::Tom2, true}},
      {"tom3", {ChipKind::Tom3, true}},
      {"rightcrash", {ChipKind::RightCrash, true}},
      {"bpm", {ChipKind::BPM, false}},
      {"bgv", {ChipKind::BGV, false}},
      {"bgm", {ChipKind::BGM, false}},
      {"fillin", {ChipKind::FillInStart, false}},
  };
  return lanes;
}

// The kind an attribute letter gives a chip of the lane (the lane word's kind); none when the lane does not
// take the letter.
std::optional<ChipKind> kind_for_letter(ChipKind lane, char32_t letter) {
  using K = ChipKind;
  // The hihat and foot lanes accept the same four letters, c, f, h and o, so either can write any
  // of these hi-hat kinds.
  bool hihat_or_foot = lane == K::HiHat_Close || lane == K::HiHat_Foot;
  switch (letter) {
    case U'm':
      if (lane == K::LeftCrash || lane == K::Ride) return K::LeftCymbal_Mute;
      if (lane == K::RightCrash) return K::RightCymbal_Mute;
      break;
    case U'c':
      if (lane == K::Ride) return K::Ride_Cup;
      if (hihat_or_foot) return K::HiHat_Close;
      if (lane == K::Snare) return K::Snare_ClosedRim;
      break;
    case U'f':
      if (hihat_or_foot) return K::HiHat_Foot;
      break;
    case U'h':
      if (hihat_or_foot) return K::HiHat_HalfOpen;
      break;
    case U'o':
      if (hihat_or_foot) return K::HiHat_Open;
      if (lane == K::Snare) return K::Snare_OpenRim;
      break;
    case U'g':
      if (lane == K::Snare) return K::Snare_Ghost;
      break;
    case U'r':
      if (lane == K::Tom1) return K::Tom1_Rim;
      if (lane == K::Tom2) return K::Tom2_Rim;
      if (lane == K::Tom3) return K::Tom3_Rim;
      break;
    case U's':
      // Already the lane's kind; accepted so that writing it out is not reported as an unsupported
      // attribute.
      if (lane == K::FillInStart) return K::FillInStart;
      break;
    case U'e':
      if (lane == K::FillInStart) return K::FillInEnd;
      break;
    default: break;
  }
  return std::nullopt;
}

char32_t lower_char(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }

std::string line_suffix(std::uint32_t line) { return fmt::format("[{}行目]", line); }

std::string chip_suffix(std::uint32_t line, std::size_t item) {
  return fmt::format("[{}行目; {}個目のチップ]", line, item);
}

// Splits at the first '=', so "Title=A=B" keeps "A=B". Callers check beforehand that there is one.
std::string_view value_after_equals(std::string_view text) { return trim_whitespace(text.substr(text.find('=') + 1)); }

enum class Header {
  Title,
  Artist,
  Description,
  Level,
  Bgv,
  Bgm,
  PreviewSound,
  PreviewImage,
  PreviewMovie,
  ViewerPlaySpeed,
};

struct HeaderKeyword {
  std::string_view lower;
  std::string_view name;
  Header header;
};

// Matched as prefixes in this order. No entry is the beginning of another; a longer keyword that
// extends one of these must stand before it, or the shorter one would take its lines.
constexpr std::array<HeaderKeyword, 10> kHeaderKeywords = {{
    {"title", "Title", Header::Title},
    {"artist", "Artist", Header::Artist},
    {"description", "Description", Header::Description},
    {"level", "Level", Header::Level},
    {"bgv", "Bgv", Header::Bgv},
    {"bgm", "Bgm", Header::Bgm},
    {"preview.sound", "Preview.Sound", Header::PreviewSound},
    {"preview.image", "Preview.Image", Header::PreviewImage},
    {"preview.movie", "Preview.Movie", Header::PreviewMovie},
    {"viewerplayspeed", "ViewerPlaySpeed", Header::ViewerPlaySpeed},
}};

// Takes a header line; false (after a message where one is due) when the line is not one.
bool load_header_line(ZscfLoadContext& cx, std::string_view line) {
  std::string lower = ascii_lower(line);
  for (const auto& kw : kHeaderKeywords) {
    if (!lower.starts_with(kw.lower)) continue;
    if (line.find('=') == std::string_view::npos) {
      vxk::log::error(kTarget, "{} の書式が不正です。スキップします。{}", kw.name, line_suffix(cx.line_number));
      // The line goes on to load_body_line, which reports it once more as malformed; names_header
      // keeps it from being counted as invalid.
      return false;
    }
    std::string value(value_after_equals(line));
    auto& score = cx.score;
    switch (kw.header) {
      case Header::Title: score.title = value; break;
      case Header::Artist: score.artist = value; break;
      case Header::Description: score.description = replace_all(value, "\\n", "\r\n"); break;
      case Header::Level:
      case Header::ViewerPlaySpeed: {
        // A level or speed that is not finite would spread NaN or infinity into results and stored rows.
        auto number = parse_f64(value);
        bool usable = number && (kw.header == Header::ViewerPlaySpeed || std::isfinite(*number));
        if (!usable) {
          vxk::log::error(kTarget, "{} の右辺が不正です。スキップします。{}", kw.name, line_suffix(cx.line_number));
          // False sends the line on to load_body_line, where "Level=abc" has an unknown command
          // name; names_header marks the line as known, so nothing further is logged.
          return false;
        }
        if (kw.header == Header::Level) {
          score.level = std::clamp(*number, 0.0, 9.99);
        } else {
          // Written so that NaN also takes the floor.
          score.viewer_play_speed = *number > 0.1 ? *number : 0.1;
        }
        break;
      }
      case Header::Bgv:
        score.bgv = value;
        // Key 1 is the wav_id that load_chips gives BGV and BGM chips, here and in wav_list below;
        // the places must agree.
        score.avi_list[1] = value;
        break;
      case Header::Bgm:
        score.bgm = value;
        score.wav_list[1] = WavDefinition{value, 0.0, false, true};
        break;
      case Header::PreviewSound: score.preview_sound = value; break;
      case Header::PreviewImage: score.preview_image = value; break;
      case Header::PreviewMovie: score.preview_movie = value; break;
    }
    return true;
  }
  return false;
}

// Whether the line starts with a header's or the bar memo's keyword.
bool names_header(std::string_view line) {
  // Called after load_header_line and load_part_memo_line have refused the line, to tell a
  // malformed header from a line that is no chart text.
  const std::string lower = ascii_lower(line);
  return lower.starts_with("partmemo") ||
         std::any_of(kHeaderKeywords.begin(), kHeaderKeywords.end(),
                     [&](const HeaderKeyword& kw) { return lower.starts_with(kw.lower); });
}

// Takes a PartMemo line; false (after a message where one is due) when the line is not one.
bool load_part_memo_line(ZscfLoadContext& cx, std::string_view line) {
  if (!ascii_lower(line).starts_with("partmemo")) return false;
  auto eq = line.find('=');
  // The search starts after '=' and only the first comma splits, so "PartMemo=4,a,b" stores "a,b"
  // for bar 4.
  auto comma = eq == std::string_view::npos ? std::string_view::npos : line.find(',', eq + 1);
  if (comma == std::string_view::npos) {
    vxk::log::error(kTarget, "PartMemo の書式が不正です。スキップします。[{}]行目]", cx.line_number);
    return false;
  }
  auto bar = parse_i32(line.substr(eq + 1, comma - eq - 1));
  if (!bar || *bar < 0) {
    vxk::log::error(kTarget, "PartMemo の小節番号が不正です。スキップします。[{}]行目]", cx.line_number);
    return false;
  }
  cx.score.part_memos[*bar] = replace_all(line.substr(comma + 1), "\\n", "\r\n");
  return true;
}

void load_resolution(ZscfLoadContext& cx, std::string_view value) {
  auto resolution = parse_u32(value);
  if (!resolution) {
    vxk::log::error(kTarget, "Resolution（小節解像度指定）コマンドの解像度が不正です。このコマンドをスキップします。{}",
                    line_suffix(cx.line_number));
  } else if (*resolution == 0) {
    vxk::log::error(
        kTarget,
        "Resolution（小節解像度指定）コマンドの解像度は 1 以上でなければなりません。このコマンドをスキップします。{}",
        line_suffix(cx.line_number));
  } else {
    // Affects chips read from now on; those already added keep their own resolution. Zero is
    // refused above because a chip's place is its position divided by this.
    cx.resolution = *resolution;
  }
}

void load_bar_length_ratio(ZscfLoadContext& cx, std::string_view number) {
  if (number.empty()) {
    vxk::log::error(kTarget, "Part（小節番号）コマンドに小節長倍率の記述がありません。この属性をスキップします。{}",
                    line_suffix(cx.line_number));
    return;
  }
  auto ratio = parse_f64(number);
  if (ratio && *ratio <= 0.0) {
    vxk::log::error(kTarget, "Part（小節番号）コマンドの小節長倍率が 0.0 または負数です。この属性をスキップします。{}",
                    line_suffix(cx.line_number));
    return;
  }
  // A ratio beyond the limit would generate beat lines without end.
  if (!ratio || !(*ratio <= kMaxBarLengthRatio)) {
    vxk::log::error(kTarget, "Part（小節番号）コマンドの小節長倍率が不正です。この属性をスキップします。{}",
                    line_suffix(cx.line_number));
    return;
  }
  cx.score.set_bar_length_ratio(cx.part, *ratio);
}

void load_part(ZscfLoadContext& cx, std::string_view value) {
  auto number = leading_number(value);
  if (number.empty()) {
    vxk::log::error(kTarget, "Part（小節番号）コマンドに小節番号の記述がありません。このコマンドをスキップします。{}",
                    line_suffix(cx.line_number));
    return;
  }
  // When this fails, cx.part keeps the earlier bar, and Chips commands that follow still go there.
  auto part = parse_i32(number);
  // Bars beyond what a ZVN chart can address would make the bar-start and bar-line chips explode.
  if (!part || *part > kMaxBarNumber) {
    vxk::log::error(kTarget, "Part（小節番号）コマンドの小節番号が不正です。このコマンドをスキップします。{}",
                    line_suffix(cx.line_number));
    return;
  }
  // Set before the scan, since load_bar_length_ratio stores under cx.part. For "12s0.75" the part
  // is 12, the s at index 2 starts the ratio 0.75, and i then jumps past its four characters.
  cx.part = *part;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != 's' && value[i] != 'S') continue;
    auto ratio = leading_number(value.substr(i + 1));
    load_bar_length_ratio(cx, ratio);
    i += ratio.size();
  }
}

void load_lane(ZscfLoadContext& cx, std::string_view value) {
  std::string word = ascii_lower(value);
  const auto& lanes = zscf_lanes();
  if (auto it = lanes.find(word); it != lanes.end()) {
    cx.lane_kind = it->second.kind;
    cx.lane_visible = it->second.visible;
    return;
  }
  // The lane stays as it was, so later chips still go to the previous one.
  vxk::log::error(kTarget,
                  "Lane（レーン指定）コマンドのパラメータ記述 '{}' が不正です。このコマンドをスキップします。{}",
                  logged_text(word), line_suffix(cx.line_number));
}

// Reads the attribute letters after a chip's position.
void load_chip_attributes(ZscfLoadContext& cx, Chip& chip, std::string_view rest, std::size_t item) {
  std::size_t i = 0;
  while (i < rest.size()) {
    // Read by whole code point, so an unknown multi-byte character gives one message instead of
    // one for each byte.
    auto [cp, len] = code_point_at(rest, i);
    char32_t letter = lower_char(cp);
    i += len;
    if (letter == U'v') {
      auto number = leading_number(rest.substr(i));
      // Consumed before it is checked; otherwise each digit of a bad number would be reported as
      // an unknown attribute too.
      i += number.size();
      if (number.empty()) {
        vxk::log::error(kTarget, "チップの音量指定の記述がありません。この属性をスキップします。{}",
                        chip_suffix(cx.line_number, item));
        continue;
      }
      auto volume = parse_u32(number);
      if (!volume) {
        vxk::log::error(kTarget, "チップの音量指定の記述が不正です。この属性をスキップします。{}",
                        chip_suffix(cx.line_number, item));
      } else if (*volume < 1 || *volume > 8) {
        // The chip stays, with the volume it had.
        vxk::log::error(kTarget, "チップの音量が適正範囲（1～{}）を超えています。このチップをスキップします。{}", 8,
                        chip_suffix(cx.line_number, item));
      } else {
        chip.volume = static_cast<std::int32_t>(*volume);
      }
      continue;
    }
    // Outside the BPM lane b falls through and is unsupported, and so is each digit after it.
    if (letter == U'b' && cx.lane_kind == ChipKind::BPM) {
      auto number = leading_number(rest.substr(i));
      i += number.size();
      if (number.empty()) {
        vxk::log::error(kTarget, "BPM数値の記述がありません。この属性をスキップします。{}",
                        chip_suffix(cx.line_number, item));
        continue;
      }
      auto bpm = parse_f64(number);
      // A tempo beyond the limit would squeeze everything after it into nothing.
      if (!bpm || !(*bpm > 0.0) || !(*bpm < kMaxBpm)) {
        vxk::log::error(kTarget, "BPM数値の記述が不正です。この属性をスキップします。{}",
                        chip_suffix(cx.line_number, item));
        continue;
      }
      // A BPM chip whose b is absent or skipped keeps the default 120.0 and still acts as a tempo
      // change.
      chip.bpm = *bpm;
      continue;
    }
    // Looked up from the lane, not from the chip's current kind, so the last accepted letter wins:
    // "4co" in the hihat lane ends as HiHat_Open.
    if (auto kind = kind_for_letter(cx.lane_kind, letter)) {
      chip.kind = *kind;
      continue;
    }
    std::string shown =
        letter == cp ? std::string(rest.substr(i - len, len)) : std::string(1, static_cast<char>(letter));
    vxk::log::error(kTarget, "未対応の属性「{}」が指定されています。この属性をスキップします。{}", logged_text(shown),
                    chip_suffix(cx.line_number, item));
  }
}

void load_chips(ZscfLoadContext& cx, std::string_view value) {
  // With Resolution=16 and Lane=HiHat, "0,4o,8v3" adds a closed hit at the bar's start, an open
  // one at 4/16 and a closed one of volume 3 at 8/16.
  std::size_t item_number = 0;
  std::size_t start = 0;
  while (start <= value.size()) {
    auto comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    auto item = trim_whitespace(value.substr(start, comma - start));
    start = comma + 1;
    ++item_number;
    if (item.empty()) continue;
    // Checked before parsing, so refused also counts items that would have failed for another
    // reason.
    if (!cx.cap.admits(cx.score.chips.size())) continue;

    Chip chip;
    chip.kind = cx.lane_kind;
    chip.bar = cx.part;
    chip.resolution = cx.resolution;
    chip.visible = cx.lane_visible;
    chip.wav_id = cx.lane_kind == ChipKind::BGM || cx.lane_kind == ChipKind::BGV ? 1 : 0;

    auto number = leading_number(item);
    if (number.empty()) {
      vxk::log::error(kTarget, "チップの位置指定の記述がありません。このチップをスキップします。{}",
                      chip_suffix(cx.line_number, item_number));
      continue;
    }
    auto position = parse_u32(number);
    if (!position) {
      vxk::log::error(kTarget, "チップの位置指定の記述が不正です。このチップをスキップします。{}",
                      chip_suffix(cx.line_number, item_number));
      continue;
    }
    // A position equal to the resolution would be the next bar's start; with Resolution=16 the
    // valid positions are 0 to 15.
    if (*position >= cx.resolution) {
      vxk::log::error(kTarget, "チップの位置が解像度(Resolution)以上の値になっています。このチップをスキップします。{}",
                      chip_suffix(cx.line_number, item_number));
      continue;
    }
    chip.position = *position;
    load_chip_attributes(cx, chip, item.substr(number.size()), item_number);
    cx.score.chips.push_back(chip);
  }
}

}  // namespace
}  // namespace zscformat::score::v007::score_zscf_loader

namespace zscformat::score::v007::score_zscf_loader {

// Stops at the first other character, signs and exponents included: "-3" gives an empty slice,
// "1e3" gives "1". Several dots are let through, so callers must still check the parse.
std::string_view leading_number(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.')) ++n;
  return text.substr(0, n);
}

// Runs the commands of one line from left to right. A command without '=' ends the line with an
// error: those before it have already taken effect, those after it are not read.
vxk::Result<void> load_body_line(ZscfLoadContext& cx, std::string_view line) {
  // A line without one known command is no chart line at all (random bytes, another format).
  bool known_command = cx.header_line;
  std::size_t start = 0;
  while (start <= line.size()) {
    auto end = line.find_first_of(";:", start);
    if (end == std::string_view::npos) end = line.size();
    auto command = line.substr(start, end - start);
    start = end + 1;
    auto eq = command.find('=');
    if (eq == std::string_view::npos) {
      if (trim_whitespace(command).empty()) continue;
      auto message = fmt::format("コマンドとパラメータの記述書式が不正です。このコマンドをスキップします。{}",
                                 line_suffix(cx.line_number));
      // On a line already known as chart text this is a mistake to log at once; otherwise the line
      // is counted among the invalid ones.
      if (known_command) {
        vxk::log::error(kTarget, "{}", message);
      } else {
        cx.invalid.add(cx.line_number, [&] { return message; });
      }
      return vxk::fail(vxk::hresult::E_INVALIDARG, std::move(message));
    }
    std::string name = ascii_lower(trim_whitespace(command.substr(0, eq)));
    auto value = trim_whitespace(command.substr(eq + 1));
    bool known = true;
    if (name == "resolution")
      load_resolution(cx, value);
    else if (name == "part")
      load_part(cx, value);
    else if (name == "lane")
      load_lane(cx, value);
    else if (name == "chips")
      load_chips(cx, value);
    else
      known = false;
    // A known name is enough, even when its value was refused. Unknown names beside it are passed
    // over without a message.
    known_command = known_command || known;
  }
  if (!known_command) {
    cx.invalid.add(cx.line_number, [&] {
      return fmt::format("既知のコマンドがない行です。この行をスキップします。{}", line_suffix(cx.line_number));
    });
  }
  return {};
}

// Returns the chips unsorted and untimed; load_from_file does that afterwards. The path serves the
// log messages here and is not stored in the score.
ZscfScore load_from_text(std::string_view text, const std::filesystem::path& path) {
  ZscfLoadContext cx;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    ++cx.line_number;

    // The copy must outlive line, which is a view into it. Tabs become spaces everywhere, header
    // values included.
    std::string spaced(raw);
    std::replace(spaced.begin(), spaced.end(), '\t', ' ');
    std::string_view line = trim_whitespace(spaced);
    // Cut before headers are tried, so a title cannot contain '#'.
    line = trim_whitespace(line.substr(0, line.find('#')));
    if (line.empty()) continue;

    if (load_header_line(cx, line) || load_part_memo_line(cx, line)) {
      ++cx.chart_lines;
      continue;
    }
    cx.header_line = names_header(line);
    // Compared afterwards instead of using the returned result, because a malformed command on a
    // known line also fails and yet the line is chart text.
    const auto invalid_before = cx.invalid.count;
    (void)load_body_line(cx, line);
    if (cx.invalid.count == invalid_before) ++cx.chart_lines;
    cx.header_line = false;
  }
  cx.invalid.log(kTarget, path, cx.chart_lines);
  // Has to wait for the last line, since any line may add a bar or change a bar's length. It
  // shares the cap with load_chips, so the report and the refused count must come after it.
  append_beat_and_bar_lines(cx.score, cx.score.last_bar_number(), &cx.cap);
  cx.cap.report(kTarget, path);
  cx.score.chips_refused = cx.cap.refused;
  cx.score.invalid_lines = cx.invalid.count;
  // score is a member of cx, so without the move it would be copied.
  return std::move(cx.score);
}

vxk::Result<ZscfScore> load_from_file(const std::filesystem::path& path) {
  auto text = read_chart_text(path);
  if (!text) return vxk::fail(std::move(text.error()));
  ZscfScore score = load_from_text(text->text, path);
  // Runs after the beat and bar lines are in, so that they are sorted and timed with the other
  // chips.
  score.add_bar_starts_and_time();
  score.score_path = path;
  score.text_encoding = text->encoding;
  return score;
}

}  // namespace zscformat::score::v007::score_zscf_loader
