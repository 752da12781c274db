// The song-list cache's records: building them from the live list and writing them (every record as a map
// keyed by field name, every value in its shortest form).
#include "songs_info/songs_info_inter_model.hpp"

#include <exception>

#include <fmt/format.h>
#include <msgpack.hpp>

#include <vxk/src/core/panic.hpp>

namespace zorvan_core::songs_info {

namespace {

using song_and_score::ScoreInterModel;
using song_and_score::SongInterModel;
using song_trees::SongTreeInterModel;
using stored::record_dbs::RecordDBRecord;
using Packer = msgpack::packer<msgpack::sbuffer>;

// ---------------------------------------------------------------------------------------------------------
// Writer.

void pack_text(Packer& p, std::string_view text) {
  // The header counts bytes, not characters, and the body must follow at once with exactly that
  // many: "Key" becomes one header byte and three text bytes.
  p.pack_str(static_cast<std::uint32_t>(text.size()));
  p.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
}

void pack_record_db_record(Packer& p, const RecordDBRecord& r) {
  // MessagePack has no end mark for a map, so this count must equal the pairs written below. A
  // field added or removed without changing it shifts everything that follows.
  p.pack_map(24);
  const auto u32 = [&](std::string_view name, std::uint32_t v) {
    pack_text(p, name);
    // The packer picks the width from the value, not the type: 5 takes one byte, 300 takes three.
    p.pack_uint32(v);
  };
  pack_text(p, "Key");
  p.pack_int64(r.Key);
  pack_text(p, "ScorePath");
  pack_text(p, r.ScorePath);
  pack_text(p, "Timestamp");
  p.pack_int64(r.Timestamp);
  u32("TotalNotes", r.TotalNotes);
  u32("Perfect", r.Perfect);
  u32("Great", r.Great);
  u32("Good", r.Good);
  u32("Ok", r.Ok);
  u32("Miss", r.Miss);
  u32("MaxCombo", r.MaxCombo);
  pack_text(p, "CountMap");
  pack_text(p, r.CountMap);
  pack_text(p, "IdealCountMap");
  pack_text(p, r.IdealCountMap);
  u32("AutoLeftCrash", r.AutoLeftCrash);
  u32("AutoHiHat", r.AutoHiHat);
  u32("AutoFoot", r.AutoFoot);
  u32("AutoSnare", r.AutoSnare);
  u32("AutoBass", r.AutoBass);
  u32("AutoTom1", r.AutoTom1);
  u32("AutoTom2", r.AutoTom2);
  u32("AutoTom3", r.AutoTom3);
  u32("AutoRightCrash", r.AutoRightCrash);
  u32("IdealPerfect", r.IdealPerfect);
  u32("IdealGreat", r.IdealGreat);
  u32("IdealMaxCombo", r.IdealMaxCombo);
}

void pack_score(Packer& p, const ScoreInterModel& s) {
  p.pack_map(4);
  pack_text(p, "key");
  // The cast keeps the bits, as the row keys of the databases do: an unsigned key of 2^64 - 1 is
  // written as -1.
  p.pack_int64(static_cast<std::int64_t>(s.key));
  pack_text(p, "score");
  // Must write exactly one value, or the names and values after it fall out of step.
  s.score.serialize(p);
  pack_text(p, "record");
  // A missing record is written as nil under its name, so the map still holds its four pairs.
  if (s.record) {
    pack_record_db_record(p, *s.record);
  } else {
    p.pack_nil();
  }
  pack_text(p, "label");
  pack_text(p, s.label);
}

void pack_song(Packer& p, const SongInterModel& s) {
  p.pack_map(3);
  pack_text(p, "serial");
  p.pack(vxk::Serial(s.serial));
  pack_text(p, "last_write_time_ms");
  p.pack_int64(static_cast<std::int64_t>(s.last_write_time_ms));
  pack_text(p, "scores");
  // Position tells the slots apart, so empty ones are written too: with only the first and fourth
  // filled, the array is score, nil, nil, score, nil.
  p.pack_array(5);
  for (const auto& slot : s.scores) {
    if (slot) {
      pack_score(p, *slot);
    } else {
      p.pack_nil();
    }
  }
}

}  // namespace

曲情報InterModel 曲情報InterModel::from_songs_info(const SongsInfo& songs_info) {
  曲情報InterModel m;
  m.song_trees.reserve(songs_info.trees.size());
  SongTreeInterModel::collect_from_trees(songs_info.trees, m.song_trees);
  m.all_songs.reserve(songs_info.songs.size());
  for (const auto& [serial, song] : songs_info.songs) {
    // The read guard is a temporary: each song is locked only while its record is made, not during
    // the insertion.
    auto record = SongInterModel::from_song(*song->read());
    m.all_songs.insert_or_assign(serial, std::move(record));
  }
  return m;
}

vxk::Result<std::vector<std::uint8_t>> 曲情報InterModel::serialize() const {
  // The packer reports a failed buffer growth by throwing; the caller gets an error result
  // instead, and the partial bytes are dropped.
  try {
    msgpack::sbuffer buffer;
    Packer p(buffer);
    p.pack_map(2);
    pack_text(p, "song_trees");
    p.pack_array(static_cast<std::uint32_t>(song_trees.size()));
    for (const auto& tree : song_trees) tree.serialize(p);
    pack_text(p, "all_songs");
    p.pack_map(static_cast<std::uint32_t>(all_songs.size()));
    // The order is that of the hash map, so equal records may give different bytes.
    for (const auto& [serial, song] : all_songs) {
      p.pack(serial);
      pack_song(p, song);
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(buffer.data());
    // Copied out because the buffer frees its memory on return.
    return std::vector<std::uint8_t>(data, data + buffer.size());
  } catch (const std::exception& e) {
    return vxk::fail(vxk::hresult::E_FAIL, e.what());
  }
}

}  // namespace zorvan_core::songs_info
