/*
 * Reads ZVN-style chart text line by line and turns it into a timed score. Each line is split into
 * a name and a value; a known header command goes to run_action, and a name of bar and channel
 * goes to load_channel_line, which places chips through make_chip. All steps share one
 * ZvnLoadContext, where tempo references, pans and volumes wait until the text is at its end. The
 * function complete then resolves them, adds beat and bar lines and times the chips, so it must
 * run once, after the last line.
 */
#include "score/v007/score_zvn_loader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/ranges.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/numeric.hpp>
#include "utils.hpp"

namespace zscformat::score::v007 {
namespace {

constexpr std::string_view kTarget = "zscformat::score::v007::score_zvn_loader";
// The number of steps a bar is divided into. make_chip scales positions by a literal 384.0, so the
// two have to change together.
constexpr std::uint32_t kResolution = 384;

// ---- channel tables ----------------------------------------------------------------------------------------

struct ChannelRow {
  ChipKind kind;
  /// Copied into `visible` of the channel's chips.
  bool visible;
  /// The channel's chips play a WAV: #PAN and #VOLUME apply to them.
  bool plays_wav;
};

using ChannelTable = std::array<std::optional<ChannelRow>, 256>;

// The table is indexed by channel number. An empty entry means the channel is accepted in a chart
// line but makes no chips.
const ChannelTable& zvn_channels() {
  static const ChannelTable table = [] {
    ChannelTable t;
    auto row = [&](int channel, ChipKind kind, bool visible, bool plays_wav) {
      t[static_cast<std::size_t>(channel)] = ChannelRow{kind, visible, plays_wav};
    };
    // Fills a run of channels. With step_kind each channel gets the next ChipKind value, so 0x63
    // becomes the second kind after SE1; this relies on the enumerators of a run being
    // consecutive. Without it the whole run shares one kind.
    auto range = [&](int first, int last, int first_kind, bool step_kind) {
      for (int ch = first; ch <= last; ++ch) {
        row(ch, static_cast<ChipKind>(first_kind + (step_kind ? ch - first : 0)), false, true);
      }
    };
    row(0x01, ChipKind::BGM, false, true);
    row(0x02, ChipKind::Unknown, false, false);
    row(0x03, ChipKind::BPM, false, false);
    row(0x08, ChipKind::BPM, false, false);
    row(0x11, ChipKind::HiHat_Close, true, true);
    row(0x12, ChipKind::Snare, true, true);
    row(0x13, ChipKind::Bass, true, true);
    row(0x14, ChipKind::Tom1, true, true);
    row(0x15, ChipKind::Tom2, true, true);
    row(0x16, ChipKind::RightCrash, true, true);
    row(0x17, ChipKind::Tom3, true, true);
    row(0x18, ChipKind::HiHat_Open, true, true);
    row(0x19, ChipKind::Ride, true, true);
    row(0x1A, ChipKind::LeftCrash, true, true);
    row(0x1B, ChipKind::HiHat_Foot, true, true);
    row(0x1C, ChipKind::LeftBass, true, true);
    range(0x20, 0x27, static_cast<int>(ChipKind::GuitarAuto), false);
    row(0x50, ChipKind::BarLine, true, false);
    row(0x51, ChipKind::BeatLine, true, false);
    row(0x53, ChipKind::FillInStart, false, false);
    row(0x54, ChipKind::BGV, false, false);
    row(0x5A, ChipKind::BGV, false, false);
    range(0x61, 0x65, static_cast<int>(ChipKind::SE1), true);
    range(0x66, 0x69, static_cast<int>(ChipKind::SE6), true);
    range(0x70, 0x79, static_cast<int>(ChipKind::SE10), true);
    range(0x80, 0x89, static_cast<int>(ChipKind::SE20), true);
    range(0x90, 0x92, static_cast<int>(ChipKind::SE30), true);
    range(0xA0, 0xA7, static_cast<int>(ChipKind::BassAuto), false);
    row(0xC2, ChipKind::Unknown, false, false);
    return t;
  }();
  return table;
}

// Whether chips of a kind play a WAV, by the channel rows of that kind (rows sharing a kind agree).
bool kind_plays_wav(ChipKind kind) {
  static const std::array<bool, 69> by_kind = [] {
    // Kinds without a channel row, such as FillInEnd, keep the initial false.
    std::array<bool, 69> t{};
    for (const auto& row : zvn_channels()) {
      if (row) t[static_cast<std::size_t>(row->kind)] = row->plays_wav;
    }
    return t;
  }();
  auto v = static_cast<std::int32_t>(kind);
  return v >= 0 && v < 69 && by_kind[static_cast<std::size_t>(v)];
}

// Translates the two-character channel codes of the Gda and G2d dialects into ZVN channel numbers,
// so the rest of the load works on one numbering. Keys are upper case, and the caller raises its
// text to match. GS, DS, GW and BW map to channels without a row in zvn_channels: their lines are
// accepted but place nothing.
const std::unordered_map<std::string, int>& gda_channels() {
  static const std::unordered_map<std::string, int> table = [] {
    std::unordered_map<std::string, int> t = {
        {"TC", 0x03}, {"BL", 0x02}, {"GS", 0x29}, {"DS", 0x30}, {"FI", 0x53}, {"HH", 0x11}, {"SD", 0x12},
        {"BD", 0x13}, {"HT", 0x14}, {"LT", 0x15}, {"CY", 0x16}, {"GW", 0x28}, {"01", 0x01}, {"BW", 0xA8},
    };
    for (int i = 0; i < 8; ++i) {
      t[fmt::format("G{}", i)] = 0x20 + i;
      t[fmt::format("B{}", i)] = 0xA0 + i;
    }
    // Codes 02 to 20 (hex) are the sound-effect channels 62 to 69, 70 to 79, 80 to 89 and 90 to 92, in order.
    static constexpr std::array<int, 31> se_channels = {
        0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77,
        0x78, 0x79, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x90, 0x91, 0x92};
    for (std::size_t i = 0; i < se_channels.size(); ++i) t[fmt::format("{:02X}", i + 2)] = se_channels[i];
    return t;
  }();
  return table;
}

// The channels whose chips mark their WAV definition as background sound: the WAV-playing rows of
// zvn_channels without the drum channels 0x11 to 0x1C.
bool sets_wav_flags(int channel) {
  return channel == 0x01 || (channel >= 0x20 && channel <= 0x27) || (channel >= 0x61 && channel <= 0x69) ||
         (channel >= 0x70 && channel <= 0x79) || (channel >= 0x80 && channel <= 0x89) ||
         (channel >= 0x90 && channel <= 0x92) || (channel >= 0xA0 && channel <= 0xA7);
}

// ---- header commands ---------------------------------------------------------------------------------------

enum class Action {
  Title,
  Artist,
  Comment,
  PathWav,
  Wav,
  Panel,
  Pan,
  Volume,
  BaseBpm,
  Bpm,
  DLevel,
  Preview,
  PreImage,
  PreMovie,
  Avi,
  BgmWav,
  Background,
  ZvnVPlaySpeed,
  PartMemo,
};

// Keys are lower case and carry no number: load_line looks up the whole name first, then the name
// without its last two characters.
const std::unordered_map<std::string_view, Action>& header_commands() {
  static const std::unordered_map<std::string_view, Action> table = {
      {"title", Action::Title},
      {"artist", Action::Artist},
      {"comment", Action::Comment},
      {"path_wav", Action::PathWav},
      {"wav", Action::Wav},
      {"panel", Action::Panel},
      {"pan", Action::Pan},
      {"wavpan", Action::Pan},
      {"volume", Action::Volume},
      {"wavvol", Action::Volume},
      {"basebpm", Action::BaseBpm},
      {"bpm", Action::Bpm},
      {"dlevel", Action::DLevel},
      {"playlevel", Action::DLevel},
      {"preview", Action::Preview},
      {"preimage", Action::PreImage},
      {"premovie", Action::PreMovie},
      {"avi", Action::Avi},
      {"video", Action::Avi},
      {"bgmwav", Action::BgmWav},
      {"background", Action::Background},
      {"wall", Action::Background},
      {"zvnvplayspeed", Action::ZvnVPlaySpeed},
      {"partmemo", Action::PartMemo},
  };
  return table;
}

// ---- the load --------------------------------------------------------------------------------------------

struct ZvnLoadContext {
  ZscfScore score;
  std::vector<Chip> chips;
  // The name, prefix and value are views into the text copy held by load_from_text. They are set
  // anew for each command line and must not be kept beyond it.
  std::string_view name;
  std::string_view prefix;
  std::string_view value;
  // WAV numbers from #BGMWAV, without duplicates. They are applied in complete, so the #WAV line
  // may come later.
  std::vector<std::int32_t> bgm_wav_ids;
  /// Channel-08 chips (by index into `chips`) and the BPM number each refers to.
  std::vector<std::pair<std::size_t, std::int32_t>> pending_bpm_refs;
  // Pans (-100 to 100) and volumes (0 to 100) by WAV number, held back until complete so that they
  // reach chips placed before the #PAN or #VOLUME line as well.
  std::unordered_map<std::int32_t, std::int32_t> wav_pans;
  std::unordered_map<std::int32_t, std::uint32_t> wav_volumes;
  // Tempos by #BPM number; 0 is the plain #BPM, which sets the tempo at the start.
  std::unordered_map<std::int32_t, double> bpm_values;
  double base_bpm = 0.0;
  std::int64_t line_number = 0;
  // The number in the last two characters of the name, or -1 when they are no base-36 pair. The -1
  // fails valid_number, so a command that needs a number is refused.
  std::int32_t base36_suffix = -1;
  std::int32_t bar = 0;
  std::int32_t channel = 0;
  std::uint32_t resolution = kResolution;
  // The grid of the current channel line: load_channel_line steps the index, and make_chip derives
  // the position from both values.
  std::uint32_t object_count = 0;
  std::uint32_t object_index = 0;
  ZvnDialect dialect = ZvnDialect::Zvn;
  ChipCap cap;
  /// Lines that are no command at all: a file of random bytes has one per line, so only the first few are
  /// told one by one and the rest once at the end with their count; a file of nothing else is told as no chart.
  InvalidLines invalid;
  /// Lines that named a known command, or a bar and a channel.
  std::uint64_t chart_lines = 0;

  // Messages are passed with an open "[" at their end; the line number and the closing bracket are
  // added here.
  void action_error(std::string_view message) const { vxk::log::error(kTarget, "{}{}行]", message, line_number); }
};

// The range 01 to ZZ in base 36: ZZ is 35 * 36 + 35 = 1295. Zero is left out because the object
// "00" stands for an empty slot.
bool valid_number(std::int32_t n) { return n >= 1 && n <= 1295; }

// The real-number reading of header values and bar lengths: "," is a decimal mark too.
vxk::Result<double> read_real(std::string_view value) {
  auto number = parse_f64(replace_all(value, ",", "."));
  if (!number) {
    vxk::log::error(kTarget, "実数の取得に失敗しました。{}[{}]", number.error().message(), logged_text(value));
  }
  return number;
}

// Carries out one header command. A value that cannot be used is logged and the command dropped,
// which leaves whatever an earlier line set. Texts are copied out of the context, since its views
// end with the load.
void run_action(ZvnLoadContext& cx, Action action) {
  auto& score = cx.score;
  std::string value(cx.value);
  std::int32_t n = cx.base36_suffix;
  switch (action) {
    case Action::Title: score.title = value; return;
    case Action::Artist: score.artist = value; return;
    case Action::Comment: score.description = value; return;
    case Action::PathWav: score.path_wav = value; return;
    case Action::Preview: score.preview_sound = value; return;
    case Action::PreImage: score.preview_image = value; return;
    case Action::PreMovie: score.preview_movie = value; return;
    case Action::Background: score.background_image = value; return;
    case Action::Panel: return;
    case Action::Wav:
      if (!valid_number(n)) return cx.action_error("#WAV のWAV番号に 01～ZZ 以外の値が指定されています。[");
      // A repeated number replaces the whole definition, including flags that make_chip has set on
      // the earlier one.
      score.wav_list[n] = WavDefinition{value, 0.0, true, false};
      return;
    case Action::Pan: {
      if (!valid_number(n)) return cx.action_error("#PAN(WAVPAN) のWAV番号に 01～ZZ 以外の値が指定されています。[");
      auto pan = parse_i32(cx.value);
      if (!pan) return cx.action_error("#PAN(WAVPAN) のPAN値の取得に失敗しました。[");
      cx.wav_pans[n] = std::clamp(*pan, -100, 100);
      return;
    }
    case Action::Volume: {
      if (!valid_number(n)) return cx.action_error("#VOLUME(WAVVOL) のWAV番号に 01～ZZ 以外の値が指定されています。[");
      auto volume = parse_u32(cx.value);
      if (!volume) return cx.action_error("#VOLUME(WAVVOL) の値の取得に失敗しました。[");
      cx.wav_volumes[n] = std::min<std::uint32_t>(*volume, 100);
      return;
    }
    case Action::BaseBpm: {
      auto bpm = read_real(cx.value);
      // A base tempo that is not finite or out of all measure would make every tempo it feeds unusable.
      if (!bpm || !std::isfinite(*bpm) || *bpm >= kMaxBpm)
        return cx.action_error("#BASEBPM の値の取得に失敗しました。[");
      if (*bpm < 0.0) return cx.action_error("#BASEBPM の値に負数が指定されています。[");
      cx.base_bpm = *bpm;
      return;
    }
    case Action::Bpm: {
      // The last two letters of a plain "BPM" also read as a base-36 pair, so the suffix is not a
      // number here and is replaced by 0.
      if (ascii_lower(cx.name) == "bpm") n = 0;
      auto bpm = read_real(cx.value);
      // The comparison is negated so that NaN, which fails every comparison, is refused too. Zero
      // passes and gets its own message below.
      if (!bpm || !(*bpm >= 0.0 && *bpm < kMaxBpm)) return cx.action_error("#BPM のBPM値が不正です。[");
      if (*bpm == 0.0) return cx.action_error("#BPM のBPM値が 0 です。[");
      cx.bpm_values[n] = *bpm;
      return;
    }
    case Action::DLevel: {
      auto level = parse_f64(cx.value);
      // NaN has to be stopped here, because clamp would hand it through.
      if (!level || !std::isfinite(*level)) return cx.action_error("#DLEVEL(PLAYLEVEL) の値の取得に失敗しました。[");
      double v = std::clamp(*level, 1.0, 999.0);
      // Brings two- and three-digit levels to the scale below 10: 7 stays 7, 85 becomes 8.5 and
      // 780 becomes 7.8.
      if (v >= 10.0) v = v < 100.0 ? v / 10.0 : v / 100.0;
      score.level = v;
      return;
    }
    case Action::Avi:
      if (!valid_number(n)) return cx.action_error("#AVI のAVI番号に 01～ZZ 以外の値が指定されています。[");
      score.avi_list[n] = value;
      return;
    case Action::BgmWav: {
      auto id = parse_base36_pair(cx.value);
      if (!id) return cx.action_error("#BGMWAV の値の取得に失敗しました。[");
      if (!valid_number(*id)) return cx.action_error("#BGMWAV のWAV番号に 01～ZZ 以外の値が指定されています。[");
      if (std::find(cx.bgm_wav_ids.begin(), cx.bgm_wav_ids.end(), *id) == cx.bgm_wav_ids.end()) {
        cx.bgm_wav_ids.push_back(*id);
      }
      return;
    }
    case Action::ZvnVPlaySpeed: {
      auto speed = parse_f64(cx.value);
      if (!speed) return cx.action_error("#ZVNVPLAYSPEED の値の取得に失敗しました。[");
      score.viewer_play_speed = *speed;
      return;
    }
    case Action::PartMemo: {
      // The first comma has to follow exactly three characters, as in "012,Solo". Later commas
      // belong to the memo.
      auto comma = cx.value.find(',');
      if (comma == std::string_view::npos) return cx.action_error("#PARTMEMO にカンマ(,)がありません。[");
      if (comma != 3) return cx.action_error("#PARTMEMO の小節番号は3文字である必要があります。[");
      auto bar = parse_bar_number(cx.value.substr(0, 3));
      if (!bar) return cx.action_error("#PARTMEMO の小節番号の取得に失敗しました。[");
      score.part_memos[*bar] = std::string(cx.value.substr(comma + 1));
      return;
    }
  }
}

// Tells of a channel that cannot be read. The caller drops the line without adding it to
// chart_lines.
void invalid_channel(const ZvnLoadContext& cx, std::string_view channel_text) {
  vxk::log::error(kTarget, "チャンネル番号「{}」が不正です。[{}行]", logged_text(channel_text), cx.line_number);
}

// Stores the length of the current bar as a multiple of the normal one. Only the bar named is
// written here; complete carries the value on to later bars.
void load_bar_length(ZvnLoadContext& cx) {
  auto ratio = read_real(cx.value);
  // −∞ is below zero too: it must not slip past both checks and give every later chip a non-finite time.
  if (ratio && *ratio <= 0.0) {
    vxk::log::error(kTarget, "ch02 のパラメータ（小数長倍率）に 0 または負数を指定することはできません。[{}行目]",
                    cx.line_number);
    return;
  }
  // A length that is not finite or beyond the limit would generate beat lines without end.
  if (!ratio || !(*ratio <= kMaxBarLengthRatio)) {
    vxk::log::error(kTarget, "ch02 のパラメータ（小節長倍率）の値の取得に失敗しました。[{}行目]", cx.line_number);
    return;
  }
  cx.score.bar_length_ratios[cx.bar] = *ratio;
}

// Turns one object into a chip and applies what its channel means for the score. It reads the bar,
// channel and grid from the context, so load_channel_line must have set them first.
void make_chip(ZvnLoadContext& cx, const ChannelRow& row, std::int32_t number) {
  Chip chip;
  chip.kind = row.kind;
  chip.bar = cx.bar;
  chip.resolution = cx.resolution;
  // The object's share of the bar in 384 steps: the second of four objects, index 1, lands at 1 *
  // 384 / 4 = 96. The count is at least 1 here, since an empty line never enters the object loop.
  chip.position =
      vxk::sat_cast<std::uint32_t>(static_cast<double>(cx.object_index) * 384.0 / static_cast<double>(cx.object_count));
  chip.wav_id = number;
  chip.volume = 8;
  chip.visible = row.visible;

  auto& score = cx.score;
  if (sets_wav_flags(cx.channel)) {
    // Only a WAV defined on an earlier line is found. When several chips use the same WAV on these
    // channels, the last one decides the multi flag.
    if (auto it = score.wav_list.find(number); it != score.wav_list.end()) {
      it->second.multi = cx.channel == 0x01;
      it->second.bgm = true;
      // The first background chip with a known WAV names the score's main music; later ones leave
      // it alone.
      if (cx.channel == 0x01 && score.bgm.empty()) score.bgm = it->second.file_name;
    }
  } else if (cx.channel == 0x03) {
    // On channel 03 the object itself is the tempo, added to the base tempo known at this point. A
    // #BASEBPM further down does not change this chip.
    chip.bpm = number + cx.base_bpm;
  } else if (cx.channel == 0x08) {
    chip.bpm = 0.0;
    // The #BPM line may still follow, so the tempo is filled in by complete. The index noted is
    // the place this chip takes in the push_back below.
    cx.pending_bpm_refs.emplace_back(cx.chips.size(), number);
  } else if (cx.channel == 0x53) {
    // The fill-in channel has one table row for both ends: objects 2 and 4 mark the end, other
    // numbers the start.
    chip.kind = number == 2 || number == 4 ? ChipKind::FillInEnd : ChipKind::FillInStart;
  } else if (cx.channel == 0x54 || cx.channel == 0x5A) {
    if (auto it = score.avi_list.find(number); it != score.avi_list.end() && score.bgv.empty()) {
      score.bgv = it->second;
    }
  }
  cx.chips.push_back(chip);
}

// Reads a line whose name is three characters of bar and two of channel: "00211" is bar 002,
// channel 11. The value then holds two-character objects spread evenly over the bar.
void load_channel_line(ZvnLoadContext& cx) {
  auto bar = parse_bar_number(char_substring(cx.name, 0, 3));
  if (!bar) return;
  cx.bar = *bar;

  auto channel_text = char_substring(cx.name, 3, 5);
  if (cx.dialect == ZvnDialect::Gda || cx.dialect == ZvnDialect::G2d) {
    const auto& gda = gda_channels();
    std::string code(channel_text);
    for (auto& c : code) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    auto it = gda.find(code);
    if (it == gda.end()) return invalid_channel(cx, channel_text);
    cx.channel = it->second;
  } else {
    auto channel = parse_hex_pair(channel_text);
    if (!channel) return invalid_channel(cx, channel_text);
    cx.channel = *channel;
  }
  // A bar and a channel: a chart's line, whatever its objects hold.
  ++cx.chart_lines;

  // The value of this channel is one real number, not a list of objects, so it must branch off
  // before the value is cut into pairs.
  if (cx.channel == 0x02) return load_bar_length(cx);

  std::string objects = ascii_lower(cx.value);
  // Underscores only space the objects out. They have to go before counting, or they would shift
  // the grid: "01__02" holds two objects, not three.
  std::erase(objects, '_');
  cx.object_count = static_cast<std::uint32_t>(std::min<std::size_t>(char_count(objects) / 2, UINT32_MAX));
  const auto& row = zvn_channels()[static_cast<std::size_t>(cx.channel)];
  for (cx.object_index = 0; cx.object_index < cx.object_count; ++cx.object_index) {
    auto pair = std::string_view(objects).substr(2 * static_cast<std::size_t>(cx.object_index), 2);
    // An empty slot makes no chip but is still part of object_count, which keeps the others in
    // place: in "0001" the chip sits at half the bar.
    if (pair == "00") continue;
    // The cap is asked before the object is parsed. Channels without a row skip this check, so
    // their objects are still checked for faults though they place nothing.
    if (row && !cx.cap.admits(cx.chips.size())) continue;
    // Tempo objects are hexadecimal, the others base 36: "78" on channel 03 is 7 * 16 + 8 = 120.
    auto number = cx.channel == 0x03 ? parse_hex_pair(pair) : parse_base36_pair(pair);
    if (!number) {
      vxk::log::error(kTarget, "オブジェクトの記述に不正があります。[{}行目]", cx.line_number);
      // A faulty object ends the line; the chips already placed from it stay.
      return;
    }
    if (row) make_chip(cx, *row, *number);
  }
}

// The regular command pattern ^#\s*(.+?)[\s:]+(.*)$ with Unicode white space, matched by hand: the name is
// the shortest text (at least one character) followed by a run of white space or colons, and the leading
// white space gives back characters when nothing else matches.
struct CommandMatch {
  std::string_view name;
  std::string_view value;
};

bool is_separator(char32_t c) { return c == U':' || is_unicode_whitespace(c); }

// Returns nothing when no separator follows a name, so "#TITLE" alone is no command, while
// "#TITLE:" matches with an empty value.
std::optional<CommandMatch> match_command(std::string_view line) {
  if (line.empty() || line[0] != '#') return std::nullopt;
  // Candidate starts of the name, one after "#" and one after each leading white-space character.
  // They are tried from the last backwards, which mirrors how the pattern gives white space back.
  std::vector<std::size_t> name_starts = {1};
  for (std::size_t pos = 1; pos < line.size();) {
    auto [cp, len] = code_point_at(line, pos);
    if (!is_unicode_whitespace(cp)) break;
    pos += len;
    name_starts.push_back(pos);
  }
  for (auto start = name_starts.rbegin(); start != name_starts.rend(); ++start) {
    if (*start >= line.size()) continue;
    // The first character belongs to the name whatever it is, even a separator. With two spaces in
    // "#  A", the starts at "A" and at the second space find no separator; the one at the first
    // space gives the name " " and the value "A".
    std::size_t pos = *start + code_point_at(line, *start).second;
    while (pos < line.size()) {
      auto [cp, len] = code_point_at(line, pos);
      if (is_separator(cp)) {
        std::size_t value_start = pos;
        while (value_start < line.size()) {
          auto [sep, sep_len] = code_point_at(line, value_start);
          if (!is_separator(sep)) break;
          value_start += sep_len;
        }
        return CommandMatch{line.substr(*start, pos - *start), line.substr(value_start)};
      }
      pos += len;
    }
  }
  return std::nullopt;
}

// Sorts one raw line: skipped, invalid, header command or channel line. Header names are tried
// before bar and channel.
void load_line(ZvnLoadContext& cx, std::string_view raw) {
  ++cx.line_number;
  // The first two lines are passed over when they begin with "# ", so a marker or title note there
  // is neither run as a command nor counted as invalid.
  if (cx.line_number <= 2 && raw.size() >= 2 && raw[0] == '#' && raw[1] == ' ') return;
  // A ";" starts a comment wherever it stands, so no value can contain one.
  std::string_view line = trim_spaces(raw.substr(0, raw.find(';')));
  if (line.empty()) return;
  if (line[0] != '#') {
    cx.invalid.add(cx.line_number, [&] { return fmt::format("無効な行です。[{}]", logged_text(line)); });
    return;
  }
  auto match = match_command(line);
  if (!match) {
    cx.invalid.add(cx.line_number, [&] { return fmt::format("行が正規表現に適合しません。[{}]", logged_text(line)); });
    return;
  }
  cx.name = match->name;
  cx.value = match->value;
  // The context is reused for every line; without this reset a command lacking a number would take
  // that of the line before.
  cx.base36_suffix = -1;
  cx.prefix = cx.name;
  // Three characters are the least that leave a prefix after the pair is cut off. "WAV1A" gives
  // the prefix "WAV" and the number 1 * 36 + 10 = 46.
  if (cx.name.size() >= 3) {
    if (auto suffix = parse_base36_pair(cx.name.substr(cx.name.size() - 2))) {
      cx.base36_suffix = *suffix;
      cx.prefix = cx.name.substr(0, cx.name.size() - 2);
    }
  }
  const auto& commands = header_commands();
  // The whole name goes first because ordinary letters form base-36 pairs too: "WALL" would
  // otherwise be cut to "WA" and not be found.
  auto it = commands.find(ascii_lower(cx.name));
  if (it == commands.end()) it = commands.find(ascii_lower(cx.prefix));
  if (it != commands.end()) {
    ++cx.chart_lines;
    return run_action(cx, it->second);
  }
  // Bar and channel need five characters; a shorter name cannot hold both.
  if (cx.name.size() > 4) return load_channel_line(cx);
  cx.invalid.add(cx.line_number, [&] { return fmt::format("文字の長さが不足しています。[{}行]", cx.line_number); });
}

// After the last line: the initial tempo, bar lengths carried forward, beat and bar lines, tempo references,
// pans and volumes, then build and time.
ZscfScore complete(ZvnLoadContext& cx) {
  // The chips are moved, not rebuilt, so the indices in pending_bpm_refs now count in score.chips.
  // Anything added before step 6 has to go at the end of the list.
  auto& score = cx.score;
  auto& chips = score.chips;
  chips = std::move(cx.chips);

  // 1. Initial tempo, unless a tempo chip already opens bar 0.
  bool has_start_tempo = std::any_of(chips.begin(), chips.end(), [](const Chip& c) {
    return c.kind == ChipKind::BPM && c.bar == 0 && c.position == 0;
  });
  if (!has_start_tempo) {
    auto it = cx.bpm_values.find(0);
    Chip c;
    c.kind = ChipKind::BPM;
    // The plain #BPM sets the opening tempo, and 120 stands in when there is none.
    c.bpm = it != cx.bpm_values.end() ? it->second : 120.0;
    c.resolution = kResolution;
    c.volume = 8;
    chips.push_back(c);
  }

  // 2.
  std::int32_t last = 0;
  for (const auto& c : chips) last = std::max(last, c.bar);

  // 3. A length holds for its bar and every later bar up to the next change.
  double ratio = 1.0;
  for (std::int32_t bar = 0; bar <= last; ++bar) {
    if (auto it = score.bar_length_ratios.find(bar); it != score.bar_length_ratios.end()) ratio = it->second;
    // Every bar up to the last gets an entry of its own: with 0.75 set at bar 2 and the last chip
    // in bar 4, bars 2, 3 and 4 all hold 0.75.
    score.bar_length_ratios[bar] = ratio;
  }

  // 4. and 5. Beat lines, and bar lines one more than there are bars, closing the last one.
  score.bar_length_ratios[last + 1] = score.bar_length_ratio(last);
  append_beat_and_bar_lines(score, last, &cx.cap);
  // The report waits until the lines are added, because they are held to the same cap.
  cx.cap.report(kTarget, score.score_path);
  score.chips_refused = cx.cap.refused;

  // 6. Tempo references of channel 08.
  for (auto [index, number] : cx.pending_bpm_refs) {
    Chip& chip = chips[index];
    if (auto it = cx.bpm_values.find(number); it != cx.bpm_values.end()) {
      chip.bpm = cx.base_bpm + it->second;
      continue;
    }
    vxk::log::warn(kTarget, "定義されていない #BPM が参照されています。");
    // With a base tempo the undefined reference falls back to it. Without one the chip stops being
    // a tempo change, so that its tempo of 0 is not used.
    if (cx.base_bpm > 0.0)
      chip.bpm = cx.base_bpm;
    else
      chip.kind = ChipKind::Unknown;
  }
  cx.pending_bpm_refs.clear();

  // 7. Pan and volume of the chips that play a WAV.
  for (auto& chip : chips) {
    if (!kind_plays_wav(chip.kind)) continue;
    if (auto it = cx.wav_pans.find(chip.wav_id); it != cx.wav_pans.end()) chip.pan = it->second;
    if (auto it = cx.wav_volumes.find(chip.wav_id); it != cx.wav_volumes.end()) {
      // Scales 0 to 100 to the steps 1 to 8: 0 gives 1, 50 gives 4 + 1 = 5, and 100 would give 9
      // and is held at 8.
      float eighths = 8.0f * static_cast<float>(it->second) / 100.0f;
      chip.volume = std::min(static_cast<std::int32_t>(std::floor(eighths)) + 1, 8);
    }
  }

  // 8.
  for (auto n : cx.bgm_wav_ids) {
    if (auto it = score.wav_list.find(n); it != score.wav_list.end()) it->second.bgm = true;
  }

  // 9.
  for (auto [n, pan] : cx.wav_pans) {
    // The definition holds its pan as a fraction from -1 to 1, while chips keep the whole number
    // from -100 to 100.
    if (auto it = score.wav_list.find(n); it != score.wav_list.end()) it->second.pan = pan / 100.0;
  }

  // 10.
  score.add_bar_starts_and_time();
  // The score is a reference into the context, so without the move the whole chip list would be
  // copied. The context's score is spent afterwards.
  return std::move(score);
}

// The chart's folder as the resource folder starts out: "/" (the root) when the path has no parent. Made
// absolute: a relative folder would be joined to the chart's folder a second time when files are resolved.
std::string chart_folder_text(const std::filesystem::path& path) {
  // An empty path, as for text loaded without a file, also gives the root.
  if (path.empty() || path.relative_path().empty()) return std::string(1, '/');
  std::error_code ec;
  auto parent = path.parent_path();
  // A bare file name has an empty parent, which is kept as it is. If the absolute path cannot be
  // formed, the parent is used as given.
  auto absolute = parent.empty() ? parent : std::filesystem::absolute(parent, ec);
  return (ec ? parent : absolute).string();
}

}  // namespace

ZvnDialect dialect_by_extension(std::string_view lower_extension) {
  static const std::map<std::string_view, ZvnDialect> table = {
      {"zvn", ZvnDialect::Zvn}, {"gda", ZvnDialect::Gda}, {"g2d", ZvnDialect::G2d},
      {"bms", ZvnDialect::Bms}, {"bme", ZvnDialect::Bme},
  };
  auto it = table.find(lower_extension);
  // Unknown extensions are read as ZVN. Expects the extension in lower case and without its dot.
  return it == table.end() ? ZvnDialect::Zvn : it->second;
}

namespace score_zvn_loader {

ZscfScore load_from_text(std::string_view text, const std::filesystem::path& path, ZvnDialect dialect) {
  ZvnLoadContext cx;
  cx.score.score_path = path;
  // Only a starting value: a #PATH_WAV line replaces it.
  cx.score.path_wav = chart_folder_text(path);
  cx.dialect = dialect;
  // Dense charts hold about one chip for every three bytes of channel lines; reserving that much up front
  // spares the copies of a growing list.
  cx.chips.reserve(std::min(text.size() / 3, kMaxChips));

  // The context's views point into this copy, so it has to outlive the line loop. Tabs become
  // spaces because the trimming in load_line deals with spaces.
  std::string spaced(text);
  std::replace(spaced.begin(), spaced.end(), '\t', ' ');
  std::string_view rest = spaced;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a line break is still read; the empty rest then ends the loop.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    load_line(cx, line);
  }
  cx.invalid.log(kTarget, path, cx.chart_lines);
  const auto invalid_lines = cx.invalid.count;
  auto score = complete(cx);
  score.invalid_lines = invalid_lines;
  return score;
}

vxk::Result<ZscfScore> load_from_file(const std::filesystem::path& path, ZvnDialect dialect) {
  // The dialect has to be settled before the text is read, since it decides how channel codes are
  // understood.
  if (dialect == ZvnDialect::FromExtension) {
    dialect = dialect_by_extension(lower_extension(path));
  }
  auto text = read_chart_text(path);
  // An unreadable file is the one failure passed to the caller; faults inside the text are logged
  // and skipped.
  if (!text) return vxk::fail(std::move(text.error()));
  auto score = load_from_text(text->text, path, dialect);
  score.text_encoding = text->encoding;
  return score;
}

}  // namespace score_zvn_loader
}  // namespace zscformat::score::v007
