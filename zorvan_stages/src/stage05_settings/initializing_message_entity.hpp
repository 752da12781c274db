#pragma once
// InitializingMessageEntity: "Initializing...." (初期化中です...), shown while a reset of the settings or of a
// database runs.
#include <zorvan_stages/src/stage05_settings/notice_entity.hpp>

namespace zorvan_stages::stage05_settings {

class InitializingMessageEntity final : public NoticeEntity {
 public:
  InitializingMessageEntity() : NoticeEntity("settings/initializing_ja.png", "settings/initializing_en.png") {}
};

}  // namespace zorvan_stages::stage05_settings
