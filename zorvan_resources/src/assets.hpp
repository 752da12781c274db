#pragma once
// Files built into the program: the generated pictures and sounds and the GUI font, by name
// ("drums/a.wav", "system/A.ogg", "app/icon.png", "core/logo.png", "fonts/gui.ttf").
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zorvan_resources {

/// The bytes of a built-in file; empty when the program has no file of that name.
std::span<const std::uint8_t> asset_bytes(std::string_view name) noexcept;

/// Every built-in file's name.
std::vector<std::string_view> asset_names();

}  // namespace zorvan_resources
