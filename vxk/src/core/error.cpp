/*
 * Builds and walks chains of errors, in which every added context holds the earlier error through
 * a shared pointer to const.
 */
#include "core/error.hpp"

#include <cstring>

namespace vxk {

Error::Error(HRESULT code, std::string message) : code_(code), message_(std::move(message)) {}

Error Error::from_errno(std::string_view call, int err) {
  // An err of 2 gives the code 0x80070002.
  return Error(hresult::from_win32(static_cast<std::uint32_t>(err)), fmt::format("{}: {}", call, std::strerror(err)));
}

Error Error::context(std::string message) const& {
  Error e(code_, std::move(message));
  e.cause_ = std::make_shared<const Error>(*this);
  return e;
}

Error Error::context(std::string message) && {
  Error e(code_, std::move(message));
  // code_ was copied into e above, before this error is moved into the cause.
  e.cause_ = std::make_shared<const Error>(std::move(*this));
  return e;
}

Error Error::context(HRESULT code, std::string message) const& {
  Error e(code, std::move(message));
  e.cause_ = std::make_shared<const Error>(*this);
  return e;
}

const Error& Error::root_cause() const noexcept {
  const Error* e = this;
  while (e->cause_) e = e->cause_.get();
  return *e;
}

std::string Error::to_string() const {
  std::string out;
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    // Empty messages add no separator, and the code printed at the end is the outermost one.
    if (e->message_.empty()) continue;
    if (!out.empty()) out += ": ";
    out += e->message_;
  }
  out += fmt::format(" ({})", hresult_text(code_));
  return out;
}

bool Error::operator==(const Error& other) const {
  if (code_ != other.code_ || message_ != other.message_) return false;
  // Errors without causes are equal here; a cause on one side only makes them differ.
  if (!cause_ || !other.cause_) return !cause_ && !other.cause_;
  return *cause_ == *other.cause_;
}

// Unsigned, because a negative code would print with a minus sign.
std::string hresult_text(HRESULT code) { return fmt::format("0x{:08X}", static_cast<std::uint32_t>(code)); }

}  // namespace vxk
