#include "stage07_play/panel_outside_picture.hpp"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace zorvan_stages::stage07_play::panel_form {

using zorvan_stages_common::Texture2D;

std::optional<Texture2D> load_outside_picture(const zorvan_stages_common::AppContext& context,
                                              const std::filesystem::path& path) {
  if (!context.graphics_system || path.empty()) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || ec) return std::nullopt;
  const std::uintmax_t length = std::filesystem::file_size(path, ec);
  if (ec || length > kMaxOutsidePictureBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(length));
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The file may have grown between the size check and the read.
  if (in.bad() || bytes.size() > kMaxOutsidePictureBytes) return std::nullopt;
  const auto size = Texture2D::image_size(bytes);
  if (!size || size->width > kMaxOutsidePictureSide || size->height > kMaxOutsidePictureSide ||
      size->width * size->height > kMaxOutsidePicturePixels) {
    return std::nullopt;
  }
  auto texture = Texture2D::from_file_bytes(*context.graphics_system, bytes);
  if (!texture) return std::nullopt;
  return std::move(*texture);
}

}  // namespace zorvan_stages::stage07_play::panel_form
