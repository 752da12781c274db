/*
 * Turns a buffer of interleaved float samples into a sound file, either 16-bit PCM WAVE or Ogg
 * Vorbis. Both writers leave the buffer unchanged and report failure through their bool result.
 * The WAVE path writes a header computed from the sample count and then the samples in one pass.
 * The Ogg path feeds frames to the Vorbis encoder in small chunks, and its packets are gathered
 * into pages before they reach the disk.
 */
#include "sound_io.hpp"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace assetgen {

bool write_wav(const std::filesystem::path& path, const Buffer& b) {
  std::ofstream f(path, std::ios::binary);
  // The helpers copy bytes in memory order, which matches RIFF on a little-endian machine.
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t data = static_cast<std::uint32_t>(b.samples.size() * 2);
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data chunk's header make 36.
  f.write("RIFF", 4), u32(36 + data), f.write("WAVE", 4);
  f.write("fmt ", 4), u32(16), u16(1), u16(static_cast<std::uint16_t>(b.channels)), u32(b.rate);
  u32(b.rate * b.channels * 2), u16(static_cast<std::uint16_t>(b.channels * 2)), u16(16);
  f.write("data", 4), u32(data);
  for (float s : b.samples) {
    // Clamping first keeps an overshoot such as 1.2 at 32767 instead of wrapping to a negative
    // value.
    auto v = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
    u16(static_cast<std::uint16_t>(v));
  }
  return static_cast<bool>(f);
}

bool write_ogg(const std::filesystem::path& path, const Buffer& b, float quality) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, b.channels, b.rate, quality) != 0) {
    vorbis_info_clear(&vi);
    std::fclose(out);
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x5A4F52);
  ogg_packet header, comm, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comm, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comm);
  ogg_stream_packetin(&os, &code);
  ogg_page og;
  // Flushing forces the three header packets out now, so that audio starts on a fresh page as Ogg
  // Vorbis requires.
  while (ogg_stream_flush(&os, &og) != 0) {
    std::fwrite(og.header, 1, og.header_len, out);
    std::fwrite(og.body, 1, og.body_len, out);
  }
  const std::size_t frames = b.frames();
  std::size_t done = 0;
  bool eos = false;
  while (!eos) {
    const std::size_t chunk = std::min<std::size_t>(1024, frames - done);
    if (chunk == 0) {
      // Zero samples tells the encoder that the input has ended; the last page it then yields sets
      // eos and ends the loop.
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(chunk));
      for (std::size_t i = 0; i < chunk; ++i) {
        for (int ch = 0; ch < b.channels; ++ch) buf[ch][i] = b.samples[(done + i) * b.channels + ch];
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(chunk));
      done += chunk;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (!eos && ogg_stream_pageout(&os, &og) != 0) {
          std::fwrite(og.header, 1, og.header_len, out);
          std::fwrite(og.body, 1, og.body_len, out);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  // Closing writes out what stdio still holds, so a full disk can show up here.
  return std::fclose(out) == 0;
}

}  // namespace assetgen
