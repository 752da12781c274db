// The confirmation dialog without a display: the selection, the texts kept across deactivation, the arrows.
#include "confirm_dialog_entity.hpp"

#include <gtest/gtest.h>

#include "support/headless.hpp"

namespace {

using namespace zorvan_stages_common;

TEST(ConfirmDialog, SelectionTextsAndArrows) {
  zorvan_core::app_context::AppContext context;
  test::headless_context(context);
  const auto sounds = std::make_shared<vxk::RwLockEx<zorvan_core::sound::SystemSounds>>(
      zorvan_core::sound::SystemSounds::new_(nullptr));
  ConfirmDialogEntity dialog;
  EXPECT_EQ(dialog.selection, 0);
  // The second call names the entry that is already selected and must leave the selection at 1.
  dialog.set_selection(1, sounds);
  dialog.set_selection(1, sounds);
  EXPECT_EQ(dialog.selection, 1);
  dialog.set_selection(0, sounds);
  EXPECT_EQ(dialog.selection, 0);

  dialog.set_message("この曲の成績を削除します。\nよろしいですか？");
  // The dialog was never activated here; deactivating it must still succeed and must leave the
  // message, including its line break, as it was set.
  ASSERT_TRUE(dialog.deactivate(context).has_value());
  EXPECT_EQ(dialog.message(), "この曲の成績を削除します。\nよろしいですか？") << "texts survive deactivation";

  EXPECT_EQ(dialog.left_arrow()->lock_typed()->direction, PadArrowDirection::Left);
  EXPECT_EQ(dialog.right_arrow()->lock_typed()->direction, PadArrowDirection::Right);
  // Both children share draw order 10, so neither is placed above the other by its order.
  const auto& children = dialog.base().children;
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].draw_order, 10.0);
  EXPECT_EQ(children[1].draw_order, 10.0);
  // Without its pictures `update` lays nothing out.
  ASSERT_TRUE(dialog.update(context, test::sized_target()).has_value());
  // The position keeps its initial zero, yet update reports success: missing pictures are not an
  // error for the dialog.
  EXPECT_EQ(dialog.ok_position(), (PointF{0, 0}));
}

}  // namespace
