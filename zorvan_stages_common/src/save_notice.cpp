/*
 * Composes the notice at the foot of the screen about saves that failed, wait or came late and
 * about trouble with the sound output, and holds the one image that shows it. `update` gathers the
 * state of the save writer and the audio system, has the compose functions turn it into lines and
 * changes the image only when the text differs from the last one; `draw` then places that image. A
 * farewell text stored by `set_farewell` takes the place of all other lines. Saves are timed by
 * the steady clock and sound by the performance counter in seconds, so a time may only be compared
 * with one of its own clock.
 */
#include "save_notice.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

#include "data_folder_notice.hpp"

namespace zorvan_stages_common {

namespace {
constexpr std::string_view kTarget = "zorvan_stages_common::save_notice";
}  // namespace

std::optional<vxk::graphics::TextTexture2D> notice_image(const AppContext& context, float font_size,
                                                         std::uint32_t wrapping, vxk::graphics::SizeF limit) {
  // No graphics system and a failed creation look the same to the caller: no image. One that is
  // returned has its style but no text yet.
  if (!context.graphics_system) return std::nullopt;
  auto image = vxk::graphics::TextTexture2D::create(*context.graphics_system);
  if (!image) return std::nullopt;
  image->set_font_size(font_size);
  image->set_word_wrapping(wrapping);
  image->layout_limit = limit;
  image->set_text_color({1.0f, 0.92f, 0.55f, 1.0f});
  image->set_effect_color({0.0f, 0.0f, 0.0f, 1.0f});
  image->set_effect(1);
  return std::move(*image);
}

std::string with_words(const zorvan_resources::MessageCatalog& catalog, std::string_view language, std::string_view key,
                       std::string_view words) {
  std::string text(catalog.get_text(language, key));
  // `words` is itself a catalogue key, so the reason put into the sentence is translated as well.
  fill_in(text, "%WORDS%", catalog.get_text(language, words));
  return text;
}

// Failures and late writes disappear once older than `kFailureShown`; unwritten and held saves
// stay for as long as the status lists them. An empty result means there is nothing to show.
std::string SaveNotice::compose(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                                const zorvan_core::stored::SaveStatus& status,
                                std::chrono::steady_clock::time_point now) {
  std::string text;
  const auto line = [&](std::string_view head, std::string_view rest) {
    if (!text.empty()) text += '\n';
    fmt::format_to(std::back_inserter(text), "{} {}", head, rest);
  };
  // Relies on the failures being listed oldest first. If one name failed at 10 s and again at 14
  // s, the first entry finds the second behind it and is skipped, so only the reason from 14 s is
  // shown.
  for (auto it = status.failures.begin(); it != status.failures.end(); ++it) {
    const auto& failure = *it;
    if (now - failure.at > kFailureShown) continue;
    // A file that failed again is told once, by its latest failure.
    if (std::any_of(std::next(it), status.failures.end(),
                    [&](const auto& later) { return later.name == failure.name; }))
      continue;
    line(catalog.get_text(language, "保存できませんでした"),
         fmt::format("{} ({})", failure.name, catalog.get_text(language, failure.words)));
  }
  for (const auto& unwritten : status.unwritten) {
    line(with_words(catalog, language, "SAVE_書き込めないため保持しています", unwritten.words), unwritten.name);
  }
  for (const auto& written : status.written_late) {
    if (now - written.at > kFailureShown) continue;
    line(catalog.get_text(language, "SAVE_保持していた保存を書き込みました"), written.name);
  }
  // Only the name is shown; the reason is bound because the entry is a pair.
  for (const auto& [name, reason] : status.held) {
    line(catalog.get_text(language, "使用中のため空きしだい書き込みます"), name);
  }
  // Held and unwritten saves have lines of their own and their names can be among the pending ones
  // too, so this line waits until there are none of them. The `kSlow` limit keeps ordinary short
  // saves from flashing up.
  if (status.held.empty() && status.unwritten.empty() && !status.pending.empty() && status.oldest_wait >= kSlow) {
    std::string names;
    for (const auto& name : status.pending) {
      if (names.find(name) != std::string::npos) continue;
      if (!names.empty()) names += ", ";
      names += name;
    }
    line(catalog.get_text(language, "保存しています"), names);
  }
  return text;
}

namespace {

/// `text` without its running counts ("(3)").
std::string without_counts(std::string_view text) {
  // Works byte by byte, which is fine for UTF-8: the bytes of "(", ")" and the digits never occur
  // inside a longer character.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      // At least one digit and a closing bracket are required: "(12)" is dropped, while "()",
      // "(3a)" and a reason in words stay.
      if (j > i + 1 && j < text.size() && text[j] == ')') {
        // Moves to the closing bracket; the loop's own increment then steps past it.
        i = j;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

// Sorts the outstanding saves into those kept for the next start and those left unfinished, and
// words the text for them. `held_kept` decides which of the two the held saves belong to.
SaveNotice::Farewell SaveNotice::compose_farewell(const zorvan_resources::MessageCatalog& catalog,
                                                  std::string_view language,
                                                  const zorvan_core::stored::SaveStatus& status, bool held_kept,
                                                  std::chrono::steady_clock::time_point asked) {
  Farewell farewell;
  // What is neither held nor unwritten is unfinished: each held or unwritten entry takes one of the names.
  std::vector<std::string> rest = status.pending;
  // Removes one occurrence only. With pending {a, a, b} and one held a, the rest is {a, b}: the
  // second save of a is still unfinished. A name that is not pending changes nothing.
  const auto take = [&rest](const std::string& name) {
    if (const auto it = std::find(rest.begin(), rest.end(), name); it != rest.end()) rest.erase(it);
  };
  const auto add_name = [](std::string& list, const std::string& name) { list += (list.empty() ? "" : ", ") + name; };
  for (const auto& [name, reason] : status.held) {
    take(name);
    add_name(held_kept ? farewell.kept : farewell.unfinished, name);
  }
  // Taken out without being listed as unfinished, because each gets its own line below.
  for (const auto& unwritten : status.unwritten) take(unwritten.name);
  for (const auto& name : rest) add_name(farewell.unfinished, name);
  const auto add_line = [&farewell](std::string_view head, std::string_view names) {
    fmt::format_to(std::back_inserter(farewell.text), "{}{} {}", farewell.text.empty() ? "" : "\n", head, names);
  };
  if (!farewell.kept.empty())
    add_line(catalog.get_text(language, "保留した保存は次回の起動時に書き込みます"), farewell.kept);
  // Work that lives in memory only is never shown as kept: it ends with the program.
  for (const auto& unwritten : status.unwritten) {
    // `kept` picks the sentence: written at the next start, or lost.
    add_line(with_words(catalog, language,
                        unwritten.kept ? "QUIT_書き込めず次回の起動時に書き込みます" : "QUIT_書き込めず失われます",
                        unwritten.words),
             unwritten.name);
  }
  if (!farewell.unfinished.empty()) {
    add_line(catalog.get_text(language, "QUIT_保存が終わる前に終了します"), farewell.unfinished);
  }
  for (const auto& failure : status.failures) {
    // Leaves out failures from before the end was asked for; one at exactly `asked` is still told.
    if (failure.at < asked) continue;
    add_line(catalog.get_text(language, "保存できませんでした"),
             fmt::format("{} ({})", failure.name, catalog.get_text(language, failure.words)));
  }
  return farewell;
}

// Logs each outcome by its weight, a warning for what is written at the next start and an error
// for what is unfinished or lost, then stores the text for `update` to show. The context must have
// a message catalogue, which is used here without a test.
void SaveNotice::set_farewell(const AppContext& context, const zorvan_core::stored::SaveStatus& status, bool held_kept,
                              std::chrono::steady_clock::time_point asked) {
  Farewell farewell = compose_farewell(*context.message_catalog, context.locale_name, status, held_kept, asked);
  if (!farewell.kept.empty()) {
    vxk::log::warn(kTarget, "他のプログラムが使用中の保存を次回の起動時に書き込むよう残して終了します。[{}]",
                   farewell.kept);
  }
  if (!farewell.unfinished.empty()) {
    vxk::log::error(kTarget, "書き込みの終わらない保存を残して終了します。[{}]", farewell.unfinished);
  }
  for (const auto& unwritten : status.unwritten) {
    if (unwritten.kept) {
      vxk::log::warn(kTarget, "書き込めなかった保存を次回の起動時に書き込むよう残して終了します。[{}]", unwritten.name);
    } else {
      vxk::log::error(kTarget, "書き込めなかった保存を失って終了します。[{}]", unwritten.name);
    }
  }
  vxk::log::info(kTarget, "終了時の表示: {}", farewell.text);
  // Moved last, since the log line above still reads it. If the text is empty, `update` goes on
  // composing the ordinary notices.
  farewell_ = std::move(farewell.text);
}

std::string SaveNotice::compose_sound(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                                      const vxk::audio::AudioSystem::OutputBreaks& breaks, double now) {
  const double shown = std::chrono::duration<double>(kFailureShown).count();
  // `now` must come from the same clock as `last_at`, in seconds.
  if (breaks.count == 0 || now - breaks.last_at > shown) return {};
  const char* key = breaks.widens ? "音が途切れました" : "サウンドサーバーが音を途切れさせました";
  // The count stands alone in brackets, the form `without_counts` strips, so a rising count is not
  // logged as news.
  return fmt::format("{} ({})", catalog.get_text(language, key), breaks.count);
}

std::string SaveNotice::compose_buffer(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                                       const vxk::audio::AudioSystem::OutputBuffer& buffer, double told_at,
                                       double now) {
  const double shown = std::chrono::duration<double>(kFailureShown).count();
  // Negated on purpose: while `told_at` is NaN the comparison is false and the result is empty,
  // whereas `now - told_at > shown` would let the NaN through.
  if (buffer.widening() <= 0.0 || !(now - told_at <= shown)) return {};
  // Both lengths are in seconds: 0.0125 now against a setting of 0.01 reads "12.5 ms / 10.0 ms".
  return fmt::format("{} {:.1f} ms / {:.1f} ms", catalog.get_text(language, "音のバッファを長くしました"),
                     buffer.now * 1000.0, buffer.setting * 1000.0);
}

std::string SaveNotice::compose_output_loss(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                                            const vxk::audio::AudioSystem::OutputLoss& loss, double now) {
  // Shown without a time limit while the output is gone; only the news of its return below
  // expires. `at_start` separates an output that has not opened yet from one that was lost.
  if (loss.lost) {
    return std::string(
        catalog.get_text(language, loss.at_start ? "音の出力がまだありません" : "音の出力が失われました"));
  }
  const double shown = std::chrono::duration<double>(kFailureShown).count();
  if (loss.count == 0 || now - loss.back_at > shown) return {};
  return std::string(catalog.get_text(language, loss.at_start ? "音の出力を開きました" : "音の出力が戻りました"));
}

void SaveNotice::update(const AppContext& context) {
  // Returning here leaves the previous text and image as they are.
  if (!context.save_writer || !context.message_catalog || !context.graphics_system) return;
  std::string text = farewell_;
  if (farewell_.empty()) {
    const auto status = context.save_writer->status();
    const auto now = std::chrono::steady_clock::now();
    text = compose(*context.message_catalog, context.locale_name, status, now);
    // A save refused by a folder this session cannot write says again why nothing is kept (the folder's note
    // is read only then: this runs every frame).
    const bool refused = !status.unwritten.empty() || std::ranges::any_of(status.failures, [&](const auto& f) {
      return now - f.at <= kFailureShown;
    });
    if (const auto unwritable = refused ? zorvan_core::stored::data_folder::unwritable() : std::nullopt) {
      if (!text.empty()) text += '\n';
      text += data_folder_line(*context.message_catalog, context.locale_name, kNothingSavedKey, *unwritable);
    }
  }
  if (context.audio_system && farewell_.empty()) {
    const double now = vxk::timer::PerformanceCounter::now();
    const auto buffer = context.audio_system->output_buffer();
    // Set at the first widening seen and then kept, so later frames do not restart the time for
    // which the notice is shown.
    if (std::isnan(buffer_told_at_) && buffer.widening() > 0.0) buffer_told_at_ = now;
    // The order is that of the lines on screen: lost output, breaks, then the longer buffer. Empty
    // results add no line.
    for (const std::string& sound :
         {compose_output_loss(*context.message_catalog, context.locale_name, context.audio_system->output_loss(), now),
          compose_sound(*context.message_catalog, context.locale_name, context.audio_system->output_breaks(), now),
          compose_buffer(*context.message_catalog, context.locale_name, buffer, buffer_told_at_, now)}) {
      if (!sound.empty()) text = text.empty() ? sound : text + '\n' + sound;
    }
  }
  // The usual case in a frame: the image keeps its text and nothing is logged.
  if (text == text_) return;
  // A count going up is the same notice: told once for its cause.
  const bool news = without_counts(text) != without_counts(text_);
  // Has to follow the comparison above, which needs both the old and the new text.
  text_ = std::move(text);
  // What the foot of the screen says goes to the log as well (a player's report, a test of the program).
  if (!text_.empty() && news) vxk::log::info(kTarget, "画面下にお知らせします。{}", text_);
  if (text_.empty()) {
    image_.reset();
    return;
  }
  if (!image_) {
    auto image = notice_image(context, 26.0f, 0, SizeF{1800.0f, 400.0f});
    if (!image) return;  // logged by the text layer; the next change tries again
    image_.emplace(std::move(*image));
  }
  // Only hands over the text; the texture is brought up to date in `draw`, which needs its size.
  image_->set_text(text_);
}

void SaveNotice::draw(const AppContext& context, const RenderTargetWeak& render_target, std::optional<float> above) {
  if (!image_ || text_.empty() || !context.graphics_system) return;
  const auto target = render_target.lock();
  // A target that is gone just means no notice in this frame.
  if (!target) return;
  if (!image_->update_texture(*context.graphics_system)) return;
  const auto size = image_->layout_size();
  // `above` is a height measured from the top edge that the notice must stay over. On a target
  // 1080 high, 1000 leaves 80 below it, so the bottom edge goes 80 above the foot, or
  // `kBottomMargin` if that is more.
  const float bottom = above ? std::max(kBottomMargin, target->size.height - *above) : kBottomMargin;
  // Centred across the screen, its bottom edge `bottom` above the foot (the space is centred, y up).
  image_->transform.value =
      Matrix4x4::translation(0.0f, -target->size.height / 2.0f + bottom + size.height / 2.0f, 0.0f);
  static_cast<void>(image_->draw(*context.graphics_system, target.get(), nullptr));
}

}  // namespace zorvan_stages_common
