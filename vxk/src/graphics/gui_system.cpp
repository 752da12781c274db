#include "graphics/gui_system.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <backends/imgui_impl_opengl3.h>
#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/join_later.hpp"
#include "core/thread.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gpu_render_target.hpp"
#include "graphics/gpu_sampler.hpp"
#include "graphics/gpu_texture.hpp"
#include "graphics/graphics_system.hpp"
#include "graphics/gui_key_taps.hpp"
#include "graphics/gui_pad.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::graphics {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::gui_system";

// Sizes the program's dialogs use (body text, headings and buttons, the name field, list rows); the first is
// the default.
constexpr std::array kFontSizes{20.0f, 30.0f, 40.0f, 15.0f};

// Pictographs outside the basic plane, which the toolkit's 16-bit characters cannot name: each is drawn from
// the symbol font into the atlas under a stand-in of the private use area (U+E000 onwards, in this order).
constexpr std::array<char32_t, 7> kPictographs{0x1F3E0, 0x1F5B5, 0x1F5D0, 0x1F4E5, 0x1F3B5, 0x1F5BC, 0x1F39E};
constexpr char32_t kFirstStandIn = 0xE000;

// Seconds typed text waits at most for a text field that is taking the focus (while its dialog opens).
constexpr double kMaxTextHold = 1.0;

// Arrows, technical signs, box drawing, shapes, dingbats, supplemental arrows, full-width forms and the
// replacement character: what the dialogs show beyond kana and kanji, from the symbol font where the text
// font has no glyph.
constexpr ImWchar kSymbolRanges[] = {0x2190, 0x21FF, 0x2300, 0x23FF, 0x2500, 0x27BF, 0x2B00,
                                     0x2BFF, 0xFF00, 0xFFEF, 0xFFFD, 0xFFFD, 0};

// What the GUI keeps beside the toolkit's context: the text being composed with the input method (between
// frames), and where the last frame put its widgets.
struct GuiFrameState {
  std::string preedit;
  /// The clipboard's text of this run's paste event, until the text field takes it (the toolkit pastes on
  /// the key press, which may come a split frame later).
  std::optional<std::string> paste;
  /// What the toolkit was last handed to paste: it reads the text while the pointer stays valid.
  std::string pasted;
  /// What a copy or cut left for the desktop's clipboard.
  std::optional<std::string> copied;
  /// A copy or cut event came in this run: only then does the toolkit's copy reach the clipboard.
  bool copy_asked = false;
  struct Item {
    std::string text;
    std::string id;
    RectF rect;
    /// The keyboard's (or the kit's) focus is on it.
    bool focused = false;
  };
  std::vector<Item> items;
  /// Characters shown in this frame that the atlas has no glyph for.
  std::vector<ImWchar> missing;
  /// Played from the kit: as noted last, and as it was in the previous run.
  bool pad_driven = false;
  bool pad_driven_before = false;
  bool pad_ended = false;
  /// The kit's key events for the next run.
  std::vector<GuiEvent> pad_events;
  /// A text field held the keyboard in this run.
  bool text_field_keys = false;
  /// A text field the keyboard can type into was shown in this run (it may take the focus from the next keys).
  bool text_field_shown = false;
};

GuiFrameState* frame_state() { return static_cast<GuiFrameState*>(ImGui::GetIO().UserData); }

std::uint32_t read_be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Whether the bytes are a TrueType font with glyph outlines (the toolkit's rasteriser reads no other kind);
// the toolkit itself stops the program on bytes it cannot read.
bool is_truetype_font(std::span<const std::uint8_t> font) {
  if (font.size() < 12) return false;
  const std::uint32_t tag = read_be32(font, 0);
  if (tag != 0x00010000u && tag != 0x74727565u /* "true" */) return false;
  const std::size_t tables = (std::size_t{font[4]} << 8) | font[5];
  if (tables == 0 || 12 + tables * 16 > font.size()) return false;
  bool glyf = false, cmap = false, head = false, loca = false;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t entry = 12 + i * 16;
    const std::uint32_t t = read_be32(font, entry);
    const std::uint64_t offset = read_be32(font, entry + 8);
    const std::uint64_t length = read_be32(font, entry + 12);
    if (offset + length > font.size()) return false;
    glyf |= t == 0x676C7966u;
    cmap |= t == 0x636D6170u;
    head |= t == 0x68656164u;
    loca |= t == 0x6C6F6361u;
  }
  return glyf && cmap && head && loca;
}

// Kana, the common kanji, the symbols the dialogs use, and the characters met later that these lack.
ImVector<ImWchar> glyph_ranges(ImFontAtlas& atlas, std::span<const ImWchar> extra) {
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(atlas.GetGlyphRangesJapanese());
  builder.AddRanges(kSymbolRanges);
  for (const ImWchar c : extra) builder.AddChar(c);
  ImVector<ImWchar> ranges;
  builder.BuildRanges(&ranges);
  return ranges;
}

// The toolkit draws with y down from the top, GL puts row 0 at the bottom; our framebuffers keep the top row
// in row 0, so the painting is mirrored vertically before the renderer sees it (its scissors follow suit).
void mirror_vertically(ImDrawData& data) {
  const float mirror = 2.0f * data.DisplayPos.y + data.DisplaySize.y;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    ImDrawList* list = data.CmdLists[n];
    for (ImDrawVert& v : list->VtxBuffer) v.pos.y = mirror - v.pos.y;
    for (ImDrawCmd& cmd : list->CmdBuffer) {
      const float top = cmd.ClipRect.y;
      cmd.ClipRect.y = mirror - cmd.ClipRect.w;
      cmd.ClipRect.w = mirror - top;
    }
  }
}

bool changes_same_control(const GuiEvent& a, const GuiEvent& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == GuiEvent::Kind::PointerButton) return a.button == b.button;
  if (a.kind == GuiEvent::Kind::Key) return a.key == b.key;
  return false;
}

// Keys and typed text, which a text field or the focus takes in the order they came.
bool is_keyboard_entry(const GuiEvent& e) {
  return e.kind == GuiEvent::Kind::Key || e.kind == GuiEvent::Kind::Text ||
         (e.kind == GuiEvent::Kind::Ime && e.ime == GuiImeKind::Commit);
}

// The toolkit sees one state per frame: a button that changes twice within one frame's input (a click of press
// and release) is split over consecutive toolkit frames, so that no press is lost; each key change and each
// typed text gets a toolkit frame of its own, so that a move of the focus has taken effect before the next
// key presses the widget it reached.
std::vector<std::span<const GuiEvent>> split_into_frames(const std::vector<GuiEvent>& events) {
  std::vector<std::span<const GuiEvent>> frames;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const bool state_change = events[i].kind == GuiEvent::Kind::PointerButton || is_keyboard_entry(events[i]);
    if (!state_change) continue;
    for (std::size_t j = begin; j < i; ++j) {
      if (changes_same_control(events[j], events[i]) ||
          (is_keyboard_entry(events[i]) && is_keyboard_entry(events[j]))) {
        frames.emplace_back(events.data() + begin, i - begin);
        begin = i;
        break;
      }
    }
  }
  frames.emplace_back(events.data() + begin, events.size() - begin);
  return frames;
}

// Enter presses the focused widget as Space does (a text field being edited takes Enter itself), and a key that
// moves the focus or presses shows the focus, so that the first press acts on the widget the player sees.
void apply_key_model(ImGuiContext& g, std::span<const GuiEvent> frame) {
  bool enter = false;
  bool navigation = false;
  for (const GuiEvent& e : frame) {
    if (e.kind != GuiEvent::Kind::Key || !e.pressed) continue;
    navigation |= is_navigation_key(e.key);
    enter |= (e.key == GuiKey::Enter || e.key == GuiKey::KeypadEnter) && !e.modifiers.ctrl && !e.modifiers.alt;
  }
  if (navigation) g.NavDisableHighlight = false;
  const bool editing = g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
  if (enter && !editing) g.IO.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}

// No text field takes typed characters now. One that was asked for the keyboard's focus gets it a frame or
// two later (more while its window stays hidden to find its size, or when the dialog opens in this frame),
// and characters typed meanwhile would be lost.
bool no_text_field_editing(const ImGuiContext& g) { return g.ActiveId == 0 || g.InputTextState.ID != g.ActiveId; }

// The focus as one ring around the focused widget, dark inside and light outside, so that it stands out on the
// navy frame, the light lists, the gold buttons and a chosen entry's cyan alike (the toolkit's own thin cyan
// line is switched off in the style).
void draw_focus_ring(ImGuiContext& g) {
  if (g.NavDisableHighlight || g.NavId == 0 || !g.NavIdIsAlive || g.NavWindow == nullptr) return;
  ImGuiWindow* window = g.NavWindow;
  if (!window->WasActive && !window->Active) return;
  const ImRect item = ImGui::WindowRectRelToAbs(window, window->NavRectRel[g.NavLayer]);
  if (item.GetWidth() <= 0.0f || item.GetHeight() <= 0.0f) return;
  constexpr float kDark = 3.0f, kLight = 3.0f;
  ImDrawList* list = ImGui::GetForegroundDrawList(window->RootWindow);
  ImRect clip = window->OuterRectClipped;
  clip.Expand(kDark + kLight);
  list->PushClipRect(clip.Min, clip.Max, false);
  const float rounding = g.Style.FrameRounding;
  ImRect dark = item;
  dark.Expand(kDark * 0.5f);
  ImRect light = item;
  light.Expand(kDark + kLight * 0.5f);
  list->AddRect(light.Min, light.Max, IM_COL32(255, 255, 255, 255), rounding + kDark, 0, kLight);
  list->AddRect(dark.Min, dark.Max, IM_COL32(0, 0, 0, 255), rounding, 0, kDark);
  list->PopClipRect();
}

bool is_typed_text(const GuiEvent& e) {
  return e.kind == GuiEvent::Kind::Text || (e.kind == GuiEvent::Kind::Ime && e.ime == GuiImeKind::Commit);
}

void apply_modifiers(ImGuiIO& io, const GuiModifiers& m) {
  io.KeyCtrl = m.ctrl;
  io.KeyShift = m.shift;
  io.KeyAlt = m.alt;
  io.KeySuper = m.super;
}

void apply_event(ImGuiIO& io, const GuiEvent& e, GuiFrameState& state) {
  switch (e.kind) {
    case GuiEvent::Kind::PointerMoved: io.MousePos = ImVec2(e.x, e.y); break;
    case GuiEvent::Kind::PointerButton:
      io.MousePos = ImVec2(e.x, e.y);
      if (e.button < IM_ARRAYSIZE(io.MouseDown)) io.MouseDown[e.button] = e.pressed;
      apply_modifiers(io, e.modifiers);
      break;
    case GuiEvent::Kind::PointerGone: io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX); break;
    case GuiEvent::Kind::Scroll:
      io.MouseWheelH += e.x;
      io.MouseWheel += e.y;
      break;
    case GuiEvent::Kind::Key:
      io.KeysDown[static_cast<std::size_t>(e.key)] = e.pressed;
      apply_modifiers(io, e.modifiers);
      break;
    case GuiEvent::Kind::Text: io.AddInputCharactersUTF8(e.text.c_str()); break;
    case GuiEvent::Kind::Focus: io.AddFocusEvent(e.pressed); break;
    case GuiEvent::Kind::Ime:
      switch (e.ime) {
        case GuiImeKind::Enabled: break;
        case GuiImeKind::Preedit: state.preedit = e.text; break;
        case GuiImeKind::Commit:
          state.preedit.clear();
          if (!e.text.empty()) io.AddInputCharactersUTF8(e.text.c_str());
          break;
      }
      break;
    // The toolkit copies, cuts and pastes on the key press itself (Ctrl with C, X or V); these events say
    // that the desktop's clipboard takes part, and carry its text.
    case GuiEvent::Kind::Copy:
    case GuiEvent::Kind::Cut: state.copy_asked = true; break;
    case GuiEvent::Kind::Paste: state.paste = e.text; break;
  }
}

const char* clipboard_for_toolkit(void* user_data) {
  auto& state = *static_cast<GuiFrameState*>(user_data);
  if (!state.paste) return nullptr;
  state.pasted = std::move(*state.paste);
  state.paste.reset();
  return state.pasted.c_str();
}

void clipboard_from_toolkit(void* user_data, const char* text) {
  auto& state = *static_cast<GuiFrameState*>(user_data);
  if (state.copy_asked && text != nullptr) state.copied = std::string(text);
}

// A pictograph's place in the atlas and the scale it is drawn at.
struct PictographGlyph {
  int rect = -1;
  float scale = 0.0f;
  char32_t code = 0;
};

// The pixel height at which the symbol font's em is as large as the text font's em at `size`: fonts give their
// pixel height over different extents, and the symbols would otherwise come out smaller than the text.
float symbol_size(const stbtt_fontinfo& text, const stbtt_fontinfo& symbols, float size) {
  const auto em_per_height = [](const stbtt_fontinfo& f) {
    return stbtt_ScaleForPixelHeight(&f, 1.0f) / stbtt_ScaleForMappingEmToPixels(&f, 1.0f);
  };
  return size * em_per_height(text) / em_per_height(symbols);
}

// Reserves an atlas place for each pictograph at each size, placed on the line as the text font's glyphs are.
std::vector<PictographGlyph> reserve_pictographs(ImFontAtlas& atlas, const stbtt_fontinfo& text,
                                                 const stbtt_fontinfo& symbols) {
  std::vector<PictographGlyph> glyphs;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&text, &ascent, &descent, &gap);
  // Before the build the fonts know their sizes only through their configurations.
  for (const ImFontConfig& config : atlas.ConfigData) {
    if (config.MergeMode || config.DstFont == nullptr) continue;
    ImFont* f = config.DstFont;
    const float size = config.SizePixels;
    // The toolkit's own rounding of the line's ascent.
    const float line_ascent = std::floor(static_cast<float>(ascent) * stbtt_ScaleForPixelHeight(&text, size) + 1.0f);
    const float scale = stbtt_ScaleForPixelHeight(&symbols, symbol_size(text, symbols, size));
    for (std::size_t i = 0; i < kPictographs.size(); ++i) {
      const int code = static_cast<int>(kPictographs[i]);
      if (stbtt_FindGlyphIndex(&symbols, code) == 0) continue;
      int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      stbtt_GetCodepointHMetrics(&symbols, code, &advance, &bearing);
      stbtt_GetCodepointBitmapBox(&symbols, code, scale, scale, &x0, &y0, &x1, &y1);
      if (x1 <= x0 || y1 <= y0) continue;
      const int rect = atlas.AddCustomRectFontGlyph(
          f, static_cast<ImWchar>(kFirstStandIn + i), x1 - x0, y1 - y0, std::round(static_cast<float>(advance) * scale),
          ImVec2(static_cast<float>(x0), line_ascent + static_cast<float>(y0)));
      glyphs.push_back({rect, scale, kPictographs[i]});
    }
  }
  return glyphs;
}

// Draws the pictographs into their atlas places (after the atlas is built, before its pixels are uploaded).
void draw_pictographs(ImFontAtlas& atlas, const stbtt_fontinfo& symbols, std::span<const PictographGlyph> glyphs) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  if (pixels == nullptr) return;
  for (const auto& g : glyphs) {
    const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(g.rect);
    if (r == nullptr || !r->IsPacked()) continue;
    stbtt_MakeCodepointBitmap(&symbols, pixels + static_cast<std::size_t>(r->Y) * width + r->X, r->Width, r->Height,
                              width, g.scale, g.scale, static_cast<int>(g.code));
  }
}

}  // namespace

void set_gui_pad_events(GuiSystem& gui, std::vector<GuiEvent> events) {
  ImGui::SetCurrentContext(&gui.context());
  if (auto* state = frame_state()) state->pad_events = std::move(events);
}

void note_gui_pad_use(GuiSystem& gui, bool from_pad) {
  ImGui::SetCurrentContext(&gui.context());
  if (auto* state = frame_state()) state->pad_driven = from_pad;
}

bool gui_item_focused(const GuiSystem& gui, std::string_view name) {
  ImGui::SetCurrentContext(&gui.context());
  const auto* state = frame_state();
  if (state == nullptr) return false;
  for (const auto& item : state->items) {
    if (item.focused) return item.id == name || item.text == name;
  }
  return false;
}

std::string gui_focused_item(const GuiSystem& gui) {
  ImGui::SetCurrentContext(&gui.context());
  const auto* state = frame_state();
  if (state == nullptr) return {};
  for (const auto& item : state->items) {
    if (item.focused) return item.id.empty() ? item.text : item.id;
  }
  return {};
}

bool gui_pad_driven(ImGuiContext& context) {
  ImGui::SetCurrentContext(&context);
  const auto* state = frame_state();
  return state != nullptr && state->pad_driven;
}

bool gui_pad_ended(ImGuiContext& context) {
  ImGui::SetCurrentContext(&context);
  const auto* state = frame_state();
  return state != nullptr && state->pad_ended;
}

std::string_view gui_ime_preedit(ImGuiContext& context) {
  ImGui::SetCurrentContext(&context);
  const auto* state = frame_state();
  return state != nullptr ? std::string_view(state->preedit) : std::string_view();
}

void gui_note_item(ImGuiContext& context, std::string_view text, std::string_view id) {
  ImGui::SetCurrentContext(&context);
  auto* state = frame_state();
  if (state == nullptr) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const ImGuiID nav = context.NavId;
  state->items.push_back(
      {std::string(text), std::string(id), RectF{min.x, min.y, max.x, max.y}, nav != 0 && nav == ImGui::GetItemID()});
}

void gui_note_text_field_keys(ImGuiContext& context) {
  ImGui::SetCurrentContext(&context);
  if (auto* state = frame_state()) state->text_field_keys = true;
}

void gui_note_text_field_shown(ImGuiContext& context) {
  ImGui::SetCurrentContext(&context);
  if (auto* state = frame_state()) state->text_field_shown = true;
}

std::string gui_display_text(std::string_view text) {
  // Only four-byte sequences name characters outside the basic plane.
  if (std::none_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xF8) == 0xF0; })) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if ((lead & 0xF8) == 0xF0 && i + 3 < text.size()) {
      const char32_t code = (char32_t{lead & 0x07u} << 18) |
                            (char32_t{static_cast<unsigned char>(text[i + 1]) & 0x3Fu} << 12) |
                            (char32_t{static_cast<unsigned char>(text[i + 2]) & 0x3Fu} << 6) |
                            (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
      const auto at = std::find(kPictographs.begin(), kPictographs.end(), code);
      if (at != kPictographs.end()) {
        const char32_t stand_in = kFirstStandIn + static_cast<char32_t>(at - kPictographs.begin());
        out.push_back(static_cast<char>(0xE0 | (stand_in >> 12)));
        out.push_back(static_cast<char>(0x80 | ((stand_in >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (stand_in & 0x3F)));
        i += 4;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

struct GuiSystem::Impl {
  /// The context's fonts: its own object, so that a thread may build it before the context uses it.
  std::unique_ptr<ImFontAtlas> atlas = std::make_unique<ImFontAtlas>();
  ImGuiContext* context = nullptr;
  GuiFrameState state;
  std::span<const std::uint8_t> font;
  std::span<const std::uint8_t> symbols;
  stbtt_fontinfo font_info{};
  stbtt_fontinfo symbol_info{};
  bool use_symbols = false;
  /// Characters added to the atlas since it was first built, and those no font has.
  std::vector<ImWchar> extra;
  std::vector<ImWchar> unavailable;
  ImVector<ImWchar> ranges;

  bool build_atlas();
  bool has_glyph(ImWchar c) const;
  /// Adds the frame's missing characters that a font has; true when the atlas must be built again.
  bool take_missing();
  bool renderer = false;
  RwLockEx<GuiRawInput> raw_input;
  std::optional<double> last_time;
  /// When a frame last had something to paint.
  std::optional<std::chrono::steady_clock::time_point> last_shown;
  GuiKeyTaps key_taps;
  /// Whether a GUI frame ran with the stored input (none runs while no dialog is shown).
  bool input_taken = true;
  /// The components of the last run: other ones (a dialog opened anew) start without the focus of the old.
  std::vector<const void*> components;
  /// Text typed while a text field was taking the focus, for the next run; since when it waits.
  std::vector<GuiEvent> held_text;
  std::optional<double> held_since;
  /// The background build of the atlas: its thread, and its outcome once it has one.
  enum class Build : std::uint8_t { Running, Done, Failed };
  std::thread builder;
  std::atomic<Build> build{Build::Done};
  /// The atlas is built and uploaded: frames draw.
  bool fonts_ready = false;
  /// The atlas's texture, one byte a texel (the renderer's own takes four), and the device that deletes it.
  GLuint font_texture = 0;
  std::shared_ptr<GlDevice> gl;
  bool build_failure_logged = false;

  /// Uploads the atlas a background build made once it is done; false while it is not. Never waits.
  Result<bool> take_built_fonts(const RwLockEx<GraphicsSystem>& graphics);
  /// Puts the built atlas's pixels into the GUI's texture in place of the renderer's and lets go of the
  /// pixels (GL thread, after the renderer's device objects are made).
  Result<void> upload_font_texture();

  ~Impl() {
    // The builder only reads the fonts and writes the atlas; its outcome is not awaited any longer.
    join_thread(builder);
    if (context == nullptr) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    if (font_texture != 0 && gl) gl->release(GlDevice::Kind::Texture, font_texture);
    if (renderer) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous == context ? nullptr : previous);
  }
};

Result<bool> GuiSystem::Impl::take_built_fonts(const RwLockEx<GraphicsSystem>& graphics) {
  if (fonts_ready) return true;
  const Build state = build.load(std::memory_order_acquire);
  if (state == Build::Running) return false;
  // Done or failed: the thread is at its end; it is collected elsewhere, since the caller holds the GUI's lock.
  join_later(std::move(builder));
  if (state == Build::Failed) {
    if (!build_failure_logged) log::error(kTarget, "ImFontAtlas::Build: フォントを読み込めません。");
    build_failure_logged = true;
    return fail(hresult::E_FAIL, "ImFontAtlas::Build: フォントを読み込めません。");
  }
  const auto g = graphics.read();
  auto made = g->with_multithread_lock([&](ImmediateContext&) -> Result<void> {
    ImGui::SetCurrentContext(context);
    if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) {
      return fail(hresult::E_FAIL, "ImGui_ImplOpenGL3_CreateDeviceObjects: false");
    }
    return upload_font_texture();
  });
  if (!made) return Unexpected(std::move(made).error());
  fonts_ready = true;
  return true;
}

Result<void> GuiSystem::Impl::upload_font_texture() {
  ImFontAtlas& fonts = *atlas;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  fonts.GetTexDataAsAlpha8(&pixels, &width, &height);
  if (pixels == nullptr || width <= 0 || height <= 0)
    return fail(hresult::E_FAIL, "ImFontAtlas::GetTexDataAsAlpha8: None");
  // The renderer's texture holds the same white glyphs as four bytes a texel; this one is sampled alike.
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  if (font_texture != 0) gl->release(GlDevice::Kind::Texture, font_texture);
  font_texture = 0;
  GLint bound = 0;
  GLint alignment = 4;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGenTextures(1, &font_texture);
  glBindTexture(GL_TEXTURE_2D, font_texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const GLint white_with_alpha[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  if (const std::string error = take_gl_error(); !error.empty()) {
    return fail(hresult::E_FAIL, fmt::format("glTexImage2D: {}", error));
  }
  gl->count_upload(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  fonts.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(font_texture)));
  // On the GPU the pixels are not needed again: a new character builds the atlas anew.
  fonts.ClearTexData();
  return {};
}

bool GuiSystem::Impl::has_glyph(ImWchar c) const {
  return stbtt_FindGlyphIndex(&font_info, c) != 0 || (use_symbols && stbtt_FindGlyphIndex(&symbol_info, c) != 0);
}

bool GuiSystem::Impl::take_missing() {
  bool added = false;
  for (const ImWchar c : state.missing) {
    if (std::find(extra.begin(), extra.end(), c) != extra.end()) continue;
    if (std::find(unavailable.begin(), unavailable.end(), c) != unavailable.end()) continue;
    if (has_glyph(c)) {
      extra.push_back(c);
      added = true;
    } else {
      unavailable.push_back(c);
    }
  }
  state.missing.clear();
  return added;
}

bool GuiSystem::Impl::build_atlas() {
  ImFontAtlas& atlas = *this->atlas;
  atlas.Clear();
  // The atlas is as high as its glyphs need, not the next power of two (it is uploaded as 32-bit pixels).
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  ranges = glyph_ranges(atlas, extra);
  for (const float size : kFontSizes) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the caller's bytes live as long as the program
    // Thousands of kanji at four sizes: no oversampling keeps the atlas small and quick to build.
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.PixelSnapH = true;
    std::strncpy(config.Name, "ja", sizeof config.Name - 1);
    // The atlas only reads the bytes, whatever its signature says.
    atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(font.data()), static_cast<int>(font.size()), size, &config,
                               ranges.Data);
    if (use_symbols) {
      ImFontConfig merged = config;
      merged.MergeMode = true;
      atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(symbols.data()), static_cast<int>(symbols.size()),
                                 symbol_size(font_info, symbol_info, size), &merged, ranges.Data);
    }
  }
  // The atlas keeps a copy of the font's bytes for every size it was given, though it only reads them (again
  // when it grows): each size reads the caller's bytes instead, which live as long as the program.
  for (ImFontConfig& config : atlas.ConfigData) {
    if (!config.FontDataOwnedByAtlas) continue;
    const std::span<const std::uint8_t> own = config.FontDataSize == static_cast<int>(font.size()) ? font : symbols;
    if (own.size() != static_cast<std::size_t>(config.FontDataSize) ||
        std::memcmp(own.data(), config.FontData, own.size()) != 0) {
      continue;
    }
    IM_FREE(config.FontData);
    config.FontData = const_cast<std::uint8_t*>(own.data());
    config.FontDataOwnedByAtlas = false;
  }
  std::vector<PictographGlyph> pictographs;
  if (use_symbols) pictographs = reserve_pictographs(atlas, font_info, symbol_info);
  if (!atlas.Build()) return false;
  if (use_symbols) draw_pictographs(atlas, symbol_info, pictographs);
  return true;
}

void gui_note_text(ImGuiContext& context, std::string_view text) {
  ImGui::SetCurrentContext(&context);
  auto* state = frame_state();
  const ImFont* font = ImGui::GetFont();
  if (state == nullptr || font == nullptr) return;
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  while (at < end) {
    unsigned int c = 0;
    const int length = ImTextCharFromUtf8(&c, at, end);
    if (length <= 0) break;
    at += length;
    if (c < 0x80 || c > 0xFFFF) continue;
    const auto glyph = static_cast<ImWchar>(c);
    if (font->FindGlyphNoFallback(glyph) == nullptr &&
        std::find(state->missing.begin(), state->missing.end(), glyph) == state->missing.end()) {
      state->missing.push_back(glyph);
    }
  }
}

GuiSystem::GuiSystem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GuiSystem::GuiSystem(GuiSystem&&) noexcept = default;
GuiSystem& GuiSystem::operator=(GuiSystem&&) noexcept = default;
GuiSystem::~GuiSystem() = default;

Result<GuiSystem> GuiSystem::create(const RwLockEx<GraphicsSystem>& graphics, std::span<const std::uint8_t> font,
                                    std::span<const std::uint8_t> symbols, GuiFontBuild font_build) {
  auto impl = std::make_unique<Impl>();
  impl->context = ImGui::CreateContext(impl->atlas.get());
  ImGui::SetCurrentContext(impl->context);
  ImGuiIO& io = ImGui::GetIO();
  io.UserData = &impl->state;
  // Nothing of the GUI's own state is written to disk.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  // The desktop's clipboard comes and goes through the copy, cut and paste events, never from this thread.
  io.ClipboardUserData = &impl->state;
  io.GetClipboardTextFn = &clipboard_for_toolkit;
  io.SetClipboardTextFn = &clipboard_from_toolkit;
  // Arrows move the focus between widgets, Space presses, Escape backs out: dialogs work without a mouse (a
  // drum kit's menu actions arrive as these keys).
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;

  if (!is_truetype_font(font) ||
      stbtt_InitFont(&impl->font_info, font.data(), stbtt_GetFontOffsetForIndex(font.data(), 0)) == 0) {
    log::error(kTarget, "ImFontAtlas::AddFontFromMemoryTTF: TrueType フォントではありません。");
    return fail(hresult::E_INVALIDARG, "ImFontAtlas::AddFontFromMemoryTTF: TrueType フォントではありません。");
  }
  impl->font = font;
  // A symbol font that is not TrueType is left out (its glyphs then show as the replacement mark).
  impl->use_symbols =
      !symbols.empty() && is_truetype_font(symbols) &&
      stbtt_InitFont(&impl->symbol_info, symbols.data(), stbtt_GetFontOffsetForIndex(symbols.data(), 0)) != 0;
  if (impl->use_symbols) impl->symbols = symbols;
  if (!symbols.empty() && !impl->use_symbols) log::warn(kTarget, "記号フォントが TrueType ではないため使いません。");
  const bool now = font_build == GuiFontBuild::Now;
  if (now && !impl->build_atlas()) {
    log::error(kTarget, "ImFontAtlas::Build: フォントを読み込めません。");
    return fail(hresult::E_INVALIDARG, "ImFontAtlas::Build: フォントを読み込めません。");
  }

  auto made = [&]() -> Result<void> {
    const auto g = graphics.read();
    return g->with_multithread_lock([&](ImmediateContext&) -> Result<void> {
      if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return fail(hresult::E_FAIL, "ImGui_ImplOpenGL3_Init: false");
      impl->renderer = true;
      impl->gl = g->gl();
      // The device objects take the atlas's pixels: made with the first frame after a background build.
      if (!now) return {};
      if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) {
        return fail(hresult::E_FAIL, "ImGui_ImplOpenGL3_CreateDeviceObjects: false");
      }
      return impl->upload_font_texture();
    });
  }();
  if (!made) {
    log::error(kTarget, "{}", made.error().message());
    log::error(kTarget, "GUI レンダラーの作成に失敗しました。");
    return Unexpected(std::move(made).error());
  }
  ImGui::SetCurrentContext(nullptr);
  impl->fonts_ready = now;
  if (!now) {
    impl->build = Impl::Build::Running;
    Impl* building = impl.get();
    auto thread = spawn_thread("gui_fonts", [building] {
      building->build.store(building->build_atlas() ? Impl::Build::Done : Impl::Build::Failed,
                            std::memory_order_release);
    });
    if (!thread) {
      // No thread to spare: built here, as without a background build.
      impl->build = impl->build_atlas() ? Impl::Build::Done : Impl::Build::Failed;
    } else {
      impl->builder = std::move(*thread);
    }
  }
  return GuiSystem(std::move(impl));
}

bool GuiSystem::fonts_ready() const { return impl_->fonts_ready; }

bool GuiSystem::text_field_has_keys() const { return impl_->input_taken && impl_->state.text_field_keys; }

void GuiSystem::set_raw_input(GuiRawInput input) {
  auto stored = impl_->raw_input.write();
  // Input no GUI frame ran with still lets go of its keys: a release lost between two dialogs would leave its
  // key repeating in the next one.
  if (!std::exchange(impl_->input_taken, false)) impl_->key_taps.take_releases(stored->events);
  *stored = std::move(input);
}

ImGuiContext& GuiSystem::context() const { return *impl_->context; }

std::optional<std::string> GuiSystem::take_copied_text() { return std::exchange(impl_->state.copied, std::nullopt); }

std::optional<std::chrono::steady_clock::time_point> GuiSystem::last_shown() const { return impl_->last_shown; }

std::optional<RectF> GuiSystem::item_rect(std::string_view name) const {
  for (const auto& item : impl_->state.items) {
    if (item.id == name || item.text == name) return item.rect;
  }
  return std::nullopt;
}

Result<void> GuiSystem::run(const RwLockEx<GraphicsSystem>& graphics, std::span<const GuiComponentRef> components) {
  auto ready = impl_->take_built_fonts(graphics);
  if (!ready) return Unexpected(std::move(ready).error());
  if (!*ready) return {};
  ImGui::SetCurrentContext(impl_->context);
  ImGuiIO& io = ImGui::GetIO();
  // Read before the input's lock: the graphics system's lock comes after it only once it is released.
  const SizeF design = graphics.read()->design_size_value();
  {
    const auto input = impl_->raw_input.read();
    const RectF screen = input->screen_rect.value_or(RectF{0, 0, design.width, design.height});
    io.DisplaySize = ImVec2(screen.right - screen.left, screen.bottom - screen.top);
    double delta = 1.0 / 60.0;
    if (input->time && impl_->last_time && *input->time > *impl_->last_time) delta = *input->time - *impl_->last_time;
    if (input->time) impl_->last_time = input->time;

    // A paste or copy belongs to the key press of the same input; the next input starts without one.
    impl_->state.paste.reset();
    impl_->state.copy_asked = false;
    auto& state = impl_->state;
    state.text_field_keys = false;
    state.text_field_shown = false;
    state.pad_ended = state.pad_driven_before && !state.pad_driven;
    state.pad_driven_before = state.pad_driven;
    // A dialog opened anew starts with no focus and no widget active: the focus its last showing had, or
    // another dialog's, would take the key that opened it.
    std::vector<const void*> shown;
    shown.reserve(components.size());
    for (const auto& component : components) shown.push_back(component.identity());
    if (shown != impl_->components) {
      ImGui::FocusWindow(nullptr);
      ImGui::ClearActiveID();
      impl_->key_taps.hold_back();
      impl_->components = std::move(shown);
    }
    // Text held back from the last run comes first.
    std::vector<GuiEvent> events = std::exchange(impl_->held_text, {});
    events.insert(events.end(), input->events.begin(), input->events.end());
    events.insert(events.end(), state.pad_events.begin(), state.pad_events.end());
    state.pad_events.clear();
    const double now = input->time.value_or(timer::PerformanceCounter::now());
    events = impl_->key_taps.take(events, now, input->modifiers);
    impl_->input_taken = true;
    const auto frames = split_into_frames(events);
    for (std::size_t f = 0; f < frames.size(); ++f) {
      // Extra toolkit frames of a split input take no time of their own.
      io.DeltaTime = static_cast<float>(f == 0 ? delta : 1e-4);
      // Typed while no text field is editing: kept for the next runs, for a field that is taking the focus (a
      // second at most: with no such field the characters have nowhere to go).
      const bool hold_text =
          (!impl_->held_since || now - *impl_->held_since < kMaxTextHold) && no_text_field_editing(*impl_->context);
      for (const GuiEvent& e : frames[f]) {
        if (hold_text && is_typed_text(e)) {
          impl_->held_text.push_back(e);
          continue;
        }
        apply_event(io, e, impl_->state);
      }
      if (f + 1 == frames.size()) apply_modifiers(io, input->modifiers);
      apply_key_model(*impl_->context, frames[f]);
      impl_->state.items.clear();
      ImGui::NewFrame();
      for (const auto& component : components) component.ui(*impl_->context);
      draw_focus_ring(*impl_->context);
      ImGui::Render();
    }
    // Characters held back wait for a field that takes the focus; in a dialog with none (the input assignment
    // listens to the keys themselves) they go nowhere and keep nothing from the drums.
    if (!no_text_field_editing(*impl_->context) || (!impl_->held_text.empty() && state.text_field_shown)) {
      state.text_field_keys = true;
    }
    if (impl_->held_text.empty()) {
      impl_->held_since.reset();
    } else if (!impl_->held_since) {
      impl_->held_since = now;
    }
  }

  ImDrawData* data = ImGui::GetDrawData();
  if (data != nullptr && data->Valid && data->TotalVtxCount > 0) impl_->last_shown = std::chrono::steady_clock::now();
  const auto g = graphics.read();
  return g->with_multithread_lock([&](ImmediateContext& context) -> Result<void> {
    if (!context.gl().alive()) {
      log::error(kTarget, "GlDevice::context: None");
      return fail(hresult::E_POINTER, "GlDevice::context: None");
    }
    const auto back_buffer = upgrade_weak_or_panic(g->back_buffer());
    if (!back_buffer->render_target || !back_buffer->render_target->bind()) {
      log::error(kTarget, "GpuRenderTarget::bind: None");
      return fail(hresult::E_POINTER, "GpuRenderTarget::bind: None");
    }
    if (data != nullptr && data->Valid) {
      mirror_vertically(*data);
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplOpenGL3_RenderDrawData(data);
    }
    // Characters this frame showed without a glyph get theirs from the next frame on: the atlas is built
    // again (once per new character, between frames) and uploaded anew.
    if (impl_->take_missing()) {
      ImGui::GetIO().FontDefault = nullptr;
      if (!impl_->build_atlas()) {
        log::error(kTarget, "ImFontAtlas::Build: フォントを読み込めません。");
        return fail(hresult::E_FAIL, "ImFontAtlas::Build: フォントを読み込めません。");
      }
      if (auto uploaded = impl_->upload_font_texture(); !uploaded) return uploaded;
    }
    return {};
  });
}

}  // namespace vxk::graphics
