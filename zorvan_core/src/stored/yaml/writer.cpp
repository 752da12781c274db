/*
 * Builds a YAML document in memory by turning each call into a libyaml event, with the output
 * collected in one string. Creating a writer already opens the stream and the document, so the
 * caller goes straight to the values. Inside a mapping, names and values must alternate, and each
 * begin needs its matching end. No call in between reports an error: the first failure is
 * remembered, later events are dropped, and `finish` returns either that failure or the whole
 * text.
 */
#include "stored/yaml/writer.hpp"

#include <optional>

#include <fmt/format.h>
#include <yaml.h>

#include "stored/yaml/scalar.hpp"

namespace zorvan_core::stored::yaml {
namespace {

// libyaml calls this with each filled buffer; `data` is the string registered in the constructor,
// and returning 1 reports success.
int append_output(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

}  // namespace

// libyaml holds the addresses of `out` and `emitter` once set up, so this object must stay where
// it was made; hence no copying.
struct Writer::Emitter {
  yaml_emitter_t emitter{};
  std::string out;
  std::optional<vxk::Error> failure;
  // Stays false when initialisation failed, so the destructor does not delete an emitter that was
  // never set up.
  bool ready = false;

  Emitter() {
    ready = yaml_emitter_initialize(&emitter) != 0;
    if (!ready) {
      failure = vxk::Error(vxk::hresult::E_FAIL, "the YAML writer cannot be created");
      return;
    }
    yaml_emitter_set_output(&emitter, append_output, &out);
    // Characters outside ASCII are written as themselves, not as escapes.
    yaml_emitter_set_unicode(&emitter, 1);
    yaml_emitter_set_indent(&emitter, 2);
    // No folding of long texts: a line holds one whole scalar.
    yaml_emitter_set_width(&emitter, -1);
    yaml_event_t ev;
    yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING);
    emit(ev);
    // The final 1 makes the document start implicit: no `---` line is written.
    yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1);
    emit(ev);
  }
  ~Emitter() {
    if (ready) yaml_emitter_delete(&emitter);
  }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  // Emits an initialised event (the emitter takes it over); the first failure is kept.
  void emit(yaml_event_t& ev) {
    if (failure) {
      // The emitter will not take this event, so its memory has to be freed here.
      yaml_event_delete(&ev);
      return;
    }
    if (!yaml_emitter_emit(&emitter, &ev)) {
      failure = vxk::Error(vxk::hresult::E_FAIL, emitter.problem ? emitter.problem : "the YAML writer failed");
    }
  }

  void scalar(std::string_view value, yaml_scalar_style_t style) {
    yaml_event_t ev;
    // Copies the bytes, so `value` need only live through this call, and fails on invalid UTF-8.
    // The two 1s let both plain and quoted forms go without a tag.
    if (!yaml_scalar_event_initialize(&ev, nullptr, nullptr,
                                      reinterpret_cast<yaml_char_t*>(const_cast<char*>(value.data())),
                                      static_cast<int>(value.size()), 1, 1, style)) {
      if (!failure) failure = vxk::Error(vxk::hresult::E_FAIL, "the YAML writer cannot hold a scalar");
      return;
    }
    emit(ev);
  }

  void sequence_start(yaml_sequence_style_t style) {
    yaml_event_t ev;
    yaml_sequence_start_event_initialize(&ev, nullptr, nullptr, 1, style);
    emit(ev);
  }
  void sequence_end() {
    yaml_event_t ev;
    yaml_sequence_end_event_initialize(&ev);
    emit(ev);
  }
  void mapping_start(yaml_mapping_style_t style) {
    yaml_event_t ev;
    yaml_mapping_start_event_initialize(&ev, nullptr, nullptr, 1, style);
    emit(ev);
  }
  void mapping_end() {
    yaml_event_t ev;
    yaml_mapping_end_event_initialize(&ev);
    emit(ev);
  }
};

Writer::Writer() : emitter_(std::make_unique<Emitter>()) {}
// Defined here because destroying the owned Emitter needs its complete type.
Writer::~Writer() = default;

void Writer::begin_mapping() { emitter_->mapping_start(YAML_BLOCK_MAPPING_STYLE); }
void Writer::end_mapping() { emitter_->mapping_end(); }
void Writer::begin_sequence() { emitter_->sequence_start(YAML_BLOCK_SEQUENCE_STYLE); }
void Writer::end_sequence() { emitter_->sequence_end(); }

void Writer::empty_sequence() {
  // Flow style with nothing between start and end gives `[]`.
  emitter_->sequence_start(YAML_FLOW_SEQUENCE_STYLE);
  emitter_->sequence_end();
}

void Writer::empty_mapping() {
  emitter_->mapping_start(YAML_FLOW_MAPPING_STYLE);
  emitter_->mapping_end();
}

void Writer::name(std::string_view text) {
  // Quoted where a YAML 1.1 tool would take the name for a flag (`Metronome: 'Off'`).
  emitter_->scalar(text, yaml11_reads_as_bool(text) ? YAML_SINGLE_QUOTED_SCALAR_STYLE : YAML_PLAIN_SCALAR_STYLE);
}
void Writer::boolean(bool value) { emitter_->scalar(value ? "true" : "false", YAML_PLAIN_SCALAR_STYLE); }
void Writer::u32(std::uint32_t value) { emitter_->scalar(fmt::format("{}", value), YAML_PLAIN_SCALAR_STYLE); }
void Writer::u64(std::uint64_t value) { emitter_->scalar(fmt::format("{}", value), YAML_PLAIN_SCALAR_STYLE); }
void Writer::i32(std::int32_t value) { emitter_->scalar(fmt::format("{}", value), YAML_PLAIN_SCALAR_STYLE); }
void Writer::f64(double value) { emitter_->scalar(f64_yaml_text(value), YAML_PLAIN_SCALAR_STYLE); }

void Writer::text(std::string_view value) {
  // The emitter falls back from the asked style to a quoted one wherever the asked one cannot hold the text.
  yaml_scalar_style_t style = YAML_ANY_SCALAR_STYLE;
  // Tested first, so a text that needs quotes is quoted even when it has line breaks; otherwise
  // "a\nb" becomes a literal block.
  if (plain_text_needs_quotes(value)) {
    style = YAML_SINGLE_QUOTED_SCALAR_STYLE;
  } else if (value.find('\n') != std::string_view::npos) {
    style = YAML_LITERAL_SCALAR_STYLE;
  }
  emitter_->scalar(value, style);
}

// Call once, last: it closes the document and moves the text out. A mapping or sequence still open
// makes the emitter fail.
vxk::Result<std::string> Writer::finish() {
  yaml_event_t ev;
  yaml_document_end_event_initialize(&ev, 1);
  emitter_->emit(ev);
  yaml_stream_end_event_initialize(&ev);
  emitter_->emit(ev);
  if (!emitter_->failure && !yaml_emitter_flush(&emitter_->emitter)) {
    emitter_->failure = vxk::Error(vxk::hresult::E_FAIL, "the YAML writer cannot flush its output");
  }
  if (emitter_->failure) return std::unexpected(*emitter_->failure);
  return std::move(emitter_->out);
}

}  // namespace zorvan_core::stored::yaml
