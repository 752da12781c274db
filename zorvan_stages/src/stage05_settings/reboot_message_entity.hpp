#pragma once
// RebootMessageEntity: "Reboot...." (再起動します...), shown over the settings screen for the two seconds before
// the program restarts.
#include <zorvan_stages/src/stage05_settings/notice_entity.hpp>

namespace zorvan_stages::stage05_settings {

class RebootMessageEntity final : public NoticeEntity {
 public:
  RebootMessageEntity() : NoticeEntity("settings/reboot_ja.png", "settings/reboot_en.png") {}
};

}  // namespace zorvan_stages::stage05_settings
