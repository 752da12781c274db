#pragma once
// Error values: an HRESULT-style code, a message and a chain of causes.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vxk {

using HRESULT = std::int32_t;

namespace hresult {
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
/// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
constexpr HRESULT E_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);
/// HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)
constexpr HRESULT E_PATH_NOT_FOUND = static_cast<HRESULT>(0x80070003u);
/// HRESULT_FROM_WIN32(ERROR_TIMEOUT): a wait that gave up.
constexpr HRESULT E_TIMEOUT = static_cast<HRESULT>(0x800705B4u);
/// HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)
constexpr HRESULT E_NO_UNICODE_TRANSLATION = static_cast<HRESULT>(0x80070459u);

/// HRESULT_FROM_WIN32: a system error number as an HRESULT.
constexpr HRESULT from_win32(std::uint32_t code) {
  return code == 0 ? S_OK : static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}
}  // namespace hresult

/// A failure: the code of the innermost cause travels outward unless a context gives its own.
class Error {
 public:
  Error(HRESULT code, std::string message);
  explicit Error(std::string message) : Error(hresult::E_FAIL, std::move(message)) {}

  /// Error from the current errno, e.g. Error::from_errno("open") -> "open: No such file or directory".
  static Error from_errno(std::string_view call, int err);

  HRESULT code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  const Error* cause() const noexcept { return cause_.get(); }

  /// Wraps this error with the caller's message; the code is kept.
  Error context(std::string message) const&;
  Error context(std::string message) &&;
  /// Wraps with a message and a code of its own.
  Error context(HRESULT code, std::string message) const&;

  /// The innermost cause (this error itself when it has none).
  const Error& root_cause() const noexcept;

  /// "message: cause: cause …" followed by " (0x80004005)".
  std::string to_string() const;

  bool operator==(const Error& other) const;

 private:
  HRESULT code_;
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Unexpected = std::unexpected<Error>;

inline Unexpected fail(HRESULT code, std::string message) { return Unexpected(Error(code, std::move(message))); }
inline Unexpected fail(std::string message) { return Unexpected(Error(std::move(message))); }
inline Unexpected fail(Error error) { return Unexpected(std::move(error)); }

/// "0x80004005"
std::string hresult_text(HRESULT code);

}  // namespace vxk

template <>
struct fmt::formatter<vxk::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const vxk::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
